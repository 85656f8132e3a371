// The encoder program's server and stream encoder in this process, over
// two pipes: caps changes reach the encoder, a stream whose encoder cannot
// be built is closed back, unknown frames are skipped, and an application
// that does not keep to the protocol's bounds cannot make the server grow.
// Every read is bounded in time.

#include "Vornex/Tindral/External/Frame.h"
#include "Vornex/Tindral/External/Manager.h"

#include "Vornex/Platform/Memory.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Vornex::Tindral::External;

namespace {

class EncoderServer: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, ::pipe(toServer));
		ASSERT_EQ(0, ::pipe(fromServer));
		server.reset(new Server(toServer[0], fromServer[1], maxStreams, maxQueuedOutput));
		thread = std::thread([this]
		{
			server->run();
			ended = true;
		});
	}

	void TearDown() override
	{
		if (toServer[1] >= 0)
			::close(toServer[1]);
		if (thread.joinable())
			thread.join();
		server.reset();
		for (int fd : {toServer[0], fromServer[0], fromServer[1]})
			::close(fd);
	}

	void send(const Atom& atom)
	{
		const std::vector<char> frame = Frame::encode(atom);
		ASSERT_TRUE(Frame::writeFully(toServer[1], frame.data(), frame.size()));
	}

	Poco::AutoPtr<Atom> receive()
	{
		pollfd ready = {fromServer[0], POLLIN, 0};
		if (::poll(&ready, 1, 30000) != 1)
			return Poco::AutoPtr<Atom>();
		std::vector<char> body;
		if (Frame::read(fromServer[0], body) != Frame::FRAME_READ)
			return Poco::AutoPtr<Atom>();
		BufferReader reader(body.data(), body.size());
		return Atom::readAtom(reader);
	}

	Poco::AutoPtr<InputDataAtom> frame(const std::string& stream, int size, GstClockTime pts)
	{
		GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size * size * 3 / 2, nullptr);
		gst_buffer_memset(buffer, 0, 0x80, size * size * 3 / 2);
		GST_BUFFER_PTS(buffer) = pts;
		GST_BUFFER_DURATION(buffer) = 40 * GST_MSECOND;
		const std::string caps = "video/x-raw, format=I420, width=" + std::to_string(size) + ", height="
			+ std::to_string(size) + ", framerate=25/1";
		Poco::AutoPtr<InputDataAtom> atom(new InputDataAtom(stream, gst_caps_from_string(caps.c_str()), nullptr, buffer));
		// Kept, as an application keeps a frame's memory until it is taken:
		// a frame let go at once could be gone before the server reads it.
		made.push_back(atom);
		return atom;
	}

	int toServer[2] = {-1, -1};
	int fromServer[2] = {-1, -1};
	std::size_t maxStreams = Server::MAX_STREAMS;
	std::size_t maxQueuedOutput = Server::MAX_QUEUED_OUTPUT;
	std::unique_ptr<Server> server;
	std::vector<Poco::AutoPtr<InputDataAtom>> made;
	std::thread thread;
	std::atomic<bool> ended{false};
};

class TwoStreamServer: public EncoderServer
{
public:
	TwoStreamServer()
	{
		maxStreams = 2;
	}
};

class UnreadServer: public EncoderServer
	/// Refuses every stream (a close atom back for each data atom), and
	/// lets 16 atoms wait for the application to read them.
{
public:
	UnreadServer()
	{
		maxStreams = 0;
		maxQueuedOutput = 16;
	}
};

bool waitUntil(const std::function<bool()>& condition)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

} // namespace

TEST_F(EncoderServer, LaterCapsAreAppliedAndTheEndFollowsTheLastFrame)
{
	const Poco::UInt32 unknown[] = {8, 99};
	send(CloseStreamAtom("nobody")); // no such stream: dropped
	const std::vector<char> bogus(reinterpret_cast<const char*>(unknown), reinterpret_cast<const char*>(unknown) + 8);
	ASSERT_TRUE(Frame::writeFully(toServer[1], bogus.data(), bogus.size())) << "a frame of an unknown type";

	std::vector<Poco::AutoPtr<InputDataAtom>> frames = {frame("s", 64, 0), frame("s", 64, 40 * GST_MSECOND),
		frame("s", 96, 80 * GST_MSECOND)};
	for (auto& atom : frames)
	{
		Poco::AutoPtr<InputDataAtom> sent = atom;
		sent->setSettings(gst_structure_new("settings", "tune", G_TYPE_STRING, "zerolatency", "speed-preset",
			G_TYPE_UINT, 1u, nullptr));
		send(*sent);
	}
	send(EndOfStreamAtom("s"));

	int accepted = 0;
	std::vector<std::string> widths;
	bool ended = false;
	while (!ended)
	{
		Poco::AutoPtr<Atom> atom = receive();
		ASSERT_TRUE(atom) << "an atom within the time";
		if (atom->type() == Atom::TYPE_INPUT_ACCEPTED)
			++accepted;
		else if (atom->type() == Atom::TYPE_OUTPUT_DATA)
		{
			const OutputDataAtom& output = static_cast<const OutputDataAtom&>(*atom);
			gint width = 0;
			gst_structure_get_int(gst_caps_get_structure(output.caps(), 0), "width", &width);
			widths.push_back(std::to_string(width));
			EXPECT_STREQ("avc", gst_structure_get_string(gst_caps_get_structure(output.caps(), 0), "stream-format"));
			send(OutputAcceptedAtom("s", atom->atomId()));
		}
		else if (atom->type() == Atom::TYPE_END_OF_STREAM)
			ended = true;
	}
	EXPECT_EQ(3, accepted);
	EXPECT_EQ((std::vector<std::string>{"64", "64", "96"}), widths);
}

TEST_F(EncoderServer, AfterTheLastStreamTheEndedEncoderIsJoinedAndTheHeapHandedBackBehindIt)
{
	// What the encoder's thread frees on its way out comes after the hand-back
	// at its end; the writer joins it and hands the heap back once more,
	// without waiting for a next stream.
	const unsigned long releases = Vornex::Platform::Memory::releases();
	Poco::AutoPtr<InputDataAtom> sent = frame("s", 64, 0);
	sent->setSettings(gst_structure_new("settings", "tune", G_TYPE_STRING, "zerolatency", "speed-preset", G_TYPE_UINT,
		1u, nullptr));
	send(*sent);
	send(EndOfStreamAtom("s"));
	for (bool ended = false; !ended;)
	{
		Poco::AutoPtr<Atom> atom = receive();
		ASSERT_TRUE(atom) << "an atom within the time";
		if (atom->type() == Atom::TYPE_OUTPUT_DATA)
			send(OutputAcceptedAtom("s", atom->atomId()));
		ended = atom->type() == Atom::TYPE_END_OF_STREAM;
	}
	EXPECT_EQ(releases, Vornex::Platform::Memory::releases()) << "not while the stream is open";
	send(CloseStreamAtom("s"));
	EXPECT_TRUE(waitUntil([&] { return Vornex::Platform::Memory::releases() >= releases + 2; }))
		<< Vornex::Platform::Memory::releases() - releases << " hand-backs";
	EXPECT_EQ(0u, server->runningWorkers());
}

TEST_F(EncoderServer, AStreamWhoseEncoderCannotBeBuiltIsClosedBack)
{
	Poco::AutoPtr<InputDataAtom> atom = frame("t", 64, 0);
	atom->setSettings(gst_structure_new("settings", "stream-format", G_TYPE_STRING, "no-such-format", nullptr));
	send(*atom);
	bool closed = false;
	for (int i = 0; i < 3 && !closed; ++i)
	{
		Poco::AutoPtr<Atom> reply = receive();
		ASSERT_TRUE(reply);
		closed = reply->type() == Atom::TYPE_CLOSE_STREAM && reply->streamName() == "t";
	}
	EXPECT_TRUE(closed);

	// The name serves again for a new stream that can be encoded.
	Poco::AutoPtr<InputDataAtom> again = frame("t", 64, 0);
	send(*again);
	send(EndOfStreamAtom("t"));
	bool output = false;
	for (int i = 0; i < 10; ++i)
	{
		Poco::AutoPtr<Atom> reply = receive();
		ASSERT_TRUE(reply);
		if (reply->type() == Atom::TYPE_OUTPUT_DATA)
		{
			output = true;
			send(OutputAcceptedAtom("t", reply->atomId()));
		}
		if (reply->type() == Atom::TYPE_END_OF_STREAM)
			break;
	}
	EXPECT_TRUE(output);
}

TEST_F(TwoStreamServer, StreamsBeyondTheBoundAreClosedBackAndStrayAtomsOpenNone)
{
	// Atoms only the encoder program sends, and names no stream has, open nothing.
	Poco::AutoPtr<Atom> output(new OutputDataAtom("o", nullptr, nullptr, gst_buffer_new_allocate(nullptr, 16, nullptr)));
	send(*output);
	send(InputAcceptedAtom("o", 1));
	const std::string longName(Server::MAX_NAME_LENGTH + 1, 'n');
	send(*frame(longName, 64, 0));
	for (const char* name : {"a", "b", "c"})
		send(*frame(name, 64, 0));

	std::set<std::string> accepted;
	bool closed = false;
	for (int i = 0; i < 20 && !closed; ++i)
	{
		Poco::AutoPtr<Atom> reply = receive();
		ASSERT_TRUE(reply);
		if (reply->type() == Atom::TYPE_INPUT_ACCEPTED)
			accepted.insert(reply->streamName());
		closed = reply->type() == Atom::TYPE_CLOSE_STREAM && reply->streamName() == "c";
	}
	EXPECT_TRUE(closed) << "the third stream is closed back";
	EXPECT_EQ(2u, server->openStreamCount());
	EXPECT_FALSE(server->isStreamOpen("o"));
	EXPECT_FALSE(server->isStreamOpen(longName));
	EXPECT_FALSE(accepted.count("c") + accepted.count("o"));

	// Once a stream has ended, another may start.
	send(CloseStreamAtom("a"));
	ASSERT_TRUE(waitUntil([this] { return server->runningWorkers() < 2; }));
	send(*frame("c", 64, 0));
	bool acceptedNow = false;
	for (int i = 0; i < 20 && !acceptedNow; ++i)
	{
		Poco::AutoPtr<Atom> reply = receive();
		ASSERT_TRUE(reply);
		ASSERT_FALSE(reply->type() == Atom::TYPE_CLOSE_STREAM && reply->streamName() == "c");
		acceptedNow = reply->type() == Atom::TYPE_INPUT_ACCEPTED && reply->streamName() == "c";
	}
	EXPECT_TRUE(acceptedNow);
}

TEST_F(EncoderServer, AnApplicationOverrunningTheWindowLosesTheStream)
{
	// Coded frames are never accepted: the encoder stops after six and its
	// input piles up; the seventh waiting frame closes the stream back.
	for (int i = 0; i < 20; ++i)
	{
		Poco::AutoPtr<InputDataAtom> atom = frame("w", 64, i * 40 * GST_MSECOND);
		atom->setSettings(gst_structure_new("settings", "tune", G_TYPE_STRING, "zerolatency", nullptr));
		send(*atom);
	}
	bool closed = false;
	for (int i = 0; i < 100 && !closed; ++i)
	{
		Poco::AutoPtr<Atom> reply = receive();
		ASSERT_TRUE(reply) << "a close within the time";
		closed = reply->type() == Atom::TYPE_CLOSE_STREAM && reply->streamName() == "w";
	}
	EXPECT_TRUE(closed);
}

TEST_F(UnreadServer, InputIsNotReadWhileTheOutputIsNotRead)
{
	Poco::AutoPtr<InputDataAtom> atom = frame("x", 16, 0);
	const std::vector<char> bytes = Frame::encode(*atom);
	ASSERT_LE(bytes.size(), static_cast<std::size_t>(PIPE_BUF)) << "written whole or not at all";
	ASSERT_EQ(0, ::fcntl(toServer[1], F_SETFL, ::fcntl(toServer[1], F_GETFL) | O_NONBLOCK));
	// Without a bound the server would read all of it, answering each with
	// a close that nobody reads.
	const std::size_t limit = 16 << 20;
	std::size_t written = 0;
	bool blocked = false;
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (written < limit && !blocked && std::chrono::steady_clock::now() < end)
	{
		const ssize_t n = ::write(toServer[1], bytes.data(), bytes.size());
		if (n > 0)
			written += static_cast<std::size_t>(n);
		else if (errno == EAGAIN)
		{
			// The server may still be reading: blocked is what stays so.
			pollfd ready = {toServer[1], POLLOUT, 0};
			blocked = ::poll(&ready, 1, 500) == 0;
		}
	}
	EXPECT_TRUE(blocked) << written << " bytes written";

	// Once its output is read, the server reads again and ends with its input.
	::close(toServer[1]);
	toServer[1] = -1;
	std::vector<char> scratch(1 << 16);
	while (!ended && std::chrono::steady_clock::now() < end + std::chrono::seconds(30))
	{
		pollfd ready = {fromServer[0], POLLIN, 0};
		if (::poll(&ready, 1, 100) == 1)
		{
			ASSERT_GT(::read(fromServer[0], scratch.data(), scratch.size()), 0);
		}
	}
	EXPECT_TRUE(ended);
}

TEST_F(EncoderServer, ANewWorkerDoesNotWaitForOneThatHasEndedButNotFinished)
{
	// The first worker has ended (no longer running) and still has to count
	// the running ones, under the workers' lock, before it finishes.
	auto first = std::make_shared<Server::WorkerState>();
	std::atomic<bool> endedNow{false};
	std::atomic<bool> go{false};
	server->addWorker(std::thread([&, first]
	{
		first->ended = true;
		endedNow = true;
		while (!go)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		server->runningWorkers();
		first->finished = true;
	}), first);
	ASSERT_TRUE(waitUntil([&] { return endedNow.load(); }));
	EXPECT_EQ(0u, server->runningWorkers());

	// A worker added now must not join the first while it holds the lock.
	std::atomic<bool> added{false};
	std::thread adder([&]
	{
		server->addWorker(std::thread([] {}), std::make_shared<Server::WorkerState>());
		added = true;
	});
	const bool addedAtOnce = waitUntil([&] { return added.load(); });
	go = true;
	adder.join();
	EXPECT_TRUE(addedAtOnce) << "adding waited for the ended worker";
	server->joinWorkers();
}
