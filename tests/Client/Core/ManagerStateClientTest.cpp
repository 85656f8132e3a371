// The shared-state stream client against a scripted stand-in of the local
// server's "/managerState": chunk framing, keep-alives, compressed updates,
// dropped messages, the accepted encoding, and how the stream ends.

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Networking/ManagerStateClient.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <json/reader.h>

#include <gtest/gtest.h>

#include <zlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using Vornex::Tindral::Networking::ManagerStateChangedHandler;
using Vornex::Tindral::Networking::ManagerStateClient;

// Test data runs one way: Compressor deflates a JSON text, chunk() frames it, StandIn sends it
// from its own thread's connection, and the client's callbacks land in Recorder, which the test
// polls with waitFor(). Compressor keeps one deflate stream for its lifetime, so a message may
// refer back to earlier ones. A test therefore needs one Compressor per connection and has to send
// the messages in the order they were made.
class Compressor
	/// One zlib stream, flushed after each message as the server does.
{
public:
	Compressor()
	{
		// Zeroed allocator fields make zlib use its own malloc and free; deflateInit2 reads them.
		_stream = z_stream();
		// 15 window bits give the zlib wrapper, not the gzip one, so the tests expect the client
		// to read it under the encoding name "gzip".
		deflateInit2(&_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
	}

	~Compressor()
	{
		deflateEnd(&_stream);
	}

	std::string message(const std::string& text)
	{
		std::string out;
		_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
		_stream.avail_in = static_cast<uInt>(text.size());
		char buffer[4096];
		// A full buffer means more output may be pending. 5000 compressed bytes take two passes:
		// 4096 with avail_out 0, then 904 with avail_out 3192, which ends the loop.
		do
		{
			_stream.next_out = reinterpret_cast<Bytef*>(buffer);
			_stream.avail_out = sizeof(buffer);
			// The sync flush pushes out all input so far on a byte boundary without ending the
			// stream, so the client can decode this message before the next one exists.
			deflate(&_stream, Z_SYNC_FLUSH);
			out.append(buffer, sizeof(buffer) - _stream.avail_out);
		}
		while (_stream.avail_out == 0);
		return out;
	}

private:
	z_stream _stream;
};

// sizeFormat has to hold exactly one size_t conversion and the line's CRLF; tests vary it to try
// other spellings of the size line. chunk(" ") gives "1\r\n \r\n".
std::string chunk(const std::string& data, const char* sizeFormat = "%zx\r\n")
{
	char line[64];
	std::snprintf(line, sizeof(line), sizeFormat, data.size());
	return line + data + "\r\n";
}

class StandIn
	/// Accepts connections on a free loopback port; each gets the header
	/// with the given encoding and then whatever the test sends.
{
public:
	// Port 0 lets the system pick a free port, which port() then reports.
	explicit StandIn(const std::string& encoding = "gzip"):
		_server(Poco::Net::SocketAddress("127.0.0.1", 0)),
		_encoding(encoding),
		_thread([this] { run(); })
	{
	}

	~StandIn()
	{
		// The thread uses the other members, so it has to be joined before they are destroyed. It
		// sees the flag after at most one 50 ms poll when idle, later if it is still reading a
		// request head.
		_stop = true;
		_thread.join();
	}

	int port() const
	{
		return _server.address().port();
	}

	int connections() const
	{
		return _connections;
	}

	bool send(const std::string& bytes, int milliseconds = 5000)
		/// To the newest connection, once there is one.
	{
		std::unique_lock<std::mutex> lock(_mutex);
		// _ready is set only after the response header has gone out, so test bytes cannot overtake
		// it. False means that no client came in time.
		if (!_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return _client.impl() && _ready; }))
			return false;
		_client.sendBytes(bytes.data(), static_cast<int>(bytes.size()));
		return true;
	}

	void closeClient()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_client.shutdown();
	}

private:
	void run()
	{
		while (!_stop)
		{
			try
			{
				serveOne();
			}
			catch (Poco::Exception&)
			{
				// A client that went away: wait for the next.
			}
		}
	}

	void serveOne()
	{
		{
			// Waiting 50 ms at a time instead of blocking in accept lets run() check _stop.
			if (!_server.poll(Poco::Timespan(0, 50000), Poco::Net::Socket::SELECT_READ))
				return;
			Poco::Net::StreamSocket client = _server.acceptConnection();
			// Counted before the request is read, so attempts that the client gives up are
			// included.
			++_connections;
			// The request head, up to the empty line.
			std::string head;
			char c;
			client.setReceiveTimeout(Poco::Timespan(5, 0));
			while (head.find("\r\n\r\n") == std::string::npos && client.receiveBytes(&c, 1) == 1)
				head += c;
			std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
			if (!_encoding.empty())
				reply += "Content-Encoding: " + _encoding + "\r\n";
			reply += "Connection: keep-alive\r\n\r\n";
			client.sendBytes(reply.data(), static_cast<int>(reply.size()));
			std::lock_guard<std::mutex> lock(_mutex);
			// Poco sockets share their implementation when copied, so the connection outlives this
			// function. A later connection replaces it here.
			_client = client;
			_ready = true;
			_changed.notify_all();
		}
	}


	Poco::Net::ServerSocket _server;
	std::string _encoding;
	std::atomic<bool> _stop{false};
	std::atomic<int> _connections{0};
	std::mutex _mutex;
	std::condition_variable _changed;
	Poco::Net::StreamSocket _client;
	bool _ready = false;
	// Declared last because members are initialised in this order and run() starts at once, using
	// the ones above.
	std::thread _thread;
};

class Recorder: public ManagerStateChangedHandler
{
public:
	void onConnectionEstablished(ManagerStateClient&) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		events.push_back("established");
	}

	void onConnectionClosed(ManagerStateClient&, const bool& interrupted) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		events.push_back(interrupted ? "interrupted" : "closed");
	}

	void onManagerStateChanged(ManagerStateClient&, const Json::Value& state) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		events.push_back("state");
		states.push_back(state);
	}

	// The condition runs with the mutex held, so it may read events and states directly but must
	// not lock the mutex itself.
	bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
		while (std::chrono::steady_clock::now() < end)
		{
			{
				std::lock_guard<std::mutex> lock(mutex);
				if (condition())
					return true;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return false;
	}

	std::mutex mutex;
	std::vector<std::string> events;
	std::vector<Json::Value> states;
};

Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader().parse(text, value);
	return value;
}

class ManagerStateClientTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		// The stand-in speaks plain HTTP.
		Vornex::Tindral::Core::InfoUtil::instance()->setAreSecureConnectionsSupported(false);
	}
};

TEST_F(ManagerStateClientTest, MergesUpdatesAndSkipsKeepAlivesEmptyAndUnversionedMessages)
{
	StandIn standIn;
	Recorder recorder;
	ManagerStateClient client;
	client.registerStateChangedHandler(&recorder);
	client.connect("127.0.0.1", standIn.port());
	Compressor compressor;
	ASSERT_TRUE(standIn.send(chunk(" ")));
	// The size line here has a leading space, upper-case digits, an extension and a trailing
	// space, all of which the client has to accept.
	ASSERT_TRUE(standIn.send(chunk(compressor.message("{\"ManagerStateVersion\":1,\"A\":1,\"B\":{\"x\":1}}"), " %zX;ext=1 \r\n")));
	ASSERT_TRUE(recorder.waitFor([&] { return recorder.states.size() == 1; }));
	EXPECT_EQ(parse("{\"ManagerStateVersion\":1,\"A\":1,\"B\":{\"x\":1}}"), recorder.states[0]);

	// In standard chunked coding a zero size ends the body; here the stream has to go on.
	ASSERT_TRUE(standIn.send(chunk("")));                                        // size 0: nothing
	ASSERT_TRUE(standIn.send(chunk(compressor.message("{}"))));                    // empty
	ASSERT_TRUE(standIn.send(chunk(compressor.message("{\"C\":1}"))));             // no version
	// Version 0 counts like a missing version: C is absent from the state expected below.
	ASSERT_TRUE(standIn.send(chunk(compressor.message("{\"ManagerStateVersion\":0,\"C\":2}"))));
	ASSERT_TRUE(standIn.send(chunk(compressor.message("{\"ManagerStateVersion\":2,\"B\":2}"))));
	ASSERT_TRUE(recorder.waitFor([&] { return recorder.states.size() == 2; }));
	// Members merge at the top level: A survives from the first message, while B changes from an
	// object to 2.
	EXPECT_EQ(parse("{\"ManagerStateVersion\":2,\"A\":1,\"B\":2}"), recorder.states[1]);
	EXPECT_EQ(recorder.states[1], client.state());

	// disconnect() while the client waits for the next chunk: a graceful end.
	EXPECT_TRUE(client.disconnect());
	// Locked only after disconnect(), because onConnectionClosed takes the same mutex. There is no
	// wait for "closed", so it has to be reported by the time disconnect() returns.
	std::lock_guard<std::mutex> lock(recorder.mutex);
	EXPECT_EQ((std::vector<std::string>{"established", "state", "state", "closed"}), recorder.events);
	EXPECT_EQ(1, standIn.connections());
}

TEST_F(ManagerStateClientTest, CorruptDataEndsTheStreamAsInterruptedAndAnotherEncodingIsNoConnection)
{
	{
		StandIn standIn;
		Recorder recorder;
		ManagerStateClient client;
		client.registerStateChangedHandler(&recorder);
		client.registerStateChangedHandler(&recorder);
		client.connect("127.0.0.1", standIn.port());
		// The framing is valid, so the failure comes from decompressing.
		ASSERT_TRUE(standIn.send(chunk("not compressed at all")));
		// Two registrations times two events make four.
		ASSERT_TRUE(recorder.waitFor([&] { return recorder.events.size() == 4; }));
		std::lock_guard<std::mutex> lock(recorder.mutex);
		// Registered twice: told twice.
		EXPECT_EQ((std::vector<std::string>{"established", "established", "interrupted", "interrupted"}), recorder.events);
	}
	{
		StandIn standIn("deflate");
		Recorder recorder;
		ManagerStateClient client;
		client.registerStateChangedHandler(&recorder);
		client.connect("127.0.0.1", standIn.port());
		// Five attempts on the first port, 100 ms apart.
		ASSERT_TRUE(recorder.waitFor([&] { return standIn.connections() >= 3; }));
		client.disconnect();
		std::lock_guard<std::mutex> lock(recorder.mutex);
		EXPECT_TRUE(recorder.events.empty());
	}
}

TEST_F(ManagerStateClientTest, TheServerClosingTheStreamIsAnInterruption)
{
	StandIn standIn;
	Recorder recorder;
	ManagerStateClient client;
	client.registerStateChangedHandler(&recorder);
	client.connect("127.0.0.1", standIn.port());
	Compressor compressor;
	const std::string message = compressor.message("{\"ManagerStateVersion\":5,\"A\":true}");
	// The chunk cut short by the server.
	ASSERT_TRUE(standIn.send(chunk(message).substr(0, 5)));
	standIn.closeClient();
	ASSERT_TRUE(recorder.waitFor([&] { return recorder.events.size() == 2; }));
	std::lock_guard<std::mutex> lock(recorder.mutex);
	EXPECT_EQ((std::vector<std::string>{"established", "interrupted"}), recorder.events);
	EXPECT_EQ(standIn.port(), client.currentPort());
}

} // namespace
