#include "NetnsTestSupport.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Platform/ReachabilityMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

using QuillonTest::TestRouterLan;
using Vornex::Platform::ReachabilityMonitor;

TEST(ReachabilityMonitorPeerTest, ReportsTheDefaultRouteGoingAndComing)
{
	QuillonTest::TempDir folder("monitor");
	TestRouterLan net(folder.path());
	if (!net.ready())
		GTEST_SKIP() << net.whyNot();
	TestRouterLan::InLan lan(net);
	ASSERT_TRUE(lan.entered());
	EXPECT_TRUE(ReachabilityMonitor::isReachableNow());

	std::mutex mutex;
	std::condition_variable changed;
	std::vector<int> statuses;
	ReachabilityMonitor monitor;
	ASSERT_TRUE(monitor.start([&](int status)
	{
		std::lock_guard<std::mutex> lock(mutex);
		statuses.push_back(status);
		changed.notify_all();
	}));
	auto waitFor = [&](std::size_t count)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(10), [&] { return statuses.size() >= count; });
	};

	ASSERT_TRUE(net.setLanDefaultRoute(false));
	ASSERT_TRUE(waitFor(1));
	EXPECT_FALSE(ReachabilityMonitor::isReachableNow());
	ASSERT_TRUE(net.setLanDefaultRoute(true));
	ASSERT_TRUE(waitFor(2));
	monitor.stop();
	std::lock_guard<std::mutex> lock(mutex);
	EXPECT_EQ((std::vector<int>{ReachabilityMonitor::STATUS_NOT_REACHABLE, ReachabilityMonitor::STATUS_REACHABLE}),
		statuses);
}
