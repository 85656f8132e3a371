/*
 * Runs the request handler on a thread of its own against a fake request and response, with no
 * network in between. Stream joins the two sides: the handler writes into a recorded response,
 * while the test waits for whole pieces and decodes them. Closing a Stream, or leaving its scope,
 * acts as a client that went away and waits for the handler to finish. The fixture swaps in a
 * counting power backend and clears the captured log, but values in the ManagerState store carry
 * over between tests.
 */
#include "../../Logging/Logging/LoggingTestSupport.h"
#include "../Network/FakeHTTPExchange.h"

#include "Vornex/Platform/PowerManagement.h"
#include "Vornex/Tindral/Core/SleepPreventer.h"
#include "Vornex/Tindral/Core/SleepPreventerImpl.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/ManagerStateRequestHandler.h"
#include "Vornex/Tindral/Network/ManagerStateSessions.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using QuillonTest::FakeRequest;
using QuillonTest::StreamDecoder;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::ManagerStateRequestHandler;
using Vornex::Tindral::Network::ManagerStateSessions;

namespace PowerManagement = Vornex::Platform::PowerManagement;

namespace {

class CountingBackend: public PowerManagement::Backend
	/// Stands in for logind.
{
public:
	int createAssertion(const std::string&, int, const std::string&, PowerManagement::AssertionID& id) override
	{
		// Counts before assigning, so ids start at 1 and 0 is never handed out.
		id = static_cast<PowerManagement::AssertionID>(++created);
		return PowerManagement::RESULT_SUCCESS;
	}

	int releaseAssertion(PowerManagement::AssertionID) override
	{
		++released;
		return PowerManagement::RESULT_SUCCESS;
	}

	std::string lastError() const override
	{
		return std::string();
	}

	// Atomic, because handlers run on other threads while the test reads the counts.
	std::atomic<int> created{0};
	std::atomic<int> released{0};
};

// The cast to a reference throws when the installed instance has another type, so a wrong set-up
// cannot pass for a count of zero.
int usageCounter()
{
	return dynamic_cast<Vornex::Tindral::Core::SleepPreventerImpl&>(*Vornex::Tindral::Core::SleepPreventer::instance())
		.usageCounter();
}

Json::Value parse(const std::string& text)
{
	Json::Value value;
	Json::Reader reader;
	if (!reader.parse(text, value) || !value.isObject())
		throw std::runtime_error("not a JSON object: " + text);
	return value;
}

class Stream
	/// One "/managerState" request run on its own thread.
{
public:
	// The default interval of a minute keeps keep-alives out of tests that do not look for them.
	// The client address decides whether the stream counts as loopback or remote.
	Stream(const std::string& uri, const std::string& client, long keepAliveMilliseconds = 60000):
		_request(new FakeRequest(uri, "", client)),
		_handler(new ManagerStateRequestHandler(keepAliveMilliseconds))
	{
		// Started in the constructor body, when all members are ready, because the handler uses
		// them at once.
		_thread = std::thread([this] {
			_handler->handleRequest(*_request, _request->fakeResponse(), true);
			// Tells close that the handler has returned and needs no more waking.
			_done = true;
		});
	}

	~Stream()
	{
		// A thread that is still joinable when destroyed ends the process, so the destructor
		// always goes through close.
		close();
	}

	// The count runs from the start of the stream and must not be lower than the number of pieces
	// already decoded, or the end found would lie before _fed.
	const std::vector<StreamDecoder::Piece>& waitForPieces(std::size_t count)
		/// The pieces so far, once at least count have arrived (or 5 s passed).
	{
		std::size_t complete = 0;
		// The check also stores where the last wanted piece ends, since the recorded text may go
		// on with half a piece.
		_request->fakeResponse().streamed().waitFor([&](const std::string& text) {
			complete = completeLength(text, count);
			return complete != std::string::npos;
		});
		// After a timeout, whatever whole pieces did arrive are still decoded and returned.
		if (complete == std::string::npos)
			complete = completeLength(_request->fakeResponse().streamed().text(), 0);
		std::string text = _request->fakeResponse().streamed().text();
		// Feeds only the new part: with 40 bytes fed and whole pieces up to 100, the decoder gets
		// the 60 bytes from 40 on. Feeding a byte twice would break the compressed stream.
		std::vector<StreamDecoder::Piece> pieces = _decoder.feed(text.substr(_fed, complete - _fed));
		_fed = complete;
		_pieces.insert(_pieces.end(), pieces.begin(), pieces.end());
		return _pieces;
	}

	Json::Value nextUpdate()
		/// The next update after those already returned, skipping keep-alives.
	{
		for (;;)
		{
			// Uses up the pieces already decoded before waiting for another.
			while (_next < _pieces.size())
			{
				const StreamDecoder::Piece& piece = _pieces[_next++];
				if (!piece.keepAlive)
					return parse(piece.text);
			}
			std::size_t have = _pieces.size();
			// An unchanged number of pieces means that the wait timed out, so this throws and does
			// not loop for ever.
			if (waitForPieces(have + 1).size() == have)
				throw std::runtime_error("no further piece");
		}
	}

	void close()
		/// Makes the client go away and waits for the handler to end.
	{
		// Makes a second call harmless, as when a test closes the stream and the destructor
		// follows.
		if (!_thread.joinable())
			return;
		_request->fakeResponse().streamed().fail();
		// The handler notices at its next write; wake it until it has.
		while (!_done)
		{
			// Each change gives the handler something to write, and that write fails. Without it
			// the handler could sleep for the whole keep-alive interval, a minute by default.
			ManagerState::instance().setValue("test.wake", Json::Value(), false);
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		_thread.join();
	}

	const std::string& head() const
	{
		return _request->fakeResponse().head();
	}

private:
	static std::size_t completeLength(const std::string& text, std::size_t count)
		/// The length of the first count complete pieces (all when count is
		/// 0), or npos when there are fewer.
	{
		std::size_t pieces = 0;
		std::size_t pos = 0;
		for (;;)
		{
			// With a count of 0 this never applies and the scan runs to the end of the text.
			if (count != 0 && pieces >= count)
				return pos;
			std::size_t eol = text.find("\r\n", pos);
			if (eol == std::string::npos)
				break;
			// The length is hexadecimal and excludes both line breaks. For "3\r\nabc\r\n" the line
			// ends at 1, the length is 3 and the next piece starts at 1 + 2 + 3 + 2 = 8.
			std::size_t length = std::stoul(text.substr(pos, eol - pos), nullptr, 16);
			// The piece has not fully arrived, so the position stays at the end of the last whole
			// one.
			if (text.size() < eol + 2 + length + 2)
				break;
			pos = eol + 2 + length + 2;
			++pieces;
		}
		return count == 0 ? pos : std::string::npos;
	}

	std::unique_ptr<FakeRequest> _request;
	std::unique_ptr<ManagerStateRequestHandler> _handler;
	std::atomic<bool> _done{false};
	std::thread _thread;
	StreamDecoder _decoder;
	// How much of the recorded text the decoder has had, always at the end of a piece.
	std::size_t _fed = 0;
	std::vector<StreamDecoder::Piece> _pieces;
	// Index of the first piece that nextUpdate has not looked at yet.
	std::size_t _next = 0;
};

class ManagerStateRequestHandlerTest: public ::testing::Test
{
protected:
	void SetUp() override
	{
		backend = std::make_shared<CountingBackend>();
		// Keeps the backend that was in place, so that TearDown can put it back.
		previous = PowerManagement::setBackend(backend);
		// The sink is shared by all tests, and older messages could satisfy a search for the same
		// text.
		LoggingTest::CaptureSink::instance().clear();
	}

	void TearDown() override
	{
		PowerManagement::setBackend(previous);
	}

	std::shared_ptr<CountingBackend> backend;
	std::shared_ptr<PowerManagement::Backend> previous;
};

// Compares the whole message, so a text that is only part of one does not count.
bool logged(const std::string& text)
{
	for (const LoggingTest::Record& record: LoggingTest::CaptureSink::instance().take())
	{
		if (record.message.text() == text)
			return true;
	}
	return false;
}

} // namespace

TEST(ManagerStateRequestHandlerFactoryTest, ClaimsThePathPrefix)
{
	ManagerState::RequestHandlerFactory factory;
	// The match is on the start of the URI: a query or further characters after the name do not
	// matter.
	for (const char* uri: {"/managerState", "/managerState?userName=a", "/managerStateX"})
	{
		FakeRequest request(uri);
		std::unique_ptr<Poco::Net::HTTPRequestHandler> handler(factory.createRequestHandler(request));
		ASSERT_NE(nullptr, handler.get()) << uri;
		EXPECT_TRUE(dynamic_cast<ManagerStateRequestHandler&>(*handler).requiresSecureConnection(request));
	}
	// The comparison respects case, and the name must stand at the very beginning.
	for (const char* uri: {"/", "/json-1.0", "/managerstate", "/x/managerState"})
	{
		FakeRequest request(uri);
		// The smart pointer frees the handler if one is returned against expectation.
		EXPECT_EQ(nullptr, std::unique_ptr<Poco::Net::HTTPRequestHandler>(factory.createRequestHandler(request)).get()) << uri;
	}
}

TEST_F(ManagerStateRequestHandlerTest, LoopbackStreamSeesEverythingAndFollowsChanges)
{
	ManagerState& store = ManagerState::instance();
	store.setValue("test.shared", "one", false);
	store.setValue("codecMissing", true, true);
	store.setValue("ConversionState", "old", false);

	Stream stream("/managerState", "127.0.0.1:40000");
	Json::Value first = stream.nextUpdate();
	EXPECT_EQ("one", first["test.shared"].asString());
	EXPECT_TRUE(first["codecMissing"].asBool());
	EXPECT_FALSE(first.isMember("ConversionState")); // loopback clients read the split keys
	EXPECT_TRUE(first[ManagerState::VERSION_KEY].isInt64());
	EXPECT_NE(std::string::npos, stream.head().find(" 200 OK\r\n"));
	EXPECT_NE(std::string::npos, stream.head().find("Content-Type: text/plain\r\n"));
	EXPECT_NE(std::string::npos, stream.head().find("Content-Encoding: gzip\r\n"));
	// The stream has no known end, so no length can be announced.
	EXPECT_EQ(std::string::npos, stream.head().find("Content-Length"));

	ManagerState::Version version = store.setValue("test.shared", "two", false);
	Json::Value next = stream.nextUpdate();
	EXPECT_EQ("two", next["test.shared"].asString());
	EXPECT_GE(next[ManagerState::VERSION_KEY].asInt64(), version);
	EXPECT_FALSE(next.isMember("codecMissing")); // only what changed

	// Loopback streams are not sessions and keep nobody awake.
	EXPECT_EQ(0, usageCounter());
	// Closed before the log is searched, because the message looked for is written when the
	// handler ends.
	stream.close();
	EXPECT_TRUE(logged("Local Request Done"));
}

TEST_F(ManagerStateRequestHandlerTest, KeepAliveAfterTheInterval)
{
	ManagerState::instance().setValue("test.keepAlive", 1, false);
	// With an interval of 30 ms and no changes, two keep-alives follow the first update quickly.
	Stream stream("/managerState", "127.0.0.1:40001", 30);
	const std::vector<StreamDecoder::Piece>& pieces = stream.waitForPieces(3);
	// Stops the test here if pieces are missing, as the lines below index into the list.
	ASSERT_GE(pieces.size(), 3u);
	EXPECT_FALSE(pieces[0].keepAlive);
	EXPECT_TRUE(pieces[1].keepAlive);
	EXPECT_TRUE(pieces[2].keepAlive);
}

TEST_F(ManagerStateRequestHandlerTest, RemoteStreamIsASessionAndSeesNoLocalOnlyEntries)
{
	ManagerState& store = ManagerState::instance();
	store.setValue("test.shared", "one", false);
	store.setValue("test.private", "secret", true);
	store.setValue("ConversionState", "old", false);

	// Declared outside the block, because the log is checked after both streams have ended.
	int firstId = 0;
	{
		// Version 199 is the last below the limit: this client still gets "ConversionState", while
		// the one with 200.0 does not. The device name arrives decoded, with a space.
		Stream old("/managerState?deviceName=Old%20Pad&version=199", "192.0.2.7:40000");
		Json::Value first = old.nextUpdate();
		EXPECT_EQ("one", first["test.shared"].asString());
		EXPECT_FALSE(first.isMember("test.private"));
		EXPECT_FALSE(first.isMember("ManagerStateSessions"));
		EXPECT_EQ("old", first["ConversionState"].asString());
		// Each remote stream adds one to the count.
		EXPECT_EQ(1, usageCounter());

		Stream current("/managerState?userName=anna&deviceName=Phone&version=200.0", "192.0.2.8:40000");
		EXPECT_FALSE(current.nextUpdate().isMember("ConversionState"));
		EXPECT_EQ(2, usageCounter());

		ManagerStateSessions::Sessions sessions = store.sessions().sessions();
		ASSERT_EQ(2u, sessions->size());
		// Ids go on counting through the process, so the test reads the first one instead of
		// assuming a value; the second session gets the next number.
		firstId = sessions->begin()->first;
		EXPECT_EQ(ManagerStateSessions::Session("", "Old Pad", "192.0.2.7"), sessions->at(firstId));
		EXPECT_EQ(ManagerStateSessions::Session("anna", "Phone", "192.0.2.8"), sessions->at(firstId + 1));

		// Changes of local-only entries never reach remote streams.
		store.setValue("test.private", "changed", true);
		// Follows the private change on purpose: the next update must show this entry and no trace
		// of the other.
		store.setValue("test.shared", "two", false);
		Json::Value next = old.nextUpdate();
		EXPECT_EQ("two", next["test.shared"].asString());
		EXPECT_FALSE(next.isMember("test.private"));
		EXPECT_FALSE(next.isMember("ManagerStateSessions"));
	}
	// Leaving the block closed both streams and joined their threads, so their sessions must be
	// gone by now.
	EXPECT_TRUE(store.sessions().sessions()->empty());
	EXPECT_EQ(0, usageCounter());
	// Two streams shared one assertion: it is created when the count rises from 0 to 1, kept at 2
	// and released when it is back at 0.
	EXPECT_EQ(1, backend->created);
	EXPECT_EQ(1, backend->released);
	// The log is fetched once and searched several times, so the lines below all look at the same
	// records.
	std::vector<LoggingTest::Record> records = LoggingTest::CaptureSink::instance().take();
	auto has = [&](const std::string& text) {
		for (const LoggingTest::Record& record: records)
		{
			if (record.message.text() == text)
				return true;
		}
		return false;
	};
	// The first client sent no user name: its session holds an empty one, while the log names the
	// user "master".
	EXPECT_TRUE(has("Session " + std::to_string(firstId) + " Begin - User: master, Device: Old Pad, Address: 192.0.2.7"));
	EXPECT_TRUE(has("Session " + std::to_string(firstId + 1) + " Begin - User: anna, Device: Phone, Address: 192.0.2.8"));
	EXPECT_TRUE(has("Session " + std::to_string(firstId) + " End"));
	EXPECT_TRUE(has("Session " + std::to_string(firstId + 1) + " End"));
	EXPECT_TRUE(has("Client disconnected."));
}
