#include "Vornex/Platform/ReachabilityMonitor.h"

#include <linux/rtnetlink.h>
#include <net/if.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

using Vornex::Platform::ReachabilityMonitor;

namespace {

class Messages
	/// Builds a buffer of rtnetlink messages as the kernel sends them.
{
public:
	void link(int index, unsigned flags)
	{
		struct ifinfomsg body;
		std::memset(&body, 0, sizeof(body));
		body.ifi_index = index;
		body.ifi_flags = flags;
		add(RTM_NEWLINK, &body, sizeof(body), {});
	}

	void address(int index, const unsigned char (&ip)[4], unsigned char scope = RT_SCOPE_UNIVERSE)
	{
		struct ifaddrmsg body;
		std::memset(&body, 0, sizeof(body));
		body.ifa_family = AF_INET;
		body.ifa_index = static_cast<unsigned>(index);
		body.ifa_scope = scope;
		add(RTM_NEWADDR, &body, sizeof(body), attribute(IFA_LOCAL, ip, 4));
	}

	void defaultRoute(int outputLink, unsigned char table = RT_TABLE_MAIN)
	{
		struct rtmsg body;
		std::memset(&body, 0, sizeof(body));
		body.rtm_family = AF_INET;
		body.rtm_table = table;
		body.rtm_type = RTN_UNICAST;
		add(RTM_NEWROUTE, &body, sizeof(body), attribute(RTA_OIF, &outputLink, sizeof(outputLink)));
	}

	void done()
	{
		add(NLMSG_DONE, nullptr, 0, {});
	}

	std::vector<char> bytes;

private:
	static std::vector<char> attribute(unsigned short type, const void* data, std::size_t size)
	{
		std::vector<char> result(RTA_SPACE(size), 0);
		struct rtattr* header = reinterpret_cast<struct rtattr*>(result.data());
		header->rta_type = type;
		header->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
		std::memcpy(RTA_DATA(header), data, size);
		return result;
	}

	void add(unsigned short type, const void* body, std::size_t size, const std::vector<char>& attributes)
	{
		const std::size_t length = NLMSG_LENGTH(NLMSG_ALIGN(size) + attributes.size());
		std::vector<char> message(NLMSG_ALIGN(length), 0);
		struct nlmsghdr* header = reinterpret_cast<struct nlmsghdr*>(message.data());
		header->nlmsg_len = static_cast<unsigned>(length);
		header->nlmsg_type = type;
		if (body)
			std::memcpy(NLMSG_DATA(header), body, size);
		if (!attributes.empty())
			std::memcpy(static_cast<char*>(NLMSG_DATA(header)) + NLMSG_ALIGN(size), attributes.data(), attributes.size());
		bytes.insert(bytes.end(), message.begin(), message.end());
	}
};

const unsigned char LAN_ADDRESS[4] = {192, 168, 213, 2};
const unsigned char LINK_LOCAL[4] = {169, 254, 1, 2};
const unsigned char LOOPBACK[4] = {127, 0, 0, 1};

bool reachable(const Messages& messages)
{
	ReachabilityMonitor::Snapshot snapshot;
	bool done = false;
	EXPECT_TRUE(ReachabilityMonitor::parseMessages(messages.bytes.data(), messages.bytes.size(), snapshot, done));
	return snapshot.reachable();
}

} // namespace

TEST(ReachabilityMonitorTest, ReachableNeedsAnUpLinkWithAGlobalAddressAndADefaultRoute)
{
	const unsigned up = IFF_UP | IFF_RUNNING;
	Messages connected;
	connected.link(1, up | IFF_LOOPBACK);
	connected.address(1, LOOPBACK, RT_SCOPE_HOST);
	connected.link(2, up);
	connected.address(2, LAN_ADDRESS);
	connected.defaultRoute(2);
	connected.done();
	EXPECT_TRUE(reachable(connected));

	Messages noRoute;
	noRoute.link(2, up);
	noRoute.address(2, LAN_ADDRESS);
	EXPECT_FALSE(reachable(noRoute));

	Messages linkDown;
	linkDown.link(2, 0);
	linkDown.address(2, LAN_ADDRESS);
	linkDown.defaultRoute(2);
	EXPECT_FALSE(reachable(linkDown));

	Messages linkLocalOnly;
	linkLocalOnly.link(2, up);
	linkLocalOnly.address(2, LINK_LOCAL);
	linkLocalOnly.defaultRoute(2);
	EXPECT_FALSE(reachable(linkLocalOnly));

	Messages otherTable;
	otherTable.link(2, up);
	otherTable.address(2, LAN_ADDRESS);
	otherTable.defaultRoute(2, 100);
	EXPECT_FALSE(reachable(otherTable));

	Messages routeOnLoopback;
	routeOnLoopback.link(1, up | IFF_LOOPBACK);
	routeOnLoopback.address(1, LAN_ADDRESS);
	routeOnLoopback.defaultRoute(1);
	EXPECT_FALSE(reachable(routeOnLoopback));

	ReachabilityMonitor::Snapshot snapshot;
	bool done = false;
	EXPECT_TRUE(ReachabilityMonitor::parseMessages(connected.bytes.data(), connected.bytes.size(), snapshot, done));
	EXPECT_TRUE(done);
}

TEST(ReachabilityMonitorTest, MalformedMessagesAreRefusedWithoutReadingPastTheEnd)
{
	Messages messages;
	messages.link(2, IFF_UP);
	messages.address(2, LAN_ADDRESS);
	messages.defaultRoute(2);
	ReachabilityMonitor::Snapshot snapshot;
	bool done = false;
	EXPECT_FALSE(ReachabilityMonitor::parseMessages(nullptr, 10, snapshot, done));
	// Cut anywhere: no crash, and never a read past the cut (ASan).
	for (std::size_t size = 0; size <= messages.bytes.size(); ++size)
	{
		std::vector<char> cut(messages.bytes.begin(), messages.bytes.begin() + static_cast<long>(size));
		ReachabilityMonitor::parseMessages(cut.data(), cut.size(), snapshot, done);
	}

	std::mt19937 random(4242);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	for (int round = 0; round < 100000 && std::chrono::steady_clock::now() < deadline; ++round)
	{
		std::vector<char> bytes = messages.bytes;
		if (round % 4 == 0)
			bytes.resize(random() % (bytes.size() + 1));
		for (char& byte: bytes)
		{
			if (random() % 10 == 0)
				byte = static_cast<char>(random());
		}
		ReachabilityMonitor::Snapshot fuzzed;
		ReachabilityMonitor::parseMessages(bytes.data(), bytes.size(), fuzzed, done);
		fuzzed.reachable();
	}
}
