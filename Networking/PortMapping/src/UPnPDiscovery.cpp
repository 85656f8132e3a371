#include "Vornex/Tindral/Networking/PortMapping/UPnPDiscovery.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The two slots; a value of 0 or below counts as no socket.
std::mutex slotMutex;
int sudp = -1;
int connectSocket = -1;

void record(int& slot, int fd)
{
	std::lock_guard<std::mutex> lock(slotMutex);
	slot = fd;
}

bool holds(const int& slot, int fd)
{
	std::lock_guard<std::mutex> lock(slotMutex);
	return fd > 0 && slot == fd;
}

bool takeOut(int& slot, int fd)
	/// Empties the slot when it still holds fd; false when an interrupt was
	/// first. Either way the caller closes fd: interrupts never close.
{
	std::lock_guard<std::mutex> lock(slotMutex);
	if (slot != fd)
		return false;
	slot = -1;
	return true;
}

void end(int& slot, int fd)
{
	if (fd < 0)
		return;
	takeOut(slot, fd);
	::close(fd);
}

int interrupt(int& slot)
{
	std::lock_guard<std::mutex> lock(slotMutex);
	const int fd = slot;
	if (fd <= 0)
		return 0;
	slot = -1;
	// Under the lock: the owner empties the slot under it before closing, so
	// fd is still the owner's socket here. Shutting down wakes a blocked
	// wait at once, which close() on Linux would not.
	::shutdown(fd, SHUT_RDWR);
	return 1;
}

const char* const SEARCH_TARGETS[] = {
	"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
	"urn:schemas-upnp-org:service:WANIPConnection:1",
	"urn:schemas-upnp-org:service:WANPPPConnection:1",
	"upnp:rootdevice",
};

std::string trim(const char* begin, const char* end)
{
	while (begin < end && (*begin == ' ' || *begin == '\t'))
		++begin;
	while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
		--end;
	return std::string(begin, end);
}

bool headerIs(const char* begin, const char* colon, const char* name)
{
	const std::size_t length = std::strlen(name);
	if (static_cast<std::size_t>(colon - begin) != length)
		return false;
	return ::strncasecmp(begin, name, length) == 0;
}

struct UPNPDev* makeDevice(const Vornex::Tindral::Networking::PortMapping::SsdpReply& reply)
{
	// The library's layout: the three texts in the record's trailing buffer,
	// one allocation that freeUPNPDevlist releases with free().
	const std::size_t size = sizeof(struct UPNPDev) + reply.location.size() + reply.st.size() + reply.usn.size() + 3;
	struct UPNPDev* device = static_cast<struct UPNPDev*>(std::malloc(size));
	if (!device)
		return nullptr;
	std::memset(device, 0, size);
	char* text = reinterpret_cast<char*>(device) + sizeof(struct UPNPDev);
	device->descURL = text;
	std::memcpy(text, reply.location.data(), reply.location.size());
	text += reply.location.size() + 1;
	device->st = text;
	std::memcpy(text, reply.st.data(), reply.st.size());
	text += reply.st.size() + 1;
	device->usn = text;
	std::memcpy(text, reply.usn.data(), reply.usn.size());
	return device;
}

} // namespace

extern "C" int upnpDiscoverInterrupt(void)
{
	return interrupt(sudp);
}

extern "C" int upnpConnectInterrupt(void)
{
	return interrupt(connectSocket);
}

extern "C" int connecthostport(const char* host, unsigned short port, unsigned int scopeId)
{
	(void) scopeId;
	if (!host)
		return -1;
	std::string name(host);
	if (name.size() > 2 && name.front() == '[' && name.back() == ']')
		name = name.substr(1, name.size() - 2);
	struct addrinfo hints;
	std::memset(&hints, 0, sizeof(hints));
	hints.ai_socktype = SOCK_STREAM;
	hints.ai_family = AF_UNSPEC;
	struct addrinfo* addresses = nullptr;
	const std::string service = std::to_string(port);
	if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &addresses) != 0 || !addresses)
		return -1;
	record(connectSocket, -1);

	int connected = -1;
	for (struct addrinfo* address = addresses; address && connected < 0; address = address->ai_next)
	{
		const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
		if (fd < 0)
			continue;
		record(connectSocket, fd);
		struct timeval timeout = {3, 0};
		bool ok = holds(connectSocket, fd) &&
			::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) == 0 &&
			::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout)) == 0;
		if (ok && holds(connectSocket, fd))
		{
			// The send time-out bounds a blocking connect; an interrupt's
			// shutdown ends it at once.
			int result = ::connect(fd, address->ai_addr, address->ai_addrlen);
			if (result < 0 && errno == EINTR)
			{
				result = -1;
				while (holds(connectSocket, fd))
				{
					struct pollfd writable = {fd, POLLOUT, 0};
					const int n = ::poll(&writable, 1, 3000);
					if (n < 0 && errno == EINTR)
						continue;
					int error = 0;
					socklen_t length = sizeof(error);
					if (n > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
						result = 0;
					break;
				}
			}
			ok = result == 0;
		}
		// Emptying the slot before the socket is returned keeps an interrupt
		// off a socket that the caller now owns.
		if (takeOut(connectSocket, fd) && ok)
			connected = fd;
		else
			::close(fd);
	}
	::freeaddrinfo(addresses);
	return connected;
}

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

bool parseSsdpReply(const char* data, std::size_t size, SsdpReply& reply)
{
	reply = SsdpReply();
	if (!data)
		return false;
	const char* end = data + size;
	const char* line = data;
	bool first = true;
	while (line < end)
	{
		const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
		if (!lineEnd)
			lineEnd = end;
		if (!first)
		{
			const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<std::size_t>(lineEnd - line)));
			if (colon)
			{
				const std::string value = trim(colon + 1, lineEnd);
				if (headerIs(line, colon, "location"))
					reply.location = value;
				else if (headerIs(line, colon, "st") || headerIs(line, colon, "nt"))
					reply.st = value;
				else if (headerIs(line, colon, "usn"))
					reply.usn = value;
			}
		}
		first = false;
		line = lineEnd + 1;
	}
	// Texts with a NUL would be cut short in the library's C strings.
	for (const std::string* text: {&reply.location, &reply.st, &reply.usn})
	{
		if (text->find('\0') != std::string::npos)
			return false;
	}
	return !reply.location.empty();
}

struct UPNPDev* upnpDiscoverInterruptible(int delayMilliseconds, int* error)
{
	int status = 0;
	struct UPNPDev* devices = nullptr;
	if (delayMilliseconds < 1)
		delayMilliseconds = 1;
	const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	record(sudp, fd);
	if (fd < 0)
	{
		if (error)
			*error = -101;
		return nullptr;
	}

	const int on = 1;
	const unsigned char ttl = 2;
	struct sockaddr_in local;
	std::memset(&local, 0, sizeof(local));
	local.sin_family = AF_INET;
	if (!holds(sudp, fd) || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0 ||
		!holds(sudp, fd) || ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0 ||
		!holds(sudp, fd) || ::bind(fd, reinterpret_cast<struct sockaddr*>(&local), sizeof(local)) != 0)
	{
		status = -101;
	}

	struct sockaddr_in group;
	std::memset(&group, 0, sizeof(group));
	group.sin_family = AF_INET;
	group.sin_port = htons(1900);
	if (status == 0 && ::inet_pton(AF_INET, "239.255.255.250", &group.sin_addr) != 1)
		status = -101;

	const unsigned mx = static_cast<unsigned>((delayMilliseconds + 999) / 1000);
	bool sent = false;
	for (std::size_t target = 0; status == 0 && target < sizeof(SEARCH_TARGETS) / sizeof(SEARCH_TARGETS[0]);)
	{
		if (!sent)
		{
			const std::string search = std::string("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: ") +
				SEARCH_TARGETS[target] + "\r\nMAN: \"ssdp:discover\"\r\nMX: " + std::to_string(mx) + "\r\n\r\n";
			if (!holds(sudp, fd) || ::sendto(fd, search.data(), search.size(), 0,
				reinterpret_cast<struct sockaddr*>(&group), sizeof(group)) < 0)
			{
				status = -101;
				break;
			}
			sent = true;
		}
		// One answer or the delay, whichever comes first.
		struct pollfd readable = {fd, POLLIN, 0};
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMilliseconds);
		int n = 0;
		for (;;)
		{
			const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
				deadline - std::chrono::steady_clock::now()).count());
			n = ::poll(&readable, 1, left > 0 ? static_cast<int>(left) : 0);
			if (n < 0 && errno == EINTR)
				continue;
			break;
		}
		if (!holds(sudp, fd) || n < 0)
		{
			status = -101;
			break;
		}
		if (n == 0)
		{
			if (devices)
				break;
			++target;
			sent = false;
			continue;
		}
		char buffer[1536];
		const ssize_t received = ::recv(fd, buffer, sizeof(buffer), 0);
		if (received < 0 || !holds(sudp, fd))
		{
			status = -101;
			break;
		}
		SsdpReply reply;
		if (!parseSsdpReply(buffer, static_cast<std::size_t>(received), reply))
			continue;
		bool known = false;
		for (struct UPNPDev* device = devices; device && !known; device = device->pNext)
			known = reply.location == device->descURL && reply.st == device->st;
		if (known)
			continue;
		struct UPNPDev* device = makeDevice(reply);
		if (!device)
		{
			status = -102;
			break;
		}
		device->pNext = devices;
		devices = device;
	}
	end(sudp, fd);
	if (error)
		*error = status;
	return devices;
}

} } } } // namespace Vornex::Tindral::Networking::PortMapping
