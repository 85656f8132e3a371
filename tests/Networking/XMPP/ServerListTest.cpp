// The XMPP server list: parsing, the cached copy's times and the choice of
// a name's group; no network.

#include "Vornex/Tindral/Networking/XMPPServerAddressRetriever.h"

#include <gtest/gtest.h>

namespace {

using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Networking::XMPPServerAddressRetriever;

std::string group16(const std::string& hosts = "h16")
{
	return "16: " + hosts + "\n";
}

std::vector<std::string> hostsOf(XMPPServerAddressRetriever& retriever, const String& id)
{
	std::vector<std::string> result;
	for (const String& host: retriever.getServerAddressCandidates(id))
		result.push_back(host);
	return result;
}

TEST(ServerList, GroupsOfNames)
{
	EXPECT_EQ(5, XMPPServerAddressRetriever::groupOf("abc"));
	EXPECT_EQ(12, XMPPServerAddressRetriever::groupOf("a"));
	EXPECT_EQ(16, XMPPServerAddressRetriever::groupOf(String("\xFF")));
	EXPECT_EQ(5, XMPPServerAddressRetriever::groupOf(String("\xC3\xA9")));
	EXPECT_EQ(0, XMPPServerAddressRetriever::groupOf(""));
}

TEST(ServerList, AcceptedAndRejectedLists)
{
	struct Case
	{
		std::string text;
		bool accepted;
		std::string name;
	};
	const std::vector<Case> cases = {
		{group16(), true, "only group 16"},
		{"0: a\n", false, "no group 16"},
		{"16:\n", false, "group 16 with nothing after the colon"},
		{"16:,\n", true, "group 16 of two empty names"},
		{"17: x\n" + group16(), false, "group 17"},
		{"-1: x\n" + group16(), false, "group -1"},
		{"# 16: comment\n" + group16(), true, "comment"},
		{"no colon here\n" + group16(), true, "line without a colon"},
		{"", false, "empty"},
		{"<html>404</html>", false, "error page"},
	};
	for (const Case& c: cases)
	{
		XMPPServerAddressRetriever retriever;
		EXPECT_EQ(c.accepted, retriever.parseServerList(c.text)) << c.name;
		EXPECT_EQ(c.accepted, retriever.isServerListValid()) << c.name;
	}
}

TEST(ServerList, HostsInFileOrderAndOddLines)
{
	XMPPServerAddressRetriever retriever;
	ASSERT_TRUE(retriever.parseServerList(
		"5: one ,two\n"
		"  5:three\r\n"
		"x: zero#host\n"
		"12: \r\n"
		"16:,\n"));
	EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), hostsOf(retriever, "abc"));
	EXPECT_EQ((std::vector<std::string>{"zero#host"}), hostsOf(retriever, ""));
	EXPECT_EQ((std::vector<std::string>{""}), hostsOf(retriever, "a")) << "white space after the colon is one empty name";
	EXPECT_EQ((std::vector<std::string>{"", ""}), hostsOf(retriever, String("\xFF")));
	EXPECT_TRUE(hostsOf(retriever, "b").empty()) << "group 13 is empty";
}

TEST(ServerList, RejectedListsKeepOrDropTheHeldGroups)
{
	XMPPServerAddressRetriever retriever;
	ASSERT_TRUE(retriever.parseServerList("5: held\n" + group16()));
	EXPECT_FALSE(retriever.parseServerList("5: new\n17: bad\n" + group16()));
	EXPECT_EQ((std::vector<std::string>{"held"}), hostsOf(retriever, "abc")) << "an out-of-range group keeps the held list";
	EXPECT_FALSE(retriever.parseServerList("5: new\n"));
	EXPECT_FALSE(retriever.isServerListValid()) << "a wrong group count drops it";
	EXPECT_EQ(0, retriever.lastModifiedTime().epochMicroseconds());
	EXPECT_TRUE(hostsOf(retriever, "abc").empty());
}

TEST(ServerList, PollingIntervalLine)
{
	const std::vector<std::pair<std::string, int>> cases = {
		{"ServerPollingInterval= 12", 12}, {"ServerPollingInterval=0", 24}, {"ServerPollingInterval=abc", 24},
		{"ServerPollingInterval 12", 24}, {"ServerPollingInterval=-3", -3}};
	for (const auto& c: cases)
	{
		XMPPServerAddressRetriever retriever;
		retriever.parseServerList(c.first + "\n" + group16());
		EXPECT_EQ(c.second, retriever.pollingIntervalHours()) << c.first;
	}
}

TEST(ServerList, CachedCopyRoundTripsItsTimes)
{
	XMPPServerAddressRetriever retriever;
	ASSERT_TRUE(retriever.setServerList(group16(), " 5 Mar 2015 14:07:09", "6 Mar 2015 01:00:00", 0));
	String text, modified, polled;
	int hours = 0;
	ASSERT_TRUE(retriever.getServerList(text, modified, polled, hours));
	EXPECT_EQ(group16(), text);
	EXPECT_EQ("5 Mar 2015 14:07:09", modified);
	EXPECT_EQ("6 Mar 2015 01:00:00", polled);
	EXPECT_EQ(24, hours);

	EXPECT_TRUE(retriever.setServerList(group16(), "not a date", "6 Mar 2015 01:00:00", 5));
	EXPECT_EQ(0, retriever.lastModifiedTime().epochMicroseconds()) << "an unreadable time makes the next check download";
}

TEST(ServerList, CandidatesWithoutAList)
{
	XMPPServerAddressRetriever retriever;
	EXPECT_TRUE(hostsOf(retriever, "abc").empty());
}

TEST(ServerList, DownloadNeedsAnHttpsUrl)
{
	XMPPServerAddressRetriever retriever;
	retriever.setDownloadUrl("");
	EXPECT_FALSE(retriever.downloadServerList());
	retriever.setDownloadUrl("http://127.0.0.1:9/serverList.txt");
	EXPECT_FALSE(retriever.downloadServerList());
	retriever.setDownloadUrl("ftp://127.0.0.1/serverList.txt");
	EXPECT_FALSE(retriever.downloadServerList());
}

} // namespace
