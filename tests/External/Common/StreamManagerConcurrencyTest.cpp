// The stream manager with a loop-back writer: the window of six, closing,
// order and acceptances, failed streams. Every wait is bounded.

#include "Vornex/Tindral/External/Frame.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"
#include "Vornex/Tindral/External/StreamManager.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <vector>

using namespace Vornex::Tindral::External;

namespace {

// Stands in for the connection to a peer by keeping the atoms the stream manager would write, so
// one process can drive both directions. Tests send with pushAtom, deliver what a peer would send
// with processAtom, and receive with pullAtom. Calls expected to block run in std::async: a
// timeout after SHORT shows that they wait, and LONG bounds the wait once something should have
// released them. takeWritten empties the record, so each check sees just what was written since
// the one before.
class Recorder: public StreamManager
{
public:
	void writeAtom(const Poco::AutoPtr<Atom>& atom) override
	{
		// A push running in another thread writes from there while the test may be taking the
		// record.
		std::lock_guard<std::mutex> lock(_written);
		written.push_back(atom);
	}
	std::vector<Poco::AutoPtr<Atom>> takeWritten()
	{
		std::lock_guard<std::mutex> lock(_written);
		std::vector<Poco::AutoPtr<Atom>> result;
		// Swapping under the lock hands over and clears in one step, so an atom written meanwhile
		// is neither lost nor returned twice.
		result.swap(written);
		return result;
	}
	// Answers whether an incoming atom may open a stream that does not exist yet. Off by default,
	// so a test has to opt in.
	bool allowCreate = false;
	bool createStream(const std::string&) override { return allowCreate; }
	std::vector<std::string> created;
	void streamCreated(const std::string& name) override { created.push_back(name); }

private:
	std::mutex _written;
	std::vector<Poco::AutoPtr<Atom>> written;
};

class StreamManagerTest: public QuillonTest::GStreamerTest
{
};

// A data atom with an empty buffer, enough to take a place in the window. It serves both as an
// atom to send and as one arriving from a peer.
Poco::AutoPtr<Atom> data(const std::string& name)
{
	return new OutputDataAtom(name, nullptr, nullptr, gst_buffer_new());
}

// LONG is used up only on failure, while SHORT is spent in full each time a call blocks as
// expected.
const auto LONG = std::chrono::seconds(10);
const auto SHORT = std::chrono::milliseconds(200);

} // namespace

TEST_F(StreamManagerTest, WindowOfSixWaitsForAnAcceptance)
{
	Recorder manager;
	std::vector<Poco::AutoPtr<Atom>> sent;
	for (int i = 0; i < 6; ++i)
	{
		sent.push_back(data("s"));
		// The second argument lets the push create the stream, the third lets it wait for room in
		// the window.
		EXPECT_TRUE(manager.pushAtom(sent.back(), true, true));
	}
	auto seventh = std::async(std::launch::async, [&] { return manager.pushAtom(data("s"), true, true); });
	EXPECT_EQ(std::future_status::timeout, seventh.wait_for(SHORT));
	manager.processAtom(new InputAcceptedAtom("s", 1 << 30)); // matches nothing
	EXPECT_EQ(6u, manager.sentCount("s"));
	// The third atom is accepted before the first: a place is freed by id, not by age. The seventh
	// takes it, so the window is full again for the end below.
	manager.processAtom(new OutputAcceptedAtom("s", sent[2]->atomId()));
	ASSERT_EQ(std::future_status::ready, seventh.wait_for(LONG));
	EXPECT_TRUE(seventh.get());

	// An end waits as well, and never enters the window.
	auto end = std::async(std::launch::async, [&] { return manager.pushAtom(new EndOfStreamAtom("s"), true, true); });
	EXPECT_EQ(std::future_status::timeout, end.wait_for(SHORT));
	manager.processAtom(new OutputAcceptedAtom("s", sent[0]->atomId()));
	ASSERT_EQ(std::future_status::ready, end.wait_for(LONG));
	EXPECT_TRUE(end.get());
	// Accepting sent[0] left five, and the end did not add itself.
	EXPECT_EQ(5u, manager.sentCount("s"));
	// Seven data atoms and the end. Acceptances that come in are not written out.
	EXPECT_EQ(8u, manager.takeWritten().size());

	// A non-blocking push never waits.
	EXPECT_TRUE(manager.pushAtom(new ForceKeyFrameAtom("s", 5), false, false));
	EXPECT_FALSE(manager.pushAtom(new ForceKeyFrameAtom("new", 5), false, false)) << "no such stream";
}

TEST_F(StreamManagerTest, ClosingReleasesWaitersAndDropsTheQueues)
{
	Recorder manager;
	for (int i = 0; i < 6; ++i)
		manager.pushAtom(data("s"), true, true);
	// Clears the first six from the record, so that the check for an empty one below concerns only
	// the refused atom and the close.
	manager.takeWritten();
	auto waiting = std::async(std::launch::async, [&] { return manager.pushAtom(data("s"), true, true); });
	EXPECT_EQ(std::future_status::timeout, waiting.wait_for(SHORT));
	manager.closeStream("s");
	ASSERT_EQ(std::future_status::ready, waiting.wait_for(LONG));
	EXPECT_FALSE(waiting.get());
	EXPECT_TRUE(manager.takeWritten().empty()) << "the refused atom is not written";

	// A pull waits on an empty open stream and ends with the close.
	manager.pushAtom(new EndOfStreamAtom("p"), true, false);
	// The end pushed above went out to the peer. It opened the stream but put nothing in the queue
	// that pulls read, so this waits.
	auto pull = std::async(std::launch::async, [&] { return manager.pullAtom("p"); });
	EXPECT_EQ(std::future_status::timeout, pull.wait_for(SHORT));
	manager.closeStream("p");
	ASSERT_EQ(std::future_status::ready, pull.wait_for(LONG));
	EXPECT_FALSE(pull.get());
	EXPECT_FALSE(manager.pullAtom("missing"));

	// A new stream of the same name starts empty.
	EXPECT_TRUE(manager.pushAtom(data("s"), true, true));
	// One and not seven: the six unaccepted atoms of the closed stream no longer count.
	EXPECT_EQ(1u, manager.sentCount("s"));
}

TEST_F(StreamManagerTest, PullsInOrderWithOneAcceptanceEach)
{
	Recorder manager;
	manager.allowCreate = true;
	Poco::AutoPtr<Atom> first(new InputDataAtom("in", nullptr, nullptr, gst_buffer_new()));
	Poco::AutoPtr<Atom> second(new InputDataAtom("in", nullptr, nullptr, gst_buffer_new()));
	manager.processAtom(new EndOfStreamAtom("in")); // no stream yet: dropped
	manager.processAtom(first);
	manager.processAtom(second);
	// Only the first data atom opened the stream. The end before it did not, even with creation
	// allowed, and the second found it open.
	EXPECT_EQ(std::vector<std::string>{"in"}, manager.created);
	EXPECT_EQ(first.get(), manager.pullAtom("in").get());
	EXPECT_EQ(second.get(), manager.pullAtom("in").get());
	// The acceptances are written by the pulls and carry the ids of the atoms pulled, in the same
	// order.
	const auto written = manager.takeWritten();
	ASSERT_EQ(2u, written.size());
	EXPECT_EQ(Atom::TYPE_INPUT_ACCEPTED, written[0]->type());
	EXPECT_EQ(first->atomId(), written[0]->atomId());
	EXPECT_EQ(second->atomId(), written[1]->atomId());

	manager.processAtom(first);
	manager.closeStream("in");
	EXPECT_FALSE(manager.pullAtom("in")) << "atoms that arrived go with the stream";

	Recorder application; // never lets the peer open a stream
	application.processAtom(data("unknown"));
	EXPECT_EQ(0u, application.openStreamCount());
}

TEST_F(StreamManagerTest, APulledPayloadIsCopiedBeforeItsAcceptanceLetsThePeerReuseIt)
{
	// The peer reuses its memory the moment the acceptance is written.
	class ReusingPeer: public Recorder
	{
	public:
		char* peerBytes = nullptr;
		void writeAtom(const Poco::AutoPtr<Atom>& atom) override
		{
			// Wiping before the acceptance is recorded is the earliest moment a peer could reuse
			// the memory. A payload still pointing there would read as zeros.
			if (atom->type() == Atom::TYPE_INPUT_ACCEPTED && peerBytes)
				std::memset(peerBytes, 0, 64);
			Recorder::writeAtom(atom);
		}
	} manager;
	manager.allowCreate = true;
	Poco::AutoPtr<InputDataAtom> sent(new InputDataAtom("s", nullptr, nullptr, gst_buffer_new_allocate(nullptr, 64,
		nullptr)));
	gst_buffer_memset(sent->buffer(), 0, 0x7E, 64);
	const std::vector<char> frame = Frame::encode(*sent);
	// Taken after encoding, so that it points at the shared memory the encoded atom refers to.
	manager.peerBytes = SharedMemoryManager::instance().getData(sent->sharedMemoryHandle());
	// The atom itself begins after the first four bytes of the frame.
	BufferReader reader(frame.data() + 4, frame.size() - 4);
	manager.processAtom(Atom::readAtom(reader));

	bool allocated = false;
	// The allocator is given the payload's size and supplies the buffer for the copy, which has to
	// be filled before the acceptance goes out.
	Poco::AutoPtr<Atom> pulled = manager.pullAtom("s", 0, [&](gsize size)
	{
		allocated = true;
		return gst_buffer_new_allocate(nullptr, size, nullptr);
	});
	ASSERT_TRUE(pulled);
	EXPECT_TRUE(allocated);
	const std::vector<Poco::AutoPtr<Atom>> written = manager.takeWritten();
	ASSERT_EQ(1u, written.size());
	EXPECT_EQ(Atom::TYPE_INPUT_ACCEPTED, written[0]->type());
	GstBuffer* buffer = static_cast<const InputDataAtom&>(*pulled).buffer();
	// By now the shared bytes have been zeroed, so finding 0x7E in all 64 shows that the pulled
	// atom has its own copy.
	EXPECT_EQ(0, gst_buffer_memcmp(buffer, 0, std::string(64, '\x7E').data(), 64));
}

TEST_F(StreamManagerTest, FailedStreamsRefuseUntilTheOwnerClosesThem)
{
	Recorder manager;
	manager.pushAtom(data("s"), true, true);
	auto pull = std::async(std::launch::async, [&] { return manager.pullAtom("s"); });
	// May run before or after the pull starts to wait. Both orders end in a null result, so the
	// test needs no delay.
	manager.failAllStreams();
	ASSERT_EQ(std::future_status::ready, pull.wait_for(LONG));
	EXPECT_FALSE(pull.get());
	EXPECT_TRUE(manager.isStreamFailed("s"));
	EXPECT_FALSE(manager.pushAtom(data("s"), true, true)) << "even with create";
	manager.closeStream("s");
	EXPECT_FALSE(manager.isStreamFailed("s"));
	EXPECT_TRUE(manager.pushAtom(data("s"), true, true));
}

TEST_F(StreamManagerTest, APeerOverrunningTheWindowLosesTheStream)
{
	// The peer's window is not trusted: what may wait to be pulled is six
	// data atoms and CONTROL_LIMIT others; one more closes the stream back.
	const struct
	{
		int data;
		int control;
		// Example: of 7 atoms with 1 pulled, five wait when the seventh arrives, which makes six
		// and is allowed. With 13 and 6 pulled, atoms 7 to 12 fill the window again and the
		// thirteenth is one too many.
		int pulledAfterSix; // pulled once six data atoms wait
		bool refused;
	} cases[] = {{6, 0, 0, false}, {7, 0, 0, true}, {7, 0, 1, false}, {12, 0, 6, false}, {13, 0, 6, true},
		{1, 64, 0, false}, {1, 65, 0, true}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(std::to_string(c.data) + " data, " + std::to_string(c.control) + " control, "
			+ std::to_string(c.pulledAfterSix) + " pulled");
		Recorder manager;
		manager.allowCreate = true;
		// This is the first of c.data, so the loop below starts at 1, and i == 6 means that six
		// have arrived.
		manager.processAtom(data("s")); // opens the stream
		// With 64 of these and the data atom above, 65 atoms wait and the stream stays open: the
		// two kinds are counted separately.
		for (int i = 0; i < c.control; ++i)
			manager.processAtom(new ForceKeyFrameAtom("s", i));
		for (int i = 1; i < c.data; ++i)
		{
			if (i == 6)
			{
				for (int p = 0; p < c.pulledAfterSix; ++p)
					ASSERT_TRUE(manager.pullAtom("s"));
			}
			manager.processAtom(data("s"));
		}
		// Pulls write acceptances into the same record, so only close atoms are counted. The peer
		// has to be told exactly once.
		int closes = 0;
		for (const Poco::AutoPtr<Atom>& atom : manager.takeWritten())
			closes += atom->type() == Atom::TYPE_CLOSE_STREAM && atom->streamName() == "s" ? 1 : 0;
		EXPECT_EQ(c.refused ? 1 : 0, closes);
		EXPECT_EQ(!c.refused, manager.isStreamOpen("s"));
		if (c.refused)
		{
			EXPECT_FALSE(manager.pullAtom("s")) << "what waited went with the stream";
		}
	}
}
