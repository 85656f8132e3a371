// The encoder program's server and stream encoder in this process, over
// two pipes: caps changes reach the encoder, a stream whose encoder cannot
// be built is closed back, unknown frames are skipped. Every read is bounded
// in time.

#include "Vornex/Tindral/External/Frame.h"
#include "Vornex/Tindral/External/Manager.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace Vornex::Tindral::External;

namespace {

class EncoderServer: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		ASSERT_EQ(0, ::pipe(toServer));
		ASSERT_EQ(0, ::pipe(fromServer));
		server.reset(new Server(toServer[0], fromServer[1]));
		thread = std::thread([this] { server->run(); });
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
		return new InputDataAtom(stream, gst_caps_from_string(caps.c_str()), nullptr, buffer);
	}

	int toServer[2] = {-1, -1};
	int fromServer[2] = {-1, -1};
	std::unique_ptr<Server> server;
	std::thread thread;
};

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
