/*
 * Runs a real TCPServer on a loopback port with connections that block on a Gate, so that a test
 * can hold the workers still, read the server's counters and then let everything finish. The
 * fixture's pool has at most two threads, which makes waiting and per-address limits visible with
 * few clients. Other tests break the listening socket to check the error callback and the log
 * text. The last one drives a TCPServerDispatcher without a server. Counters change on other
 * threads, so tests mostly poll them with waitFor().
 */
#include "../../Logging/Logging/LoggingTestSupport.h"
#include "ServerTestFixture.h"

#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Platform/Memory.h"
#include "Vornex/Tindral/Network/TCPServer.h"
#include "Vornex/Tindral/Network/TCPServerDispatcher.h"

#include <Poco/Event.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/socket.h>

using LoggingTest::CaptureSink;
using Vornex::Tindral::Network::TCPServer;

namespace {

class Gate
	/// Connections wait here until the test opens it.
{
public:
	// Manual reset keeps the gate open once it is set. An auto-reset event would let one waiting
	// worker through and block connections that arrive after open().
	Gate(): _open(Poco::Event::EVENT_MANUALRESET)
	{
	}

	void open()
	{
		_open.set();
	}

	void wait()
	{
		// Bounded to 10 s, so a test that never opens the gate cannot hold a worker forever. The
		// result is ignored: run() replies either way.
		_open.tryWait(10000);
	}

	// Counts connections that have begun and does not go down when one ends. Atomic, because
	// workers raise it while the test thread polls it.
	std::atomic<int> entered{0};

private:
	Poco::Event _open;
};

class GateConnection: public Poco::Net::TCPServerConnection
{
public:
	GateConnection(const Poco::Net::StreamSocket& socket, Gate& gate): TCPServerConnection(socket), _gate(gate)
	{
	}

	void run() override
	{
		// Raised before the wait, so a test can tell that a worker has taken the connection while
		// the gate still holds it.
		++_gate.entered;
		// Nothing in this class sets the option, so a 'Y' reply shows that the server had set it
		// before run() began.
		const int noDelay = socket().getNoDelay() ? 1 : 0;
		_gate.wait();
		const char reply = noDelay ? 'Y' : 'N';
		socket().sendBytes(&reply, 1);
	}

private:
	// A reference to the fixture's gate, which therefore has to outlive the connections.
	Gate& _gate;
};

class GateFactory: public Poco::Net::TCPServerConnectionFactory
{
public:
	explicit GateFactory(Gate& gate): _gate(gate)
	{
	}

	Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override
	{
		return new GateConnection(socket, _gate);
	}

private:
	Gate& _gate;
};

class ErrorCounter: public Vornex::Foundation::RefCountedObject
{
public:
	void onError()
	{
		++calls;
	}

	// Atomic, since the test thread polls it while the server may be reporting an error.
	std::atomic<int> calls{0};
};

Poco::Net::ServerSocket listeningSocket()
{
	Poco::Net::ServerSocket socket;
	// Port 0 lets the system choose a free port, so tests running side by side do not collide;
	// callers read the port back from the socket.
	socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
	socket.listen(64);
	return socket;
}

Poco::Net::StreamSocket connectTo(const Poco::Net::ServerSocket& socket, const std::string& from = std::string())
{
	Poco::Net::StreamSocket client;
	if (!from.empty())
		client.impl()->bind(Poco::Net::SocketAddress(from, 0), false);
	client.connect(Poco::Net::SocketAddress("127.0.0.1", socket.address().port()), Poco::Timespan(5, 0));
	client.setReceiveTimeout(Poco::Timespan(5, 0));
	// A connection reaches the dispatcher once it has sent something.
	client.sendBytes("x", 1);
	return client;
}

bool closedByServer(Poco::Net::StreamSocket& socket)
	/// The server closed the connection unanswered (a reset when the byte
	/// sent was never read).
{
	try
	{
		char byte = 0;
		// 0 is an orderly close. A received byte gives false, and a receive timeout throws an
		// exception that is not caught here, so a connection left open fails the test.
		return socket.receiveBytes(&byte, 1) == 0;
	}
	catch (Poco::Net::ConnectionResetException&)
	{
		return true;
	}
}

// Matches the start of the text because the exception's own description follows the prefix. The
// colon at the end of a prefix matters: "Exception caught in TCPServer: " does not match the
// message about polling the socket.
bool logged(const std::vector<LoggingTest::Record>& records, const std::string& prefix, int priority)
{
	for (const auto& record : records)
		if (record.category == "core.server" && record.message.text().compare(0, prefix.size(), prefix) == 0
			&& record.message.priority() == priority)
			return true;
	return false;
}

int countLogged(const std::vector<LoggingTest::Record>& records, const std::string& text)
{
	int count = 0;
	for (const auto& record : records)
		if (record.message.text() == text)
			++count;
	return count;
}

struct TCPServerTest: public ::testing::Test
{
	// Declared first and so destroyed last, after the pool whose threads may still refer to it.
	Gate gate;
	// At least one and at most two threads, so a third connection cannot be served until one of
	// the first two ends.
	Poco::ThreadPool pool{"TCPServerTest", 1, 2, 60};
	Vornex::Foundation::AutoPtr<ErrorCounter> errors{new ErrorCounter};
	// Poco sockets are handles to a shared descriptor: the server gets a copy, yet shutting down
	// or closing this one also hits the server's accept loop.
	Poco::Net::ServerSocket socket = listeningSocket();

	TCPServer::ErrorCallback callback()
	{
		return TCPServer::ErrorCallback(errors.get(), &ErrorCounter::onError);
	}

	std::unique_ptr<TCPServer> makeServer(const TCPServer::ErrorCallback& errorCallback,
		const Vornex::Tindral::Network::ConnectionLimits& limits = Vornex::Tindral::Network::ConnectionLimits())
	{
		return std::unique_ptr<TCPServer>(new TCPServer(new GateFactory(gate), errorCallback, pool, socket,
			Poco::AutoPtr<Poco::Net::TCPServerParams>(new Poco::Net::TCPServerParams), limits));
	}

	~TCPServerTest() override
	{
		// The gate has to open before the join, or workers still in wait() would hold up the
		// teardown until their timeout, for instance after a failed ASSERT.
		gate.open();
		pool.joinAll();
	}
};

} // namespace

TEST_F(TCPServerTest, StopIsHarmlessOnAStoppedServerAndStartTwiceIsAnError)
{
	std::unique_ptr<TCPServer> server = makeServer(callback());
	server->stop();
	server->stop();
	server->start();
	EXPECT_THROW(server->start(), Poco::AssertionViolationException);
	server->stop();
	server->stop();
	// An ordinary stop, even a repeated one or one before start(), is not reported as an error.
	EXPECT_EQ(0, errors->calls);
}

TEST_F(TCPServerTest, ThreadNameShowsTheListeningAddress)
{
	Poco::Net::ServerSocket any;
	any.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), 0), true, false);
	EXPECT_EQ("TCPServer: 0.0.0.0:" + std::to_string(any.address().port()), TCPServer::threadName(any));
}

TEST_F(TCPServerTest, AcceptsWithNoDelayAndStopsWithinAPollWithoutCallback)
{
	std::unique_ptr<TCPServer> server = makeServer(callback());
	server->start();
	EXPECT_EQ(socket.address().port(), server->port());

	Poco::Net::StreamSocket client = connectTo(socket);
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return gate.entered == 1; }));
	gate.open();
	char reply = 0;
	ASSERT_EQ(1, client.receiveBytes(&reply, 1));
	EXPECT_EQ('Y', reply);
	// The reply can reach the client before the dispatcher has finished its bookkeeping, so the
	// counters are polled instead of compared at once.
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return server->totalConnections() == 1 && server->currentConnections() == 0; }));

	auto before = std::chrono::steady_clock::now();
	server->stop();
	auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
	EXPECT_LT(elapsed.count(), 2000);
	EXPECT_EQ(0, errors->calls);
}

TEST_F(TCPServerTest, TheHeapGoesBackOnceRequestsHavePaused)
{
	// A request's memory (a listing's tree and text) is freed with no pool
	// thread ending: the dispatcher asks for the hand-back.
	using Vornex::Platform::Memory;
	std::unique_ptr<TCPServer> server = makeServer(callback());
	server->start();
	// Read before the request is made, so that a later rise can be told from releases that have
	// already happened.
	const unsigned long settled = Memory::settledReleases();
	gate.open();
	Poco::Net::StreamSocket client = connectTo(socket);
	char reply = 0;
	ASSERT_EQ(1, client.receiveBytes(&reply, 1));
	// The release comes after a pause, not with the reply; ten times SETTLE_MS leaves room for a
	// slow machine.
	EXPECT_TRUE(NetworkTest::waitFor([&]() { return Memory::settledReleases() > settled; }, 10 * Memory::SETTLE_MS));
	server->stop();
}

TEST_F(TCPServerTest, ConnectionsBeyondThePoolWaitForAWorker)
{
	Vornex::Tindral::Network::ConnectionLimits unlimited;
	// The 82 clients share the address 127.0.0.1. With the value 0 the per-address limit does not
	// hold them back, so it is the two pool threads that make the others wait.
	unlimited.maxConnectionsPerAddress = 0;
	std::unique_ptr<TCPServer> server = makeServer(callback(), unlimited);
	server->start();

	// Two workers at most: two connections are served, the rest wait.
	std::vector<Poco::Net::StreamSocket> clients;
	for (int i = 0; i < 2; ++i)
		clients.push_back(connectTo(socket));
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return gate.entered == 2; }));
	for (int i = 0; i < 80; ++i)
		clients.push_back(connectTo(socket));
	// 82 connections less the two being served leaves 80 waiting, and none of them is refused.
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return server->waitingConnections() == 80; }));
	EXPECT_EQ(2, server->currentThreads());
	EXPECT_EQ(2, gate.entered.load());
	EXPECT_EQ(0, server->refusedConnections());

	gate.open();
	EXPECT_TRUE(NetworkTest::waitFor([&]() { return server->totalConnections() == 82; }));
	// The peak stays at 2 even while the backlog drains: workers take the waiting connections one
	// after another.
	EXPECT_EQ(2, server->maxConcurrentConnections());
	for (Poco::Net::StreamSocket& client : clients)
	{
		char reply = 0;
		EXPECT_EQ(1, client.receiveBytes(&reply, 1));
	}
	server->stop();
}

TEST_F(TCPServerTest, SilentConnectionsWaitWithoutAWorkerAndAreClosedAfterTheFirstByteDeadline)
{
	Vornex::Tindral::Network::ConnectionLimits limits;
	// 300000 microseconds, that is 0.3 s, far below the clients' receive timeout of 5 s, so the
	// server's close is seen first.
	limits.firstByteTimeout = Poco::Timespan(0, 300000);
	limits.maxWaitingPerAddress = 3;
	std::unique_ptr<TCPServer> server = makeServer(callback(), limits);
	server->start();

	std::vector<Poco::Net::StreamSocket> silent;
	for (int i = 0; i < 4; ++i)
	{
		// connectTo() is not used here because it sends a byte at once, and these clients must
		// stay silent.
		Poco::Net::StreamSocket client;
		client.connect(Poco::Net::SocketAddress("127.0.0.1", socket.address().port()), Poco::Timespan(5, 0));
		client.setReceiveTimeout(Poco::Timespan(5, 0));
		silent.push_back(client);
	}
	// Beyond three waiting ones of this address, a connection is closed at once.
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return server->refusedConnections() == 1; }));
	// Waiting for the first byte takes no worker: run() was not entered and the total is still 0.
	EXPECT_EQ(0, server->totalConnections());
	EXPECT_EQ(0, gate.entered.load());

	// A talking client of another address is served meanwhile.
	Poco::Net::StreamSocket talking = connectTo(socket, "127.0.0.2");
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return gate.entered == 1; }));
	gate.open();

	// The silent ones are closed unanswered once their deadline has passed.
	for (int i = 0; i < 3; ++i)
	{
		char byte = 0;
		// The first three clients are the ones that were let in; the fourth went over the limit of
		// three and was closed earlier.
		EXPECT_EQ(0, silent[i].receiveBytes(&byte, 1));
	}
	// Just the talking client counts; connections closed at the deadline do not enter the total.
	EXPECT_EQ(1, server->totalConnections());
	server->stop();
}

TEST_F(TCPServerTest, ConnectionsOfOneAddressBeyondItsLimitWaitForItsTurn)
{
	Vornex::Tindral::Network::ConnectionLimits limits;
	limits.maxConnectionsPerAddress = 1;
	std::unique_ptr<TCPServer> server = makeServer(callback(), limits);
	server->start();
	Poco::Net::StreamSocket first = connectTo(socket);
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return gate.entered == 1; }));
	Poco::Net::StreamSocket second = connectTo(socket);
	// The second connection waits although one of the two workers is idle, so it is the address
	// limit of 1 that holds it, not the pool.
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return server->queuedConnections() == 1; }));

	// From another loopback address it is served at once, on the second worker.
	Poco::Net::StreamSocket other = connectTo(socket, "127.0.0.2");
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return gate.entered == 2; }));
	EXPECT_EQ(1, server->queuedConnections());

	// The first one's end lets the second in.
	gate.open();
	EXPECT_TRUE(NetworkTest::waitFor([&]() { return server->totalConnections() == 3; }));
	char reply = 0;
	EXPECT_EQ(1, second.receiveBytes(&reply, 1));
	EXPECT_EQ(0, server->refusedConnections());
	server->stop();
}

TEST_F(TCPServerTest, AFullServerMakesRoomForANewAddress)
{
	Vornex::Tindral::Network::ConnectionLimits limits;
	limits.maxWaitingConnections = 4;
	std::unique_ptr<TCPServer> server = makeServer(callback(), limits);
	server->start();
	std::vector<Poco::Net::StreamSocket> silent;
	auto connectSilently = [&](const std::string& from) {
		Poco::Net::StreamSocket client;
		client.impl()->bind(Poco::Net::SocketAddress(from, 0), false);
		client.connect(Poco::Net::SocketAddress("127.0.0.1", socket.address().port()), Poco::Timespan(5, 0));
		client.setReceiveTimeout(Poco::Timespan(5, 0));
		// The stored copy keeps the connection open after this function returns; otherwise the
		// last handle would close it and free its place on the server.
		silent.push_back(client);
	};
	for (int i = 0; i < 3; ++i)
		connectSilently("127.0.0.1");
	connectSilently("127.0.0.2");
	// The server must have counted all four before the next client comes, since the eviction below
	// depends on its being full.
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return server->waitingConnections() == 4; }));

	// A third address takes the place of the busiest one's oldest.
	connectSilently("127.0.0.3");
	EXPECT_TRUE(closedByServer(silent[0]));
	EXPECT_EQ(0, server->refusedConnections());
	// The busiest address itself gets no more.
	connectSilently("127.0.0.1");
	EXPECT_TRUE(closedByServer(silent.back()));
	EXPECT_EQ(1, server->refusedConnections());
	EXPECT_EQ(4, server->waitingConnections());
	server->stop();
}

TEST_F(TCPServerTest, AFailingAcceptEndsTheLoopAndReportsOnce)
{
	CaptureSink& sink = CaptureSink::instance();
	std::unique_ptr<TCPServer> server = makeServer(callback());
	server->start();
	// Cleared after start(), so that just the records of the failure are examined.
	sink.clear();

	// A shut-down listening socket polls readable and then fails to accept.
	::shutdown(socket.impl()->sockfd(), SHUT_RDWR);
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return errors->calls == 1; }));
	// Gives a loop that wrongly kept running time to fail and report again; without the pause a
	// second call could come after the check.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(1, errors->calls);

	auto records = sink.take();
	EXPECT_TRUE(logged(records, "Exception caught in TCPServer: ", 1));
	EXPECT_EQ(1, countLogged(records, "Reporting server error"));
	EXPECT_TRUE(logged(records, "Reporting server error", 2));

	// A failed server stops normally and cannot be started in place.
	EXPECT_THROW(server->start(), Poco::AssertionViolationException);
	server->stop();
	// Stopping after the failure does not report it a second time.
	EXPECT_EQ(1, errors->calls);
}

TEST_F(TCPServerTest, ASocketClosedUnderTheLoopFailsInThePoll)
{
	CaptureSink& sink = CaptureSink::instance();
	std::unique_ptr<TCPServer> server = makeServer(callback());
	server->start();
	sink.clear();

	socket.close(); // the loop's own copy shares the closed descriptor
	ASSERT_TRUE(NetworkTest::waitFor([&]() { return errors->calls == 1; }));
	// Unlike a shutdown, which leaves the descriptor valid and lets the accept fail, a close makes
	// the poll itself fail, and that has its own message.
	EXPECT_TRUE(logged(sink.take(), "Exception caught in TCPServer while polling the socket: ", 1));
	server->stop();
}

TEST_F(TCPServerTest, WithoutCallbackAFailureEndsTheLoopSilently)
{
	CaptureSink& sink = CaptureSink::instance();
	std::unique_ptr<TCPServer> server = makeServer(TCPServer::ErrorCallback());
	server->start();
	sink.clear();

	::shutdown(socket.impl()->sockfd(), SHUT_RDWR);
	// The records are gathered over several take() calls, because each hands over what was caught
	// up to then and the final count needs them all.
	std::vector<LoggingTest::Record> records;
	ASSERT_TRUE(NetworkTest::waitFor([&]() {
		for (auto& record : sink.take())
			records.push_back(record);
		return logged(records, "Exception caught in TCPServer: ", 1);
	}));
	// A report would follow the exception message, so the test waits a little longer before
	// concluding that none was logged.
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	for (auto& record : sink.take())
		records.push_back(record);
	EXPECT_EQ(0, countLogged(records, "Reporting server error"));
	server->stop();
	EXPECT_EQ(0, errors->calls);
}

TEST_F(TCPServerTest, AStoppedDispatcherLetsItsWorkersGo)
{
	// A worker that starts just as the dispatcher stops must not sit out
	// its idle time (10 s) and hold up the pool.
	Poco::ThreadPool workers("DispatcherTest", 1, 4, 60);
	Poco::Net::ServerSocket peerSocket = listeningSocket();
	// Open from the start, so a connection that does get served ends at once and cannot be what
	// delays the join.
	gate.open();
	auto before = std::chrono::steady_clock::now();
	// Whether a worker starts just before or just after stop() is a matter of timing, so the
	// sequence is repeated to meet both.
	for (int i = 0; i < 20; ++i)
	{
		Poco::AutoPtr<Vornex::Tindral::Network::TCPServerDispatcher> dispatcher(new Vornex::Tindral::Network::TCPServerDispatcher(
			new GateFactory(gate), workers, Poco::AutoPtr<Poco::Net::TCPServerParams>(new Poco::Net::TCPServerParams)));
		Poco::Net::StreamSocket client = connectTo(peerSocket);
		Poco::Net::StreamSocket accepted = peerSocket.acceptConnection();
		// Stopping directly after the enqueue leaves the worker hardly any time to start, which is
		// the case under test.
		dispatcher->enqueue(accepted);
		dispatcher->stop();
		// Waits for the workers of this round, so one that sat out its idle time would show up in
		// the elapsed time.
		workers.joinAll();
	}
	// A single stuck worker would cost 10 s, so a total below 5 s for the 20 rounds rules out even
	// one.
	EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - before).count(), 5);
}
