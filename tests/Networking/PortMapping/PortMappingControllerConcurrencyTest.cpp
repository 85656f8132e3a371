/*
 * Drives PortMappingController with scripted mappers in place of real gateways. The controller
 * makes its mappers through two factories, one for NAT-PMP and one for UPnP, and each mapper
 * follows the fixture's Script of that name. A script can make a mapper block inside init() or
 * mapPort() until close() wakes it, which lets a test call stop() or a second configure() at a
 * known point of a running attempt. Results are read from the controller's state, the counters in
 * the scripts and the updates of ManagerState.
 */
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingController.h"

#include <Poco/Event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using Vornex::Tindral::Model::ManagerState;
using namespace Vornex::Tindral::Networking::PortMapping;

namespace {

// The plain fields are set while no attempt is running. The counters and the flag are atomic
// because the attempt's thread writes them while the test reads them.
struct Script
	/// What a scripted mapper answers, and where it blocks until close().
{
	bool initResult = true;
	bool mapResult = true;
	bool blockInInit = false;
	bool blockInMap = false;
	std::string external = "100.128.213.1";
	int grantedPort = 0; ///< 0: the local port
	std::atomic<int> created{0};
	std::atomic<int> unmapped{0};
	std::atomic<bool> blocked{false};
};

class ScriptedMapper: public IPortMapper
{
public:
	ScriptedMapper(Script& script, PortMappingState::Ptr state): _script(script), _state(state)
	{
		++_script.created;
	}

	bool init() override
	{
		_state->updateState(LOOKING_FOR_GATEWAY, "looking");
		if (_script.blockInInit)
			block();
		// Evaluated after the wait, so a close() that arrived during init() turns a scripted
		// success into a failure.
		_available = _script.initResult && !_closed;
		return _available;
	}

	void close() override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		// Set before the event is signalled, so that a woken thread already sees it. It is never
		// reset: a closed mapper stays closed, and a new attempt needs a new one.
		_closed = true;
		_available = false;
		_port = 0;
		_closedEvent.set();
	}

	bool isAvailable() const override
	{
		return _available;
	}

	bool isMapped() const override
	{
		return _port != 0;
	}

	bool mapPort(const int& localPort) override
	{
		if (!_available)
			return false;
		_state->updateState(MAPPING_CONFIGURATION, "mapping");
		if (_script.blockInMap)
			block();
		// The closed flag is checked again because close() may have come while this call was
		// blocked. Without it, a port would be recorded after the close.
		if (_closed || !_script.mapResult)
			return false;
		// With a local port of 45633, a granted port of 0 gives 45633 and a granted port of 50001
		// gives 50001.
		_port = _script.grantedPort ? _script.grantedPort : localPort;
		return true;
	}

	bool unmapPort() override
	{
		++_script.unmapped;
		_port = 0;
		return true;
	}

	Poco::Net::SocketAddress getExternalAddress() override
	{
		return Poco::Net::SocketAddress(Poco::Net::IPAddress(_script.external), static_cast<Poco::UInt16>(_port.load()));
	}

private:
	void block()
	{
		// Announced before the wait, so the test may call stop() in between. That signal is not
		// lost, as the event stays set until a wait consumes it.
		_script.blocked = true;
		// The 10 s limit keeps a test from hanging if close() never comes.
		_closedEvent.tryWait(10000);
	}

	Script& _script;
	PortMappingState::Ptr _state;
	std::mutex _mutex;
	Poco::Event _closedEvent;
	std::atomic<bool> _available{false};
	std::atomic<bool> _closed{false};
	std::atomic<int> _port{0};
};

struct Recorder
	/// The statuses and descriptions the store received, in order.
{
	std::vector<std::string> seen;
	// Handed to every collectUpdate() call, so one recorder carries its position from one update
	// to the next.
	ManagerState::SentCounters sent;

	void collect()
	{
		Json::Value update = ManagerState::instance().collectUpdate(sent, true, 0, 0);
		if (update.isMember("PortMappingState"))
			seen.push_back(update["PortMappingState"]["Status"].asString() + ": " +
				update["PortMappingState"]["Description"].asString());
	}
};

class PortMappingControllerTest: public ::testing::Test
{
protected:
	// The caller owns the result. Its mappers refer to the scripts of this fixture, so it must be
	// destroyed before the fixture is; the tests hold it in a local unique_ptr.
	PortMappingController* make()
	{
		return new PortMappingController(
			[this](PortMappingState::Ptr state) { return new ScriptedMapper(natPmp, state); },
			[this](PortMappingState::Ptr state) { return new ScriptedMapper(upnp, state); });
	}

	static void waitUntil(const std::atomic<bool>& flag)
	{
		// Waits up to 500 times 10 ms, about 5 s, and then returns without reporting whether the
		// flag was set.
		for (int i = 0; i < 500 && !flag; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}

	Script natPmp;
	Script upnp;
};

} // namespace

TEST_F(PortMappingControllerTest, NatPmpMapsAndUpnpIsNotTried)
{
	std::unique_ptr<PortMappingController> controller(make());
	EXPECT_EQ(UNINITIALIZED, controller->state()->status());
	natPmp.grantedPort = 50001;
	EXPECT_TRUE(controller->configure(45633));
	EXPECT_EQ(MAPPING_SUCCEEDED, controller->state()->status());
	EXPECT_EQ("NAT-PMP port mapping succeeded. Server should be accessible from the internet.",
		controller->state()->description());
	// The remote port is the one the gateway granted, not the local 45633 that was asked for.
	EXPECT_EQ(50001, controller->state()->remotePort());
	EXPECT_EQ(PortMappingState::Interfaces{"100.128.213.1"}, controller->state()->interfaces());
	EXPECT_EQ(0, upnp.created.load());
	EXPECT_TRUE(controller->isAvailable());
	EXPECT_TRUE(controller->isMapped());
	EXPECT_EQ(50001, controller->getExternalAddress().port());
}

TEST_F(PortMappingControllerTest, RefusalByNatPmpIsNotAuthorizedWithoutUpnp)
{
	std::unique_ptr<PortMappingController> controller(make());
	// init() still succeeds, so a gateway was found and refused. That ends the attempt; UPnP is
	// tried only when init() fails.
	natPmp.mapResult = false;
	EXPECT_FALSE(controller->configure(45633));
	EXPECT_EQ(MAPPING_FAILED, controller->state()->status());
	EXPECT_EQ("NAT-PMP not authorized. Please enable NAT-PMP in Airport Utility.", controller->state()->description());
	EXPECT_EQ(0, upnp.created.load());
	EXPECT_TRUE(controller->isAvailable()); // the server does not try again until stopped
}

TEST_F(PortMappingControllerTest, UpnpWhenNoNatPmpGatewayAnswers)
{
	std::unique_ptr<PortMappingController> controller(make());
	natPmp.initResult = false;
	EXPECT_TRUE(controller->configure(45633));
	EXPECT_EQ("UPnP port mapping succeeded. Server should be accessible from the internet.",
		controller->state()->description());

	// The same scripts serve a second controller, which makes mappers of its own, so the first
	// one's mapping does not affect it.
	std::unique_ptr<PortMappingController> second(make());
	upnp.initResult = false; // mapPort is still called, and fails
	EXPECT_FALSE(second->configure(45633));
	EXPECT_EQ(MAPPING_FAILED, second->state()->status());
	EXPECT_EQ("UPnP port mapping not possible. The server is not reachable directly from the internet.",
		second->state()->description());
}

TEST_F(PortMappingControllerTest, StopPublishesOnlyWhenAMapperIsDropped)
{
	std::unique_ptr<PortMappingController> controller(make());
	Recorder recorder;
	// ManagerState outlives the tests, so the first update may carry a state left from earlier. It
	// is fetched and discarded so that only what stop() publishes would be seen.
	recorder.collect();
	recorder.seen.clear();
	controller->stop();
	recorder.collect();
	EXPECT_TRUE(recorder.seen.empty());

	// Even a failed attempt leaves a mapper in place, so this stop() has something to drop and
	// does publish.
	natPmp.mapResult = false;
	controller->configure(45633);
	controller->stop();
	EXPECT_EQ(MAPPING_STOPPED, controller->state()->status());
	EXPECT_EQ("Port mapping disabled", controller->state()->description());
	EXPECT_EQ(0, controller->state()->remotePort());
	EXPECT_FALSE(controller->isAvailable());
	EXPECT_FALSE(controller->isMapped());
	EXPECT_TRUE(controller->getExternalAddress().host().isWildcard());
}

TEST_F(PortMappingControllerTest, StopWhileMappedRemovesTheMappingFirst)
{
	std::unique_ptr<PortMappingController> controller(make());
	EXPECT_TRUE(controller->configure(45633));
	controller->stop();
	// The counter shows that unmapPort() was called, rather than the mapper only being closed.
	EXPECT_EQ(1, natPmp.unmapped.load());
	EXPECT_EQ(MAPPING_STOPPED, controller->state()->status());
}

TEST_F(PortMappingControllerTest, StopInterruptsAGatewaySearch)
{
	for (bool inMap: {false, true})
	{
		natPmp.blockInInit = !inMap;
		natPmp.blockInMap = inMap;
		// Still true from the first pass. Left so, waitUntil() would return before the second
		// attempt has blocked.
		natPmp.blocked = false;
		std::unique_ptr<PortMappingController> controller(make());
		// Starts as true, so the check below passes only if configure() really returned false.
		std::atomic<bool> result{true};
		std::thread attempt([&] { result = controller->configure(45633); });
		waitUntil(natPmp.blocked);
		const auto started = std::chrono::steady_clock::now();
		controller->stop();
		attempt.join();
		// Far below the 10 s limit of block(), so the attempt ended because stop() closed its
		// mapper and not because the wait ran out.
		EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
		EXPECT_FALSE(result);
		EXPECT_EQ(MAPPING_STOPPED, controller->state()->status());
		// An interrupted init() returns false just as a missing gateway does, yet the controller
		// must not go on to UPnP after a stop.
		EXPECT_EQ(0, upnp.created.load());
		// No attempt is running any more: a new one may start.
		natPmp.blockInInit = natPmp.blockInMap = false;
		EXPECT_TRUE(controller->configure(45633));
	}
}

TEST_F(PortMappingControllerTest, OneAttemptAtATimeAndNoneDuringAStop)
{
	natPmp.blockInInit = true;
	std::unique_ptr<PortMappingController> controller(make());
	std::thread attempt([&] { controller->configure(45633); });
	waitUntil(natPmp.blocked);
	EXPECT_FALSE(controller->configure(45633)); // overlapping
	// The overlapping call was turned away before it made a mapper.
	EXPECT_EQ(1, natPmp.created.load());
	// Also releases the blocked attempt; without it the join would last until the wait in block()
	// runs out.
	controller->stop();
	attempt.join();
}

TEST_F(PortMappingControllerTest, DoubleNatPutsTheRealAddressFirst)
{
	std::unique_ptr<PortMappingController> controller(make());
	EXPECT_TRUE(controller->getRealExternalAdress().isWildcard());
	ASSERT_TRUE(controller->configure(45633));

	// The resolved host differs from the address the gateway reports, which means a second NAT
	// lies in between.
	controller->setResolvedExternalAddress(Poco::Net::SocketAddress("198.51.100.7", 0));
	EXPECT_EQ(MAPPING_SUCCEEDED_DOUBLE_NAT, controller->state()->status());
	EXPECT_EQ((PortMappingState::Interfaces{"198.51.100.7", "100.128.213.1"}), controller->state()->interfaces());
	EXPECT_EQ(45633, controller->state()->remotePort()); // the mapped port when the resolved one is 0
	EXPECT_EQ("198.51.100.7", controller->getRealExternalAdress().toString());

	// Equal hosts leave the status as it was.
	controller->setResolvedExternalAddress(Poco::Net::SocketAddress("100.128.213.1", 45633));
	EXPECT_EQ(MAPPING_SUCCEEDED_DOUBLE_NAT, controller->state()->status());
	// The list is rebuilt even so: with both hosts equal, the address appears once.
	EXPECT_EQ(PortMappingState::Interfaces{"100.128.213.1"}, controller->state()->interfaces());

	controller->stop();
	// Stopping also forgets the resolved address, so it cannot carry over to a later mapping.
	EXPECT_TRUE(controller->getRealExternalAdress().isWildcard());
}
