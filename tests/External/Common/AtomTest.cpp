// Frames and atoms: the byte format, the round trip of every type, the
// shared-memory payload, and what a reader does with frames that do not hold.

#include "Vornex/Tindral/External/Atom.h"
#include "Vornex/Tindral/External/Frame.h"
#include "Vornex/Tindral/External/SharedMemoryAllocator.h"
#include "Vornex/Tindral/External/SharedMemoryManager.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace Vornex::Tindral::External;

namespace {

class Atoms: public QuillonTest::GStreamerTest
{
};

// Skips the frame's 4-byte length, which readAtom() does not expect. The frame must hold at least
// those 4 bytes, or the subtraction wraps to a huge size.
Poco::AutoPtr<Atom> readBody(const std::vector<char>& frame)
{
	BufferReader reader(frame.data() + 4, frame.size() - 4);
	return Atom::readAtom(reader);
}

// With no allocator given, the bytes lie in ordinary memory, so an atom has to copy them into
// shared memory before they can travel. The tests hand the returned reference on to an atom and do
// not release it themselves.
GstBuffer* payload(std::size_t size, std::uint8_t fill)
{
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
	gst_buffer_memset(buffer, 0, fill, size);
	return buffer;
}

// Overwrites sizeof(T) bytes in place, in the machine's byte order. It copies bytewise because the
// offsets need not be aligned, and it does not check bounds: at + sizeof(T) must lie within bytes.
template<typename T>
void putAt(std::vector<char>& bytes, std::size_t at, T value)
{
	std::memcpy(bytes.data() + at, &value, sizeof(value));
}

// Encodes an atom whose settings and caps are both empty, then cuts out one of the two empty
// strings and puts text in its place. This gets texts to the reader that the atom's own setters
// could not produce.
Poco::AutoPtr<Atom> readWithText(const std::string& text, bool asCaps)
	/// A data atom's body read back with text in place of its settings or
	/// its caps.
{
	const std::vector<char> frame = Frame::encode(InputDataAtom("s", nullptr, nullptr, payload(4, 0)));
	// Dropping the length prefix also means that it needs no correction when the body grows; the
	// reader is given the new size directly.
	std::vector<char> body(frame.begin() + 4, frame.end());
	// After the type, the name and the id come the settings, then the caps,
	// each empty here: a length of 0 and the closing zero.
	const std::size_t at = 4 + 8 + 2 + 8 + (asCaps ? 9 : 0);
	// Sized for an 8-byte length, the text and one zero, and filled with zeros so that the closing
	// one is already there. The text "-" takes 8 + 1 + 1 = 10 bytes.
	std::vector<char> string(8 + text.size() + 1, '\0');
	const Poco::UInt64 length = text.size();
	std::memcpy(string.data(), &length, 8);
	std::memcpy(string.data() + 8, text.data(), text.size());
	// With the stream name "s", at is 4 + 8 + 2 + 8 = 22 for the settings and 31 for the caps. The
	// 9 bytes removed are the length of 0 and its closing zero.
	body.erase(body.begin() + at, body.begin() + at + 9);
	body.insert(body.begin() + at, string.begin(), string.end());
	BufferReader reader(body.data(), body.size());
	return Atom::readAtom(reader);
}

} // namespace

// Pins the exact bytes. Encoder and reader could change together and still pass every round trip,
// so only this test notices a change of format.
TEST_F(Atoms, GoldenFrames)
{
	const std::vector<char> accepted = Frame::encode(InputAcceptedAtom("ab", 5));
	// In order: the frame length 0x1B = 27, which counts its own 4 bytes; the type; the name's
	// length 2, which leaves out the closing zero; "ab" and that zero; the id 5. That makes 4 + 4
	// + 8 + 3 + 8 = 27.
	const unsigned char expected[] = {0x1B, 0, 0, 0, 0x0B, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0x61, 0x62, 0x00,
		0x05, 0, 0, 0, 0, 0, 0, 0};
	ASSERT_EQ(27u, accepted.size());
	EXPECT_EQ(0, std::memcmp(expected, accepted.data(), 27));
	Poco::AutoPtr<Atom> back = readBody(accepted);
	ASSERT_TRUE(back);
	EXPECT_EQ(Atom::TYPE_INPUT_ACCEPTED, back->type());
	EXPECT_EQ(5, back->atomId());
	EXPECT_EQ("InputAcceptedAtom (stream: ab, atomId: 5)", back->toString());

	const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
	const std::vector<char> end = Frame::encode(EndOfStreamAtom(uuid));
	// A name of 36 characters and no id: 4 + 4 + 8 + 37 = 53.
	ASSERT_EQ(53u, end.size());
	EXPECT_EQ(53u, *reinterpret_cast<const Poco::UInt32*>(end.data()));
	back = readBody(end);
	ASSERT_TRUE(back);
	EXPECT_EQ("EndOfStreamAtom (stream: " + uuid + ")", back->toString());
}

TEST_F(Atoms, DataAtomsTravelWithCapsSegmentMetadataAndSharedPayload)
{
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	GstBuffer* buffer = payload(1000, 0xAB);
	// One timestamp is left unset and the other two fields are given different values, so an unset
	// time turned into 0 or two fields swapped would show.
	GST_BUFFER_PTS(buffer) = GST_CLOCK_TIME_NONE;
	GST_BUFFER_DTS(buffer) = 3 * GST_SECOND;
	GST_BUFFER_DURATION(buffer) = 40 * GST_MSECOND;
	GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	// Start, position and rate are moved off their initial values. A reader that merely
	// initialized a fresh segment would otherwise pass the comparison.
	segment.start = 7 * GST_SECOND;
	segment.position = 8 * GST_SECOND;
	segment.rate = 1.5;
	Poco::AutoPtr<InputDataAtom> atom(new InputDataAtom("s", gst_caps_from_string(
		"video/x-raw, format=I420, width=16, height=16, framerate=25/1"), &segment, buffer));

	// No settings: a String of length 0 behind the id.
	const std::vector<char> frame = Frame::encode(*atom);
	// 4 + 4 + 8 + 2 + 8 = 26: the frame length, the type, the name's length, "s" with its zero,
	// and the id. The 9 zero bytes there are an empty string's length and end.
	const std::size_t settingsAt = 4 + 4 + 8 + 2 + 8;
	EXPECT_EQ(std::string(9, '\0'), std::string(frame.data() + settingsAt, 9));

	// Both passes wrote the same handle, placed once.
	const SharedMemoryHandle handle = atom->sharedMemoryHandle();
	ASSERT_FALSE(handle.isEmpty());
	EXPECT_TRUE(SharedMemoryManager::isValidName(handle.name()));
	// Encoding again must change nothing: the id is already assigned and the payload already has
	// its place, so the bytes are the same.
	EXPECT_EQ(frame, Frame::encode(*atom));
	EXPECT_EQ(handle, atom->sharedMemoryHandle());

	Poco::AutoPtr<Atom> back = readBody(frame);
	ASSERT_TRUE(back);
	// Nothing checks this cast. It relies on the frame having been made from an InputDataAtom.
	const InputDataAtom& read = static_cast<const InputDataAtom&>(*back);
	EXPECT_EQ(nullptr, read.settings());
	EXPECT_TRUE(gst_caps_is_equal(atom->caps(), read.caps()));
	EXPECT_TRUE(gst_segment_is_equal(&segment, &read.segment()));
	EXPECT_EQ(GST_CLOCK_TIME_NONE, GST_BUFFER_PTS(read.buffer()));
	EXPECT_EQ(3 * GST_SECOND, GST_BUFFER_DTS(read.buffer()));
	EXPECT_EQ(40 * GST_MSECOND, GST_BUFFER_DURATION(read.buffer()));
	EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(read.buffer(), GST_BUFFER_FLAG_DELTA_UNIT));
	EXPECT_EQ(atom->atomId(), read.atomId());
	ASSERT_EQ(1000u, gst_buffer_get_size(read.buffer()));
	EXPECT_EQ(0, gst_buffer_memcmp(read.buffer(), 0, std::string(1000, '\xAB').data(), 1000));
	EXPECT_TRUE(read.sharedMemoryHandle().isEmpty()) << "the reader keeps a private copy";

	// Settings and null caps.
	Poco::AutoPtr<InputDataAtom> withSettings(new InputDataAtom("s", nullptr, nullptr, payload(10, 1)));
	withSettings->setSettings(gst_structure_from_string("settings, pass=(string)qual, bitrate=(uint)800", nullptr));
	back = readBody(Frame::encode(*withSettings));
	ASSERT_TRUE(back);
	// Missing caps come back as a null pointer and not as empty caps.
	EXPECT_EQ(nullptr, static_cast<const InputDataAtom&>(*back).caps());
	EXPECT_STREQ("qual", gst_structure_get_string(static_cast<const InputDataAtom&>(*back).settings(), "pass"));

	// The sender's buffer lives as long as its atom.
	SharedMemoryHandle copy = handle;
	// Drops the last reference to the atom and with it the shared block. The release by hand that
	// follows then finds nothing to free, and its warning is the proof that the atom had already
	// given the block back.
	atom = nullptr;
	testing::internal::CaptureStderr();
	manager.releaseBuffer(copy);
	EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("WARNING! Trying to free buffer"));
}

// Payloads that already lie in one piece of shared memory are named by the handle where they are.
// Those in several pieces or in ordinary memory are first copied into a block of their own.
TEST_F(Atoms, PayloadsInSharedMemoryTravelInPlaceAndOthersAreCopiedOnce)
{
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	GstAllocator* allocator = SharedMemoryAllocator::get();
	GstAllocationParams params;
	gst_allocation_params_init(&params);
	params.prefix = 64;
	params.padding = 32;
	// GStreamer takes the alignment as a mask, so 127 asks for a multiple of 128.
	params.align = 127;
	GstBuffer* frame = gst_buffer_new_allocate(allocator, 4096, &params);
	ASSERT_NE(nullptr, frame);
	gst_buffer_memset(frame, 0, 0x5A, 4096);
	// Marks the spot where the cropped part begins, so its first byte is 0x33 and the whole
	// frame's is 0x5A.
	gst_buffer_memset(frame, 1000, 0x33, 10);
	GstMapInfo map;
	ASSERT_TRUE(gst_buffer_map(frame, &map, GST_MAP_READ));
	// The alignment holds for the start of the prefix and not for the mapped data, so the 64
	// prefix bytes are taken off before the division.
	EXPECT_EQ(0u, (reinterpret_cast<std::uintptr_t>(map.data) - params.prefix) % 128) << "the alignment asked for";
	gst_buffer_unmap(frame, &map);
	// A part of the frame, as an element that crops would pass on.
	GstBuffer* part = gst_buffer_copy_region(frame, GST_BUFFER_COPY_MEMORY, 1000, 2000);

	struct Case { const char* what; GstBuffer* buffer; bool inPlace; std::size_t size; char first; };
	// One piece comes from the shared allocator and one from ordinary memory. A handle names a
	// single run of bytes, so the two have to be joined by a copy.
	GstBuffer* twoPieces = gst_buffer_new();
	gst_buffer_append_memory(twoPieces, gst_allocator_alloc(allocator, 100, nullptr));
	gst_buffer_append_memory(twoPieces, gst_allocator_alloc(nullptr, 100, nullptr));
	gst_buffer_memset(twoPieces, 0, 0x11, 200);
	// Each atom takes over the reference to its buffer. The whole frame is passed with an extra
	// one because it is still needed after the loop.
	const Case cases[] = {
		{"whole", gst_buffer_ref(frame), true, 4096, 0x5A},
		{"part", part, true, 2000, 0x33},
		{"two pieces", twoPieces, false, 200, 0x11},
		{"plain memory", payload(300, 0x22), false, 300, 0x22},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		Poco::AutoPtr<InputDataAtom> atom(new InputDataAtom("s", nullptr, nullptr, c.buffer));
		// Places the payload without encoding, so the handle can be checked before a frame is
		// made.
		atom->storePayload();
		const SharedMemoryHandle handle = atom->sharedMemoryHandle();
		ASSERT_FALSE(handle.isEmpty());
		if (c.inPlace)
		{
			GstMapInfo info;
			ASSERT_TRUE(gst_buffer_map(atom->buffer(), &info, GST_MAP_READ));
			// Compares addresses and not contents; a faithful copy elsewhere in shared memory
			// would fail here.
			EXPECT_EQ(reinterpret_cast<const char*>(info.data), manager.getReadOnlyData(handle, c.size))
				<< "the handle names the buffer's own bytes";
			gst_buffer_unmap(atom->buffer(), &info);
		}
		Poco::AutoPtr<Atom> back = readBody(Frame::encode(*atom));
		ASSERT_TRUE(back);
		GstBuffer* read = static_cast<const InputDataAtom&>(*back).buffer();
		ASSERT_EQ(c.size, gst_buffer_get_size(read));
		EXPECT_EQ(0, gst_buffer_memcmp(read, 0, std::string(1, c.first).data(), 1));
	}
	// Gives back the reference that get() returned. The memories hold their own reference to the
	// allocator, so it may go before they do.
	gst_object_unref(allocator);

	// The frame's block goes back when its last holder lets go, not with an
	// atom that only borrowed it.
	GstMemory* memory = gst_buffer_get_memory(frame, 0);
	gst_buffer_unref(frame);
	testing::internal::CaptureStderr();
	gst_memory_unref(memory);
	// A second release of the same block would print a warning, so silence means that the atoms
	// which borrowed it did not free it.
	EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// A freshly read atom still points at the sender's bytes, and copyPayload() is what detaches it. A
// receiver has to copy before the sender may reuse the block.
TEST_F(Atoms, AReadPayloadStaysInTheSendersMemoryUntilCopied)
{
	SharedMemoryManager& manager = SharedMemoryManager::instance();
	Poco::AutoPtr<OutputDataAtom> sent(new OutputDataAtom("s", nullptr, nullptr, payload(500, 0x44)));
	const std::vector<char> frame = Frame::encode(*sent);
	Poco::AutoPtr<Atom> back = readBody(frame);
	ASSERT_TRUE(back);
	const OutputDataAtom& read = static_cast<const OutputDataAtom&>(*back);
	// The sender's own address of the payload, used below to overwrite it behind the reader's
	// back.
	char* senderBytes = manager.getData(sent->sharedMemoryHandle());
	ASSERT_NE(nullptr, senderBytes);

	int allocations = 0;
	read.copyPayload([&](gsize size)
	{
		++allocations;
		// Hands out 10 bytes more than asked for, as an allocator may. The size check of 500 below
		// shows that the copy is cut to the payload's length.
		return gst_buffer_new_allocate(nullptr, size + 10, nullptr);
	});
	EXPECT_EQ(1, allocations);
	std::memset(senderBytes, 0x55, 500); // the sender reuses its memory
	// The callback returns null, so a second copy would be noticed both in the count and in the
	// buffer. It must not be called at all.
	read.copyPayload([&](gsize) { ++allocations; return nullptr; });
	EXPECT_EQ(1, allocations) << "copied once";
	ASSERT_EQ(500u, gst_buffer_get_size(read.buffer()));
	// 0x44 is what was sent and 0x55 what the sender wrote later, so this fails if the reader
	// still looked at shared memory.
	EXPECT_EQ(0, gst_buffer_memcmp(read.buffer(), 0, std::string(500, '\x44').data(), 500));
}

TEST_F(Atoms, IdsAreAssignedOnFirstUse)
{
	Poco::AutoPtr<EndOfStreamAtom> plain(new EndOfStreamAtom("s"));
	EXPECT_FALSE(plain->hasAtomId());
	// An atom of a kind without an id reports -1, and asking for it does not assign one.
	EXPECT_EQ(-1, plain->atomId());
	Poco::AutoPtr<OutputDataAtom> first(new OutputDataAtom("s", nullptr, nullptr, payload(1, 0)));
	Poco::AutoPtr<OutputDataAtom> second(new OutputDataAtom("s", nullptr, nullptr, payload(1, 0)));
	// Asked in the reverse of the order of construction: second gets the lower number because its
	// id was requested first. The difference of 1 holds only while nothing else requests an id in
	// between.
	const Poco::Int64 a = second->atomId();
	const Poco::Int64 b = first->atomId();
	EXPECT_GT(a, 0);
	EXPECT_EQ(a + 1, b);
	EXPECT_EQ(b, first->atomId());
}

// Starts from a body that reads and spoils one thing at a time, working back from the end, where
// the handle has a fixed size.
TEST_F(Atoms, MalformedBodiesGiveNoAtom)
{
	std::vector<char> body = Frame::encode(OutputDataAtom("s", gst_caps_from_string("video/x-h264"), nullptr,
		payload(64, 7)));
	body.erase(body.begin(), body.begin() + 4);
	const std::size_t tail = body.size();
	// The handle is the last 1 + 28 + 4 + 4 bytes; the payload size is before it.
	const std::size_t handleAt = tail - 37;
	const std::size_t sizeAt = handleAt - 4;
	const std::size_t kindAt = sizeAt - 1;

	struct Case
	{
		const char* what;
		// Receives the body and then the offsets of the payload kind, the payload size and the
		// handle, in that order. The lambdas capture nothing, so they fit a plain function
		// pointer.
		void (*change)(std::vector<char>&, std::size_t, std::size_t, std::size_t);
	};
	const Case cases[] = {
		{"unknown type", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t) { putAt<Poco::UInt32>(b, 0, 99); }},
		{"truncated", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t) { b.resize(b.size() - 1); }},
		{"name runs past the body", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t)
			{ putAt<Poco::UInt64>(b, 4, 1000); }},
		{"huge name length", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t)
			{ putAt<Poco::UInt64>(b, 4, ~0ull); }},
		{"payload kind X", [](std::vector<char>& b, std::size_t k, std::size_t, std::size_t) { b[k] = 'X'; }},
		{"inline payload past the body", [](std::vector<char>& b, std::size_t k, std::size_t, std::size_t) { b[k] = 'I'; }},
		{"payload beyond the segment", [](std::vector<char>& b, std::size_t, std::size_t s, std::size_t)
			{ putAt<Poco::UInt32>(b, s, 0xFFFFFFF0u); }},
		{"offset beyond the segment", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t h)
			{ putAt<Poco::UInt32>(b, h + 33, 0xFFFFFFF0u); }},
		{"segment larger than the object", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t h)
			{ putAt<Poco::UInt32>(b, h + 29, 0xFFFFFFF0u); putAt<Poco::UInt32>(b, h + 33, 0x7FFFFF00u); }},
		{"short name", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t h) { b[h] = 27; }},
		{"name with a slash", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t h) { b[h + 5] = '/'; }},
		{"unknown segment", [](std::vector<char>& b, std::size_t, std::size_t, std::size_t h) { b[h + 1] ^= 1; }},
	};
	for (const Case& c : cases)
	{
		// A fresh copy for each case, so that the changes do not add up.
		std::vector<char> bad = body;
		c.change(bad, kindAt, sizeAt, handleAt);
		BufferReader reader(bad.data(), bad.size());
		EXPECT_FALSE(Atom::readAtom(reader)) << c.what;
	}
	// The control for the cases above: they are refused because of their one change and not
	// because the body was unreadable anyway.
	BufferReader reader(body.data(), body.size());
	EXPECT_TRUE(Atom::readAtom(reader)) << "the unchanged body reads";

	// The caps-like text is accepted in the settings slot, since its media type is a valid
	// structure name. Only the text that does not parse costs the atom.
	const char* texts[] = {"segment, flags=(int)0", "video/x-raw, format=I420", "not a structure ("};
	for (const char* text : texts)
	{
		const Poco::AutoPtr<Atom> atom = readWithText(text, false);
		if (std::string(text) == "not a structure (")
			EXPECT_FALSE(atom) << text;
		else
			EXPECT_TRUE(atom) << text << " parses as a structure";
	}
}

TEST_F(Atoms, StructureAndCapsTextsThatGStreamerWouldWarnAboutGiveNoAtomAndNoWarning)
{
	// GStreamer's own warnings and criticals, counted while the texts are read.
	int warnings = 0;
	// Takes over the GStreamer log domain and counts through the pointer to warnings. It has to be
	// removed before that variable goes out of scope.
	const guint handler = g_log_set_handler("GStreamer",
		static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
		[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &warnings);
	struct Case
	{
		const char* text;
		bool asCaps;
		bool reads;
	};
	// A semicolon ends a structure, so settings may have one at the end but nothing except spaces
	// behind it, while one inside quotes belongs to the value. Names that begin with a digit or a
	// sign are refused, and so is an empty entry between the semicolons of caps.
	const Case cases[] = {
		{"settings, bitrate=(uint)800;", false, true},
		{"  settings, pass=(string)\"a;0b\";  ", false, true},
		{"0settings, bitrate=(uint)800", false, false},
		{"settings; 9more", false, false},
		{"settings; more", false, false},
		{"-", false, false},
		{"video/x-raw, format=I420, width=16, height=16", true, true},
		{"video/x-h264, note=(string)\"x;\\\";1\"", true, true},
		{"1video/x-raw, format=I420", true, false},
		{"video/x-raw; 2video/x-raw", true, false},
		{"video/x-raw;;", true, false},
		{"+", true, false},
	};
	for (const Case& c : cases)
	{
		const Poco::AutoPtr<Atom> atom = readWithText(c.text, c.asCaps);
		EXPECT_EQ(c.reads, !atom.isNull()) << c.text;
	}
	g_log_remove_handler("GStreamer", handler);
	// Refusing is not enough: the texts must be turned away before GStreamer gets to complain
	// about them.
	EXPECT_EQ(0, warnings);
}

TEST_F(Atoms, FrameReaderBoundsLengths)
{
	int fds[2];
	// The writing is done by a thread because a pipe holds far less than 20,000,000 bytes; a
	// single thread would block in the write before it reached the read.
	ASSERT_EQ(0, ::pipe(fds));
	// A 20,000,000-byte frame is skipped whole, the frame behind it reads.
	std::thread writer([&]
	{
		const Poco::UInt32 big = 20000000;
		Frame::writeFully(fds[1], &big, 4);
		const std::vector<char> junk(65536, 'j');
		// The length counts its own 4 bytes, so 19,999,996 are left: 305 full chunks and a last
		// one of 11,516. One byte more or less would shift the start of the next frame.
		for (std::size_t left = big - 4; left > 0;)
		{
			const std::size_t part = std::min(left, junk.size());
			Frame::writeFully(fds[1], junk.data(), part);
			left -= part;
		}
		const std::vector<char> next = Frame::encode(CloseStreamAtom("after"));
		Frame::writeFully(fds[1], next.data(), next.size());
		// No valid frame can state 3, since the length field alone takes 4.
		const Poco::UInt32 tooShort = 3;
		Frame::writeFully(fds[1], &tooShort, 4);
		::close(fds[1]);
	});
	std::vector<char> body;
	EXPECT_EQ(Frame::FRAME_SKIPPED, Frame::read(fds[0], body));
	// The proof that the skipped frame was consumed to its last byte: the reader is again at the
	// start of a frame.
	ASSERT_EQ(Frame::FRAME_READ, Frame::read(fds[0], body));
	BufferReader reader(body.data(), body.size());
	Poco::AutoPtr<Atom> atom = Atom::readAtom(reader);
	ASSERT_TRUE(atom);
	EXPECT_EQ("after", atom->streamName());
	EXPECT_EQ(Frame::FRAME_END, Frame::read(fds[0], body)) << "a length below 4 ends the input";
	writer.join();
	::close(fds[0]);

	ASSERT_EQ(0, ::pipe(fds));
	// Announces 96 bytes behind the length, but only 3 follow before the writing end is closed.
	// Input that stops inside a frame is reported as truncated and not as a regular end. These 7
	// bytes fit into the pipe, so no thread is needed.
	const Poco::UInt32 length = 100;
	Frame::writeFully(fds[1], &length, 4);
	Frame::writeFully(fds[1], "abc", 3);
	::close(fds[1]);
	EXPECT_EQ(Frame::FRAME_TRUNCATED, Frame::read(fds[0], body));
	::close(fds[0]);
}
