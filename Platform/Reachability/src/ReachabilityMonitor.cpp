#include "Vornex/Platform/ReachabilityMonitor.h"

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace Vornex {
namespace Platform {

namespace {

const int QUERY_TIMEOUT_MS = 2000;

bool globalIPv4(const unsigned char* address)
{
	// Loopback and link-local addresses carry no internet connection.
	return address[0] != 127 && !(address[0] == 169 && address[1] == 254) && address[0] != 0;
}

bool dump(int fd, int type, unsigned sequence, ReachabilityMonitor::Snapshot& snapshot)
{
	struct
	{
		struct nlmsghdr header;
		struct rtgenmsg body;
	} request;
	std::memset(&request, 0, sizeof(request));
	request.header.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtgenmsg));
	request.header.nlmsg_type = static_cast<unsigned short>(type);
	request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
	request.header.nlmsg_seq = sequence;
	request.body.rtgen_family = type == RTM_GETLINK ? AF_UNSPEC : AF_INET;
	struct sockaddr_nl kernel;
	std::memset(&kernel, 0, sizeof(kernel));
	kernel.nl_family = AF_NETLINK;
	if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<struct sockaddr*>(&kernel),
		sizeof(kernel)) < 0)
	{
		return false;
	}
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(QUERY_TIMEOUT_MS);
	std::vector<char> buffer(32768);
	for (;;)
	{
		const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
			deadline - std::chrono::steady_clock::now()).count());
		if (left <= 0)
			return false;
		struct pollfd readable = {fd, POLLIN, 0};
		const int ready = ::poll(&readable, 1, static_cast<int>(left));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			return false;
		const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
		if (received < 0 && errno == EINTR)
			continue;
		if (received <= 0)
			return false;
		bool done = false;
		if (!ReachabilityMonitor::parseMessages(buffer.data(), static_cast<std::size_t>(received), snapshot, done))
			return false;
		if (done)
			return true;
	}
}

} // namespace

bool ReachabilityMonitor::Snapshot::reachable() const
{
	for (int link: defaultRouteLinks)
	{
		for (const auto& entry: linkFlags)
		{
			if (link != 0 && entry.first != link)
				continue;
			const unsigned flags = entry.second;
			if ((flags & IFF_UP) && !(flags & IFF_LOOPBACK) && globalAddressLinks.count(entry.first))
				return true;
		}
	}
	return false;
}

bool ReachabilityMonitor::parseMessages(const void* data, std::size_t size, Snapshot& snapshot, bool& done)
{
	done = false;
	if (!data)
		return false;
	int length = static_cast<int>(size > 0x7fffffff ? 0x7fffffff : size);
	for (const struct nlmsghdr* header = static_cast<const struct nlmsghdr*>(data); NLMSG_OK(header, length);
		header = NLMSG_NEXT(header, length))
	{
		const int payload = static_cast<int>(header->nlmsg_len) - static_cast<int>(NLMSG_HDRLEN);
		switch (header->nlmsg_type)
		{
		case NLMSG_DONE:
			done = true;
			return true;
		case NLMSG_ERROR:
			return false;
		case RTM_NEWLINK:
		{
			if (payload < static_cast<int>(sizeof(struct ifinfomsg)))
				return false;
			const struct ifinfomsg* link = static_cast<const struct ifinfomsg*>(NLMSG_DATA(header));
			snapshot.linkFlags[link->ifi_index] = link->ifi_flags;
			break;
		}
		case RTM_NEWADDR:
		{
			if (payload < static_cast<int>(sizeof(struct ifaddrmsg)))
				return false;
			const struct ifaddrmsg* address = static_cast<const struct ifaddrmsg*>(NLMSG_DATA(header));
			if (address->ifa_family != AF_INET || address->ifa_scope != RT_SCOPE_UNIVERSE)
				break;
			int attributes = payload - static_cast<int>(NLMSG_ALIGN(sizeof(struct ifaddrmsg)));
			for (const struct rtattr* attribute = IFA_RTA(address); attributes > 0 && RTA_OK(attribute, attributes);
				attribute = RTA_NEXT(attribute, attributes))
			{
				if ((attribute->rta_type == IFA_LOCAL || attribute->rta_type == IFA_ADDRESS) &&
					RTA_PAYLOAD(attribute) >= 4 && globalIPv4(static_cast<const unsigned char*>(RTA_DATA(attribute))))
				{
					snapshot.globalAddressLinks.insert(static_cast<int>(address->ifa_index));
				}
			}
			break;
		}
		case RTM_NEWROUTE:
		{
			if (payload < static_cast<int>(sizeof(struct rtmsg)))
				return false;
			const struct rtmsg* route = static_cast<const struct rtmsg*>(NLMSG_DATA(header));
			if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 || route->rtm_table != RT_TABLE_MAIN ||
				route->rtm_type != RTN_UNICAST)
			{
				break;
			}
			int outputLink = 0;
			int attributes = payload - static_cast<int>(NLMSG_ALIGN(sizeof(struct rtmsg)));
			for (const struct rtattr* attribute = RTM_RTA(route); attributes > 0 && RTA_OK(attribute, attributes);
				attribute = RTA_NEXT(attribute, attributes))
			{
				if (attribute->rta_type == RTA_OIF && RTA_PAYLOAD(attribute) >= sizeof(int))
					std::memcpy(&outputLink, RTA_DATA(attribute), sizeof(int));
			}
			snapshot.defaultRouteLinks.insert(outputLink);
			break;
		}
		default:
			break;
		}
	}
	return true;
}

bool ReachabilityMonitor::query(Snapshot& snapshot)
{
	const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
	if (fd < 0)
		return false;
	const bool ok = dump(fd, RTM_GETLINK, 1, snapshot) && dump(fd, RTM_GETADDR, 2, snapshot) &&
		dump(fd, RTM_GETROUTE, 3, snapshot);
	::close(fd);
	return ok;
}

bool ReachabilityMonitor::isReachableNow()
{
	Snapshot snapshot;
	return query(snapshot) && snapshot.reachable();
}

ReachabilityMonitor::ReachabilityMonitor(): _events(-1), _wake(-1), _status(0)
{
}

ReachabilityMonitor::~ReachabilityMonitor()
{
	stop();
}

bool ReachabilityMonitor::start(const Handler& handler)
{
	stop();
	_events = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
	if (_events < 0)
		return false;
	struct sockaddr_nl local;
	std::memset(&local, 0, sizeof(local));
	local.nl_family = AF_NETLINK;
	local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
	_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (_wake < 0 || ::bind(_events, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) != 0)
	{
		stop();
		return false;
	}
	Snapshot snapshot;
	_status = query(snapshot) && snapshot.reachable() ? STATUS_REACHABLE : STATUS_NOT_REACHABLE;
	_handler = handler;
	// The thread inherits the caller's network namespace for its queries.
	_thread = std::thread([this] { watch(); });
	return true;
}

void ReachabilityMonitor::stop()
{
	if (_thread.joinable())
	{
		const uint64_t one = 1;
		ssize_t written = ::write(_wake, &one, sizeof(one));
		(void) written;
		_thread.join();
	}
	if (_events >= 0)
		::close(_events);
	if (_wake >= 0)
		::close(_wake);
	_events = -1;
	_wake = -1;
}

void ReachabilityMonitor::watch()
{
	std::vector<char> buffer(32768);
	for (;;)
	{
		struct pollfd fds[2] = {{_events, POLLIN, 0}, {_wake, POLLIN, 0}};
		const int ready = ::poll(fds, 2, -1);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0 || (fds[1].revents & POLLIN))
			return;
		// Any change: drain the notifications, then read the whole state
		// again (an overrun of the socket is no loss this way).
		while (::recv(_events, buffer.data(), buffer.size(), 0) > 0)
		{
		}
		Snapshot snapshot;
		if (!query(snapshot))
			continue;
		const int status = snapshot.reachable() ? STATUS_REACHABLE : STATUS_NOT_REACHABLE;
		if (status != _status)
		{
			_status = status;
			if (_handler)
				_handler(status);
		}
	}
}

} } // namespace Vornex::Platform
