// The HLS side of live sessions against a stub session registry: the
// claimed paths, playlists, segments streamed in chunks (plain and
// encrypted), the failure answers, keep-session and the cellular switches.
#include "../Core/Network/FakeHTTPExchange.h"

#include "QuillonTest/LogCapture.h"

#include "Vornex/Tindral/Network/HTTPServer.h"
#include "Vornex/Tindral/Transcoding/PlaylistUtil.h"
#include "Vornex/Tindral/Transcoding/TranscodingManager.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"
#include "Vornex/Tindral/Transcoding/TranscodingRequestHandler.h"

#include <Poco/Crypto/CryptoStream.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

using QuillonTest::FakeRequest;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Network::HTTPServer;
using namespace Vornex::Tindral::Transcoding;

namespace {

// Sends HTTP requests over plain sockets to the transcoding handler, which runs in a real server
// on loopback with a stub in place of the session registry. A test puts segments and failures into
// the stub, then feeds or cancels a segment while a server worker is reading it, and judges the
// raw bytes that arrive, chunk framing and closed connections included. Test thread and workers
// share the stub, so its flags are atomic and its segment map is locked. The factory tests need no
// server, and one check calls the handler directly to pose as a distant client.
const std::string ID = "session4-0f2c1a7e-3b5d-4c6e-9f80-112233445566";

class StubManager: public TranscodingManager
	/// One known session, ID, with a regular topology; segments are put in
	/// by the test under "playlist/index".
{
public:
	// Builds one muxer with one playlist, which the tests address as "mx0-pl0". The main playlist
	// is also registered with a description, and the tests ask for the overall playlist as
	// "master".
	StubManager()
	{
		AutoPtr<LiveTopology> regular(new LiveTopology(LiveTopology::REGULAR, 5.0, 12.5, ""));
		AutoPtr<LiveTopology::LiveMuxer> muxer(new LiveTopology::LiveMuxer("ts"));
		muxer->branches.push_back(new Topology::Branch(new SimpleProfile("avc1.4d001f", 1500000, false)));
		regular->addMuxer(muxer);
		AutoPtr<LiveTopology::Playlist> playlist(new LiveTopology::MainPlaylist);
		muxer->addPlaylist(playlist);
		regular->addMainPlaylistDescription(new LiveTopology::MainPlaylistDescription(
			playlist.cast<LiveTopology::MainPlaylist>(), nullptr, nullptr, nullptr));
		topologies.push_back(regular);
	}

	Response initLiveTranscoding(const InitRequest&, const Vornex::Tindral::Model::MediaInfo::Ptr&) override { return Response(); }
	String closeLiveTranscoding(const String&, const String&) override { return String(); }
	void prepareSegment(const String&, double, const String&) override {}
	// Bound to ID, so a raised flag does not make an unknown session look like a failed one.
	bool hasError(const String& id) override { return id == ID && error; }
	AutoPtr<EncryptionState> getEncryptionState(const String& id) override
	{
		// Null until a test sets encryption, and null for other ids: segments are then sent plain.
		return id == ID ? encryption : AutoPtr<EncryptionState>();
	}
	TopologyList getTopologies(const String& id) override
	{
		// Thrown before the id is looked at, on the worker's side of the call, to stand for any
		// exception that comes up before an answer has begun.
		if (throwOnTopologies)
			throw std::runtime_error("registry broken");
		return id == ID ? topologies : TopologyList();
	}
	AutoPtr<LiveTopology> getTopology(const String&, const String&) override { return AutoPtr<LiveTopology>(); }
	Segment::Ptr getSegment(const String& id, const String& playlist, int index) override
	{
		// Workers look up segments while the test thread may be adding one.
		std::lock_guard<std::mutex> lock(_mutex);
		auto found = segments.find(playlist + "/" + std::to_string(index));
		// Null for an unknown id as well as for a missing segment. Index 2 of "mx0-pl0" is found
		// under "mx0-pl0/2".
		return id == ID && found != segments.end() ? found->second : Segment::Ptr();
	}
	int getSegmentLength(const String&, const String&) override { return 5; }
	Vornex::Tindral::Model::MediaInfo::Ptr getMediaInfo(const String&) override { return nullptr; }
	// The same 210 that playlistText passes to writePlaylist. If the two differed, the expected
	// and the served playlist could differ with them.
	double getClientVersion(const String& id) override { return id == ID ? 210 : 0; }
	bool keepSessionOpen(String id) override
	{
		// Unknown ids are recorded too, so a test can see that the question reached the manager.
		kept.push_back(id);
		return id == ID;
	}
	void preventSleep(const String& id) override { sleepPrevented.push_back(id); }
	void closeAllSessions() override {}
	// Raised and lowered once per request, whatever its id: 1 while a segment is being sent, back
	// to 0 when the worker is done, also after a broken connection.
	void beginRequest(const String&) override { ++inUse; }
	void endRequest(const String&) override { --inUse; }

	Segment::Ptr addSegment(const std::string& playlist, int index)
	{
		Segment::Ptr segment(new Segment(index, playlist, 0));
		std::lock_guard<std::mutex> lock(_mutex);
		// Replaces a segment already stored under this key, which the tests that loop over one
		// index rely on to start each round fresh. Map and caller share the object, so data the
		// test adds later reaches the worker that is reading it.
		segments[playlist + "/" + std::to_string(index)] = segment;
		return segment;
	}

	// This list, encryption and the two vectors have no lock: set them before a request goes out
	// and read them after its answer has come.
	TopologyList topologies;
	AutoPtr<EncryptionState> encryption;
	std::atomic<bool> error{false};
	std::atomic<bool> throwOnTopologies{false};
	std::atomic<int> inUse{0};
	std::vector<String> kept;
	std::vector<String> sleepPrevented;

private:
	std::mutex _mutex;
	std::map<std::string, Segment::Ptr> segments;
};

Segment::Data bytes(const std::string& text)
{
	return Segment::Data(text.begin(), text.end());
}

struct Answer
{
	std::string head;
	std::string body; /// the body as received, chunk framing included
	// Set when the connection ended before the awaited text came. A receive timeout counts as an
	// end too.
	bool closed = false;

	// The line end is part of the search, so "Content-Length: 0" matches the whole value and not
	// the beginning of a longer one. This works for the last header because get() keeps its line
	// end in head.
	bool has(const std::string& header) const { return head.find(header + "\r\n") != std::string::npos; }
};

class LiveRequestHandlerTest: public ::testing::Test
	/// The handler behind a real server on loopback.
{
protected:
	LiveRequestHandlerTest()
	{
		// Process-wide, hence put back in the destructor. The short wait lets a worker look for a
		// vanished client soon.
		Segment::setReaderWaitMilliseconds(150);
		// Port 0 lets the system choose a free port. connect() asks the socket which one it was.
		socket.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true, false);
		socket.listen(16);
		Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
		params->setKeepAliveTimeout(Poco::Timespan(2, 0));
		server.reset(new HTTPServer(Poco::SharedPtr<Vornex::Tindral::Network::HTTPRequestHandlerFactory>(
			new TranscodingRequestHandler::Factory(manager)), HTTPServer::ErrorCallback(), pool, socket, params));
		server->start();
	}

	// The order matters: the server stops and goes first, then joinAll waits for the workers,
	// which use the manager by reference. Only after that are the members destroyed.
	~LiveRequestHandlerTest() override
	{
		server->stopAll(true);
		server.reset();
		pool.joinAll();
		Segment::setReaderWaitMilliseconds(Segment::DEFAULT_READER_WAIT_MILLISECONDS);
	}

	Poco::Net::StreamSocket connect()
	{
		Poco::Net::StreamSocket client;
		client.connect(Poco::Net::SocketAddress("127.0.0.1", socket.address().port()), Poco::Timespan(5, 0));
		// Keeps a test from hanging when the server sends nothing: after 5 s receiveBytes throws.
		client.setReceiveTimeout(Poco::Timespan(5, 0));
		return client;
	}

	// Each extra header must bring its own line end, as the blank line that ends the head follows
	// directly. Without extra headers the request has no User-Agent.
	static void sendRequest(Poco::Net::StreamSocket& client, const std::string& target, const std::string& headers = "")
	{
		const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
		client.sendBytes(request.data(), static_cast<int>(request.size()));
	}

	// The buffer is kept between calls: bytes that came after the marker stay in it, and a marker
	// already there returns at once without reading. closed is only ever set to true, so the
	// caller initialises it.
	static std::string receiveUntil(Poco::Net::StreamSocket& client, std::string& buffer, const std::string& marker, bool& closed)
		/// Reads until marker shows up in buffer or the peer closes.
	{
		char chunk[4096];
		// Searches the whole buffer each time, so a marker split over two reads is found.
		while (buffer.find(marker) == std::string::npos)
		{
			int n = 0;
			try
			{
				n = client.receiveBytes(chunk, sizeof(chunk));
			}
			catch (Poco::Exception&)
			{
				// A timeout or a reset is treated like a closed connection, so tests of dropped
				// answers need no exception handling.
				n = 0;
			}
			if (n <= 0)
			{
				closed = true;
				break;
			}
			buffer.append(chunk, static_cast<std::size_t>(n));
		}
		return buffer;
	}

	Answer get(const std::string& target, const std::string& headers = "", const std::string& bodyEnd = "0\r\n\r\n")
		/// One request; the body is read up to bodyEnd or until the server closes.
	{
		// Every call opens its own connection, so nothing left over from an earlier answer can get
		// into this one.
		Poco::Net::StreamSocket client = connect();
		sendRequest(client, target, headers);
		std::string buffer;
		Answer answer;
		receiveUntil(client, buffer, "\r\n\r\n", answer.closed);
		const std::size_t headEnd = buffer.find("\r\n\r\n");
		// The server closed before a full head arrived: head stays empty and the caller's status
		// check fails.
		if (headEnd == std::string::npos)
			return answer;
		answer.head = buffer.substr(0, headEnd + 2);
		// Skips the four bytes of the blank line. What follows is the part of the body that came
		// along with the head.
		std::string rest = buffer.substr(headEnd + 4);
		const std::size_t length = answer.head.find("Content-Length: ");
		if (length != std::string::npos)
		{
			// 16 is the length of "Content-Length: ", and stoul stops at the line end. With a size
			// of 0 the loop below does not run.
			const std::size_t size = std::stoul(answer.head.substr(length + 16));
			char chunk[4096];
			while (rest.size() < size)
			{
				const int n = client.receiveBytes(chunk, sizeof(chunk));
				if (n <= 0)
					break;
				rest.append(chunk, static_cast<std::size_t>(n));
			}
		}
		else
		{
			// No length given means a chunked body, which by default is read up to its closing
			// chunk. Its framing stays in the result for dechunk.
			receiveUntil(client, rest, bodyEnd, answer.closed);
		}
		answer.body = rest;
		return answer;
	}

	// Declared first and so destroyed last: pool, socket and server go before the manager their
	// workers use.
	StubManager manager;
	Poco::ThreadPool pool{"LiveRequestHandlerTest", 1, 8, 60};
	Poco::Net::ServerSocket socket;
	std::unique_ptr<HTTPServer> server;
};

std::string dechunk(const std::string& body)
	/// The payload of a complete chunked body; throws on bad framing.
{
	std::string out;
	std::size_t at = 0;
	for (;;)
	{
		// Walks from size line to size line. In "6\r\nfirst-\r\n7\r\n..." the first line ends at
		// 1, six bytes are taken from 3, and the next size line starts at 1 + 2 + 6 + 2 = 11.
		const std::size_t eol = body.find("\r\n", at);
		if (eol == std::string::npos)
			throw std::runtime_error("chunk size line missing");
		// Chunk sizes are hexadecimal. Text that is no number makes stoul throw, which fails the
		// test as well.
		const std::size_t length = std::stoul(body.substr(at, eol - at), nullptr, 16);
		// Only the zero chunk ends the loop normally. A body cut off earlier runs out of size
		// lines and throws.
		if (length == 0)
			return out;
		out += body.substr(eol + 2, length);
		at = eol + 2 + length + 2;
	}
}

// The expected text comes from PlaylistUtil itself, so the comparison shows that the handler
// passes on the name, user agent and version correctly. It does not judge the wording of a
// playlist.
std::string playlistText(StubManager& manager, const String& name, const String& userAgent)
{
	PlaylistUtil util(ID, manager.topologies, manager.encryption);
	std::ostringstream out;
	util.writePlaylist(name, out, userAgent, 210);
	return out.str();
}

} // namespace

TEST(LiveRequestHandlerFactoryTest, ClaimsTheLivePathsAndTheSwitchesOnly)
{
	// claims() is given nothing but the target, so "S" need not be a known session: a claimed path
	// may still be answered with 404. The switches accept further path and query behind them,
	// while the live prefixes need something to follow.
	const struct
	{
		const char* target;
		bool claimed;
	} cases[] = {
		{"/live-transcoding/playlist/S/master.m3u8", true},
		{"/live-transcoding/segment/S/mx0-pl0/segment3.ts", true},
		{"/live-transcoding/keep/S", true},
		{"/disableCellularStream", true},
		{"/disableCellularStream/x?y", true},
		{"/enableCellularStream", true},
		{"/live-transcoding/playlist/", false}, // the prefix alone
		{"/live-transcoding/other/S", false},
		{"/enableCellular", false},
		{"/itemDirectStream?mappedId=x", false},
		{"/", false},
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.claimed, TranscodingRequestHandler::Factory::claims(c.target)) << c.target;
}

TEST(LiveRequestHandlerFactoryTest, MediaTypesByExtension)
{
	// Upper case is accepted, and an extension without an entry falls back to the general binary
	// type, "mp3" and the empty one included.
	const struct
	{
		const char* extension;
		const char* type;
	} cases[] = {
		{"m3u8", "application/x-mpegURL"}, {"M3U8", "application/x-mpegURL"}, {"ts", "video/MP2T"},
		{"aac", "audio/x-aac"}, {"ac3", "audio/ac3"}, {"vtt", "text/vtt"}, {"mp4", "video/mp4"},
		{"mkv", "video/x-matroska"}, {"mp3", "application/octet-stream"}, {"", "application/octet-stream"},
		{"txt", "application/octet-stream"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.type, TranscodingRequestHandler::contentTypeFromExtension(c.extension)) << c.extension;
}

TEST_F(LiveRequestHandlerTest, PlaylistsAreAlwaysGzippedAndWrittenPerRequest)
{
	// No Accept-Encoding and no User-Agent at all: still gzip, the user agent reads as empty.
	Answer master = get("/live-transcoding/playlist/" + ID + "/master.m3u8");
	ASSERT_EQ(0u, master.head.find("HTTP/1.1 200 OK")) << master.head;
	EXPECT_TRUE(master.has("Content-Encoding: gzip"));
	EXPECT_TRUE(master.has("Access-Control-Allow-Origin: *"));
	EXPECT_TRUE(master.has("Content-Type: application/x-mpegURL"));
	const std::string text = QuillonTest::gunzip(master.body);
	EXPECT_EQ(playlistText(manager, "master", ""), text);
	// Position 0 means the text begins with this tag, as a playlist has to.
	EXPECT_EQ(0u, text.find("#EXTM3U\n"));

	Answer media = get("/live-transcoding/playlist/" + ID + "/mx0-pl0.m3u8", "User-Agent: AppleCoreMedia\r\n");
	EXPECT_EQ(playlistText(manager, "mx0-pl0", "AppleCoreMedia"), QuillonTest::gunzip(media.body));
	// The end tag tells a player that the list is complete and need not be loaded again, although
	// the segments are still being produced.
	EXPECT_NE(std::string::npos, QuillonTest::gunzip(media.body).find("#EXT-X-ENDLIST"));

	// Another extension changes the media type only.
	Answer txt = get("/live-transcoding/playlist/" + ID + "/mx0-pl0.txt");
	EXPECT_TRUE(txt.has("Content-Type: application/octet-stream"));
	EXPECT_EQ(playlistText(manager, "mx0-pl0", ""), QuillonTest::gunzip(txt.body));
}

TEST_F(LiveRequestHandlerTest, UnknownSessionsAndUnusableSegmentPathsGet404)
{
	// Drops the lines logged by earlier tests, so that the check at the end sees those of this
	// one.
	QuillonTest::LogCapture::instance().take();
	const std::string unknown = "session9-aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
	for (const std::string& target : {"/live-transcoding/playlist/" + unknown + "/master.m3u8",
			 "/live-transcoding/playlist/" + ID + "/mx9-pl9.m3u8",          // no such rendition
			 "/live-transcoding/playlist/" + ID + "/segment0.ts",           // not a playlist
			 "/live-transcoding/playlist/" + ID + "/",
			 "/live-transcoding/keep/" + unknown,
			 "/live-transcoding/segment/" + unknown + "/mx0-pl0/segment0.ts",
			 "/live-transcoding/segment/" + ID + "/mx0-pl0/segment5.ts", // no such segment
			 "/live-transcoding/segment/" + ID + "/segment0.ts",           // too few parts
			 "/live-transcoding/segment/" + ID + "/mx0-pl0/clip.ts"})      // no index
	{
		Answer answer = get(target);
		EXPECT_EQ(0u, answer.head.find("HTTP/1.1 404 Not Found")) << target << "\n" << answer.head;
		// An explicit length of zero tells the client that the answer is over even though the
		// connection may stay open.
		EXPECT_TRUE(answer.has("Content-Length: 0")) << target;
	}
	// Ids are capabilities: none reaches the log whole.
	for (const auto& line : QuillonTest::LogCapture::instance().take())
	{
		EXPECT_EQ(std::string::npos, line.text.find(unknown)) << line.text;
		EXPECT_EQ(std::string::npos, line.text.find(ID)) << line.text;
	}
}

TEST_F(LiveRequestHandlerTest, ASegmentIsStreamedPieceByPieceAsItIsProduced)
{
	// Has to be registered before the request goes out, or the answer would be 404.
	Segment::Ptr segment = manager.addSegment("mx0-pl0", 2);
	Poco::Net::StreamSocket client = connect();
	sendRequest(client, "/live-transcoding/segment/" + ID + "/mx0-pl0/segment2.ts", "User-Agent: Apple TV/7.0\r\n");
	std::string buffer;
	bool closed = false;
	const std::string pieces[] = {"first-", "second-", "third"};
	for (int i = 0; i < 3; ++i)
	{
		// The last piece carries the final flag, which lets the worker send the closing chunk. If
		// the handler held pieces back until the segment was complete, the read below would time
		// out on the first one and set closed.
		segment->addData(bytes(pieces[i]), i == 2);
		// Each piece reaches the client before the next one exists.
		receiveUntil(client, buffer, i == 2 ? "0\r\n\r\n" : pieces[i] + "\r\n", closed);
		ASSERT_FALSE(closed);
		// The session is in use, not idle, while its segment is sent.
		if (i < 2)
		{
			// Not checked after the last piece: once the closing chunk is out, the worker may or
			// may not have ended the request yet.
			EXPECT_EQ(1, manager.inUse.load());
		}
	}
	const std::size_t headEnd = buffer.find("\r\n\r\n");
	const std::string head = buffer.substr(0, headEnd + 2);
	EXPECT_EQ(0u, head.find("HTTP/1.1 200 OK"));
	EXPECT_NE(std::string::npos, head.find("Transfer-Encoding: chunked\r\n"));
	EXPECT_NE(std::string::npos, head.find("Access-Control-Allow-Origin: *\r\n"));
	EXPECT_NE(std::string::npos, head.find("Content-Type: video/MP2T\r\n"));
	EXPECT_EQ("first-second-third", dechunk(buffer.substr(headEnd + 4)));
	// One call for the whole segment, not one for each of its three pieces.
	ASSERT_EQ(1u, manager.sleepPrevented.size());
	EXPECT_EQ(ID, manager.sleepPrevented[0]);
}

TEST_F(LiveRequestHandlerTest, AnEncryptedSegmentIsTheAesEncryptionOfTheWholeSegment)
{
	// The same object supplies the cipher for the handler and for the expected text below, so both
	// use the same key material and the results can be compared byte by byte.
	manager.encryption = new EncryptionState;
	Segment::Ptr segment = manager.addSegment("mx0-pl0", 0);
	const std::string plain(20000, 'x');
	// Runs in its own thread because get() blocks until the closing chunk has arrived.
	std::thread producer([&]
	{
		// Pieces of 7, 9000 and 10993 bytes, none a multiple of the 16-byte block. The cipher has
		// to carry a rest from one piece to the next; encrypting each piece by itself would add
		// padding in the middle.
		segment->addData(bytes(plain.substr(0, 7)), false);
		// Gives the worker time to take this piece alone before the next one is added.
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		segment->addData(bytes(plain.substr(7, 9000)), false);
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		segment->addData(bytes(plain.substr(9007)), true);
	});
	Answer answer = get("/live-transcoding/segment/" + ID + "/mx0-pl0/segment0.ts");
	producer.join();
	std::ostringstream expected;
	Poco::Crypto::CryptoOutputStream out(expected, manager.encryption->createCryptoTransform());
	out.write(plain.data(), static_cast<std::streamsize>(plain.size()));
	// Closing writes the final padded block. Without it the expected text would lack its last 16
	// bytes.
	out.close();
	const std::string body = dechunk(answer.body);
	// 20000 is exactly 1250 blocks, so the padding takes a whole block of its own: 20016 bytes.
	EXPECT_EQ(20000u / 16 * 16 + 16, body.size()); // with the final padded block
	EXPECT_EQ(expected.str(), body);
}

TEST_F(LiveRequestHandlerTest, FailuresBeforeTheAnswerBeganGetAStatus)
{
	// An emptied (cancelled) segment must not pass for a whole, empty one.
	Segment::Ptr cancelled = manager.addSegment("mx0-pl0", 1);
	// The cancel comes while the worker waits for its first data. No byte has gone out yet, so a
	// status can still be chosen.
	std::thread canceller([&]
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
		cancelled->cancel();
	});
	Answer unavailable = get("/live-transcoding/segment/" + ID + "/mx0-pl0/segment1.ts");
	canceller.join();
	EXPECT_EQ(0u, unavailable.head.find("HTTP/1.1 503")) << unavailable.head;
	EXPECT_TRUE(unavailable.has("Content-Length: 0"));

	// Given up at its wait limit: the same answer, the segment kept.
	Segment::Ptr stranded = manager.addSegment("mx0-pl0", 2);
	// No data is ever added to this segment, so its own limit is what ends the wait.
	stranded->setWaitLimit(50);
	Answer gaveUp = get("/live-transcoding/segment/" + ID + "/mx0-pl0/segment2.ts");
	EXPECT_EQ(0u, gaveUp.head.find("HTTP/1.1 503")) << gaveUp.head;
	EXPECT_TRUE(gaveUp.has("Content-Length: 0"));
	EXPECT_FALSE(stranded->cancelled());

	// A transcoding error: 500 for a segment found or not.
	manager.addSegment("mx0-pl0", 3);
	// Segment 3 exists and segment 8 does not. With the session in error both give 500, so the
	// error takes precedence over the 404 for a missing segment.
	manager.error = true;
	for (const char* target : {"/mx0-pl0/segment3.ts", "/mx0-pl0/segment8.ts"})
	{
		Answer failed = get("/live-transcoding/segment/" + ID + target);
		EXPECT_EQ(0u, failed.head.find("HTTP/1.1 500 Internal Server Error")) << failed.head;
		EXPECT_TRUE(failed.has("Content-Length: 0"));
	}
	// Cleared so that the 500 below can come only from the exception.
	manager.error = false;

	// Anything thrown before the answer.
	manager.throwOnTopologies = true;
	Answer thrown = get("/live-transcoding/playlist/" + ID + "/master.m3u8");
	EXPECT_EQ(0u, thrown.head.find("HTTP/1.1 500")) << thrown.head;
	EXPECT_TRUE(thrown.has("Content-Length: 0"));
}

TEST_F(LiveRequestHandlerTest, ACompleteEmptySegmentIsAnEmptyAnswerAfterAPause)
{
	Segment::Ptr segment = manager.addSegment("mx0-pl0", 4);
	// Finished without data, in contrast to a cancelled segment: a valid answer whose body is just
	// the closing chunk.
	segment->finish();
	const auto before = std::chrono::steady_clock::now();
	Answer answer = get("/live-transcoding/segment/" + ID + "/mx0-pl0/segment4.ts");
	const auto waited = std::chrono::steady_clock::now() - before;
	EXPECT_EQ(0u, answer.head.find("HTTP/1.1 200 OK"));
	EXPECT_EQ("0\r\n\r\n", answer.body);
	// The pause is well above the 150 ms reader wait, so an ordinary wait for data cannot account
	// for it.
	EXPECT_GE(waited, std::chrono::milliseconds(450));
}

TEST_F(LiveRequestHandlerTest, FailuresAfterBytesDropTheConnectionWithoutTheClosingChunk)
{
	for (const bool cancel : {true, false})
	{
		manager.error = false;
		// A fresh segment under the same index for each round, as the first round cancels its own.
		Segment::Ptr segment = manager.addSegment("mx0-pl0", 6);
		Poco::Net::StreamSocket client = connect();
		sendRequest(client, "/live-transcoding/segment/" + ID + "/mx0-pl0/segment6.ts");
		std::string buffer;
		bool closed = false;
		segment->addData(bytes("partial"), false);
		// The first piece has to arrive before anything fails. Until then the handler could still
		// answer with an error status, which is the case tested above.
		receiveUntil(client, buffer, "partial\r\n", closed);
		ASSERT_FALSE(closed);
		if (cancel)
			segment->cancel();
		else
		{
			// Raised before the data is added: the new piece wakes the worker, which then finds
			// the error. In the other order the piece could be sent as a normal one.
			manager.error = true;
			segment->addData(bytes("more"), false);
		}
		// Waits for a closing chunk that must not come, so the call returns because the connection
		// ends. The missing chunk is how a client can tell a broken answer from a complete one.
		receiveUntil(client, buffer, "0\r\n\r\n", closed);
		EXPECT_TRUE(closed) << (cancel ? "cancel" : "error");
		EXPECT_EQ(std::string::npos, buffer.find("0\r\n\r\n")) << buffer;
	}
	manager.error = false;
}

// The segment is marked as left by its reader, so that the session knows
// the player has gone from that picture.
TEST_F(LiveRequestHandlerTest, AClientLeavingMidWaitOrMidAnswerFreesItsWorkerAndMarksItsSegment)
{
	for (const bool midAnswer : {false, true})
	{
		// Replaces the segment of the previous round, whose mark would otherwise already be set.
		Segment::Ptr segment = manager.addSegment("mx0-pl0", 7); // no data unless mid-answer
		{
			Poco::Net::StreamSocket client = connect();
			sendRequest(client, "/live-transcoding/segment/" + ID + "/mx0-pl0/segment7.ts");
			if (midAnswer)
			{
				std::string buffer;
				bool closed = false;
				segment->addData(bytes("partial"), false);
				receiveUntil(client, buffer, "partial\r\n", closed);
				ASSERT_FALSE(closed);
			}
			else
				std::this_thread::sleep_for(std::chrono::milliseconds(300));
			client.close();
		}
		// Reader wait 150 ms plus at most one client check; mid-answer, a
		// piece sent after the close finds the client gone.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
		// Polls for up to 5 s, since the worker notices the lost client only at its next wait or
		// write.
		while (server->currentConnections() > 0 && std::chrono::steady_clock::now() < deadline)
		{
			// One write after the close may still be taken by the socket's buffers, so large
			// pieces are added until sending fails. In the waiting case nothing is added, and the
			// worker has to find the client gone by checking.
			if (midAnswer)
				segment->addData(bytes(std::string(65536, 'x')), false);
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		EXPECT_EQ(0, server->currentConnections()) << midAnswer;
		// The request has to be ended on these broken paths too, or the session would count as in
		// use from then on.
		EXPECT_EQ(0, manager.inUse.load()) << "the session is no longer in use";
		EXPECT_TRUE(segment->readerLeft()) << midAnswer;
	}
}

TEST_F(LiveRequestHandlerTest, KeepSessionAnswers200ForAKnownSessionAnd404ForAnUnknownOne)
{
	QuillonTest::LogCapture::instance().take();
	for (const std::string& id : {ID, std::string("session1-unknown")})
	{
		Answer answer = get("/live-transcoding/keep/" + id);
		EXPECT_EQ(0u, answer.head.find(id == ID ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found")) << answer.head;
		EXPECT_TRUE(answer.has("Content-Length: 0"));
	}
	// Both ids reached the manager: the 404 rests on its answer and not on a check made before it.
	ASSERT_EQ(2u, manager.kept.size());
	EXPECT_EQ(ID, manager.kept[0]);
	bool notFoundLogged = false;
	// The id appears shortened to its first 13 characters, "session1-unkn" followed by dots, in
	// line with the rule that no whole id is logged.
	for (const auto& line : QuillonTest::LogCapture::instance().take("transcoding.request"))
		notFoundLogged |= line.text == "Session 'session1-unkn...' not found, can't keep it open";
	EXPECT_TRUE(notFoundLogged);
}

TEST_F(LiveRequestHandlerTest, CellularSwitchesAnswerLoopbackClientsOnly)
{
	// One instance for the whole process, so the value set here outlasts the test. The last
	// request switches it back to enabled.
	TranscodingPreferences* preferences = TranscodingPreferences::instance();
	const String key = TranscodingPreferences::KEY_DISABLE_CELLULAR_STREAM;

	Answer disabled = get("/disableCellularStream/x?y");
	EXPECT_EQ(0u, disabled.head.find("HTTP/1.1 200 OK"));
	EXPECT_TRUE(disabled.has("Content-Length: 8"));
	EXPECT_EQ("Disabled", disabled.body.substr(0, 8));
	EXPECT_TRUE(preferences->getPreferenceValue(key).boolValue);

	// From elsewhere: refused, the setting unchanged.
	TranscodingRequestHandler handler(manager);
	FakeRequest remote("/enableCellularStream", "", "192.0.2.7:40000");
	handler.handleRequest(remote, remote.fakeResponse(), false);
	EXPECT_NE(std::string::npos, remote.fakeResponse().head().find("403")) << remote.fakeResponse().head();
	// The refused request asked to enable, so a value that is still true proves it had no effect.
	EXPECT_TRUE(preferences->getPreferenceValue(key).boolValue);

	Answer enabled = get("/enableCellularStream");
	EXPECT_TRUE(enabled.has("Content-Length: 7"));
	EXPECT_EQ("Enabled", enabled.body.substr(0, 7));
	EXPECT_FALSE(preferences->getPreferenceValue(key).boolValue);
}
