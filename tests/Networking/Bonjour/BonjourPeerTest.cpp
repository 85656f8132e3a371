#include "../../Server/Core/Network/NetnsTestSupport.h"
#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Networking/Bonjour/BonjourImplMdns.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

using QuillonTest::TestAvahi;
using QuillonTest::TestRouterLan;
using Vornex::Foundation::String;
using namespace Vornex::Tindral::Networking::Bonjour;

namespace {

const char TYPE[] = "_brimholt._tcp";

class BonjourPeerTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		if (!net.ready())
			GTEST_SKIP() << net.whyNot();
		avahi.reset(new TestAvahi(folder.path(), net.lanName(), "lan0"));
		if (!avahi->ready())
			GTEST_SKIP() << avahi->whyNot();
	}

	void TearDown() override
	{
		avahi.reset();
	}

	static std::string browse()
		/// What avahi-browse finds of our type, resolved.
	{
		return QuillonTest::runCommand("timeout", {"20", "avahi-browse", "-rpt", TYPE}).out;
	}

	static std::string browseUntil(const std::function<bool(const std::string&)>& done)
		/// browse() again until done holds of its report or 15 s have passed;
		/// the last report. A withdrawn record stays in the daemon's cache
		/// for a second after its goodbye, so one browse right after the
		/// withdrawal may still list it; one that was never withdrawn stays
		/// for its whole lifetime (minutes).
	{
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
		std::string browsed = browse();
		while (!done(browsed) && std::chrono::steady_clock::now() < deadline)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(250));
			browsed = browse();
		}
		return browsed;
	}

	static bool listed(const std::string& browsed, const std::string& name)
		/// Whether name is announced at the end of avahi-browse's report (a
		/// withdrawn instance may show first, then its removal).
	{
		bool present = false;
		std::istringstream lines(browsed);
		std::string line;
		while (std::getline(lines, line))
		{
			if (line.find(";" + name + ";") == std::string::npos)
				continue;
			present = line[0] != '-';
		}
		return present;
	}

	static std::string resolvedLine(const std::string& browsed, const std::string& name)
	{
		std::istringstream lines(browsed);
		std::string line;
		while (std::getline(lines, line))
		{
			if (line.compare(0, 2, "=;") == 0 && line.find(";" + name + ";") != std::string::npos)
				return line;
		}
		return std::string();
	}

	static BonjourImplMdns::Timing shortTiming()
	{
		BonjourImplMdns::Timing timing;
		timing.registration = 5000;
		timing.browse = 5000;
		timing.resolve = 5000;
		timing.select = 500;
		return timing;
	}

	QuillonTest::TempDir folder{"bonjour"};
	TestRouterLan net{folder.path()};
	std::unique_ptr<TestAvahi> avahi;
};

} // namespace

TEST_F(BonjourPeerTest, AnnouncementShowsWhileRegistered)
{
	const std::string hash = "0123456789abcdef0123456789abcdef01234567";
	std::unique_ptr<Bonjour> bonjour(Bonjour::createBonjour());
	ASSERT_TRUE(bonjour->registerService("Studio Mac", TYPE, hash, "quillon-public-id", 45633));
	const std::string found = browse();
	EXPECT_NE(std::string::npos, found.find(";quillon-public-id;_brimholt._tcp;local;")) << found;
	EXPECT_NE(std::string::npos, found.find(";45633;")) << found;
	EXPECT_NE(std::string::npos, found.find("\"Name=Studio Mac\"")) << found;
	EXPECT_NE(std::string::npos, found.find("\"CHash=" + hash + "\"")) << found;
	EXPECT_NE(std::string::npos, found.find("\"OS=M\"")) << found;

	// A second registration replaces the first.
	ASSERT_TRUE(bonjour->registerService(std::string(300, 'n'), TYPE, hash, "quillon-other-id", 45634));
	const std::string replaced = browseUntil([](const std::string& browsed)
	{
		return !listed(browsed, "quillon-public-id") && !resolvedLine(browsed, "quillon-other-id").empty();
	});
	EXPECT_FALSE(listed(replaced, "quillon-public-id")) << replaced;
	EXPECT_TRUE(listed(replaced, "quillon-other-id")) << replaced;
	EXPECT_NE(std::string::npos, replaced.find("\"CHash=" + hash + "\"")) << replaced;
	const std::string other = resolvedLine(replaced, "quillon-other-id");
	EXPECT_NE(std::string::npos, other.find("\"OS=M\"")) << replaced;
	EXPECT_EQ(std::string::npos, other.find("Name=")) << replaced;

	bonjour->unregisterService();
	bonjour->unregisterService();
	const std::string after = browseUntil([](const std::string& browsed)
	{
		return !listed(browsed, "quillon-public-id") && !listed(browsed, "quillon-other-id");
	});
	EXPECT_FALSE(listed(after, "quillon-public-id")) << after;
	EXPECT_FALSE(listed(after, "quillon-other-id")) << after;
}

TEST_F(BonjourPeerTest, BrowseAndResolveFindTheRecord)
{
	BonjourImplMdns bonjour(shortTiming());
	ASSERT_TRUE(bonjour.registerService("Studio Mac", TYPE, "invalid", "quillon-public-id", 45633));

	Bonjour::Results results;
	EXPECT_FALSE(bonjour.browse(Bonjour::StringList(), "", results));
	BonjourImplMdns finder(shortTiming());
	results->push_back(new BonjourBrowseItem("earlier", "t", "d", 0));
	ASSERT_TRUE(finder.browse(Bonjour::StringList{TYPE}, "", results));
	ASSERT_EQ(2u, results->size());
	EXPECT_EQ("earlier", (*results)[0]->name);
	BonjourBrowseItem::Ptr item = (*results)[1];
	EXPECT_EQ("quillon-public-id", item->name);

	ASSERT_TRUE(finder.resolve(item));
	EXPECT_EQ(45633, item->port);
	EXPECT_EQ("Studio Mac", (*item->txtRecord)["Name"]);
	EXPECT_EQ("invalid", (*item->txtRecord)["CHash"]);
	EXPECT_EQ(TestRouterLan::lanAddress(), item->address.toString());
	EXPECT_FALSE(item->host.empty());
}

TEST_F(BonjourPeerTest, TakenNameIsRenamedByTheDaemon)
{
	BonjourImplMdns first(shortTiming());
	BonjourImplMdns second(shortTiming());
	ASSERT_TRUE(first.registerService("A", TYPE, "invalid", "quillon-same-id", 45633));
	EXPECT_TRUE(second.registerService("B", TYPE, "invalid", "quillon-same-id", 45634));
	const std::string found = browse();
	EXPECT_NE(std::string::npos, found.find(";45633;")) << found;
	EXPECT_NE(std::string::npos, found.find(";45634;")) << found;
}

TEST_F(BonjourPeerTest, DaemonDownFailsFastAndStopsNeverHang)
{
	avahi->stopDaemon();
	BonjourImplMdns bonjour(shortTiming());
	const auto started = std::chrono::steady_clock::now();
	EXPECT_FALSE(bonjour.registerService("Studio Mac", TYPE, "invalid", "quillon-public-id", 45633));
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
	bonjour.unregisterService();

	// Back again: registering works, and withdrawing does not wait for the loop's time-out.
	ASSERT_TRUE(avahi->startDaemon());
	BonjourImplMdns slow; // the 5-second wait of the loop
	ASSERT_TRUE(slow.registerService("Studio Mac", TYPE, "invalid", "quillon-public-id", 45633));
	const auto stopping = std::chrono::steady_clock::now();
	slow.unregisterService();
	EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(1));
}
