#include "../Data/DataTestSupport.h"
#include "Vornex/Tindral/Network/ConnectionAvailabilityChecker.h"
#include "Vornex/Tindral/Network/NetworkChangeNotifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using Vornex::Tindral::Network::ConnectionAvailabilityChecker;
using Vornex::Tindral::Network::NetworkChangeNotifier;

namespace {

typedef NetworkChangeNotifier::ConnectionType Type;

class FakeNotifier: public NetworkChangeNotifier
	/// A source of reports driven by the test, with short delays.
{
public:
	FakeNotifier(): NetworkChangeNotifier(params())
	{
	}

	static NetworkChangeCalculatorParams params()
	{
		NetworkChangeCalculatorParams delays;
		delays.addressDelayWhileOffline = Poco::Timespan(0, 100000);
		delays.addressDelayWhileOnline = Poco::Timespan(0, 100000);
		delays.typeDelayWhileOffline = Poco::Timespan(0, 200000);
		delays.typeDelayWhileOnline = Poco::Timespan(0, 100000);
		return delays;
	}

	ConnectionType getCurrentConnectionType() const override
	{
		return _type;
	}

	void report(int status)
		/// As the monitor's handler does: 1 down, 2 or 4 up, others nothing.
	{
		if (status != 1 && status != 2 && status != 4)
			return;
		_type = status == 1 ? CONNECTION_NONE : CONNECTION_UNKNOWN;
		notifyObserversOfIPAddressChange();
		notifyObserversOfConnectionTypeChange();
	}

private:
	std::atomic<ConnectionType> _type{CONNECTION_UNKNOWN};
};

struct Announcements: public NetworkChangeNotifier::NetworkChangeObserver
{
	void onNetworkChanged(Type type) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		types.push_back(type);
	}

	std::vector<Type> take(int settleMilliseconds = 600)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(settleMilliseconds));
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<Type> result;
		result.swap(types);
		return result;
	}

	std::mutex mutex;
	std::vector<Type> types;
};

class NetworkChangeNotifierTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		QuillonTest::ensureRunLoop();
	}
};

} // namespace

TEST_F(NetworkChangeNotifierTest, WithoutNotifier)
{
	EXPECT_EQ("CONNECTION_INVALID", NetworkChangeNotifier::connectionTypeToString(static_cast<Type>(7)));
	EXPECT_EQ("CONNECTION_NONE", NetworkChangeNotifier::connectionTypeToString(NetworkChangeNotifier::CONNECTION_NONE));
	EXPECT_FALSE(NetworkChangeNotifier::isOffline());
	EXPECT_EQ(NetworkChangeNotifier::CONNECTION_UNKNOWN, NetworkChangeNotifier::getConnectionType());
	Announcements observer;
	NetworkChangeNotifier::addNetworkChangeObserver(&observer); // ignored
	NetworkChangeNotifier::notifyObserversOfNetworkChange(NetworkChangeNotifier::CONNECTION_NONE);
	EXPECT_TRUE(observer.take(0).empty());
}

TEST_F(NetworkChangeNotifierTest, ReportsAreDebouncedIntoAnnouncements)
{
	FakeNotifier notifier;
	Announcements observer;
	NetworkChangeNotifier::addNetworkChangeObserver(&observer);
	NetworkChangeNotifier::addNetworkChangeObserver(&observer);

	// The first reachable report is a change: the announced type starts at none.
	notifier.report(4);
	EXPECT_EQ((std::vector<Type>{NetworkChangeNotifier::CONNECTION_UNKNOWN, NetworkChangeNotifier::CONNECTION_UNKNOWN}),
		observer.take());
	NetworkChangeNotifier::removeNetworkChangeObserver(&observer);
	NetworkChangeNotifier::addNetworkChangeObserver(&observer);

	// Reachable again with nothing in between: nothing to announce.
	notifier.report(4);
	EXPECT_TRUE(observer.take().empty());

	// Down and back within the delay: announced once, as connected.
	notifier.report(1);
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	notifier.report(4);
	EXPECT_EQ(std::vector<Type>{NetworkChangeNotifier::CONNECTION_UNKNOWN}, observer.take());

	notifier.report(3);
	notifier.report(8);
	EXPECT_TRUE(observer.take().empty());

	notifier.report(1);
	EXPECT_EQ(std::vector<Type>{NetworkChangeNotifier::CONNECTION_NONE}, observer.take());
	EXPECT_TRUE(NetworkChangeNotifier::isOffline());
	NetworkChangeNotifier::removeNetworkChangeObserver(&observer);
}

TEST_F(NetworkChangeNotifierTest, DeletingTheNotifierCancelsAScheduledAnnouncement)
{
	Announcements observer;
	{
		FakeNotifier notifier;
		NetworkChangeNotifier::addNetworkChangeObserver(&observer);
		notifier.report(4);
	}
	EXPECT_TRUE(observer.take().empty());
}

TEST_F(NetworkChangeNotifierTest, CheckerRestartsOnConnectedAnnouncementsOnly)
{
	FakeNotifier* shared = nullptr;
	std::atomic<int> created{0};
	ConnectionAvailabilityChecker::setNotifierFactory([&](const Poco::Net::SocketAddress& address)
	{
		EXPECT_EQ("8.8.8.8:0", address.toString());
		++created;
		shared = new FakeNotifier;
		return shared;
	});
	std::atomic<int> restarts{0};
	{
		ConnectionAvailabilityChecker first([&] { ++restarts; });
		first.startChecking();
		shared->report(4);
		std::this_thread::sleep_for(std::chrono::milliseconds(600));
		EXPECT_EQ(1, restarts.load());
		shared->report(1); // only logged
		std::this_thread::sleep_for(std::chrono::milliseconds(600));
		EXPECT_EQ(1, restarts.load());
	}
	{
		// A restart makes a new checker on the same notifier.
		ConnectionAvailabilityChecker second([&] { ++restarts; });
		second.startChecking();
		shared->report(4);
		std::this_thread::sleep_for(std::chrono::milliseconds(600));
		EXPECT_EQ(2, restarts.load());
	}
	EXPECT_EQ(1, created.load());
	ConnectionAvailabilityChecker::finalCleanup();
	ConnectionAvailabilityChecker::finalCleanup();
	ConnectionAvailabilityChecker::setNotifierFactory(nullptr);
}
