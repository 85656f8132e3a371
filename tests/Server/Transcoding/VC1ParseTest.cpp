// vc1parse2 on generated advanced-profile streams: one buffer per frame
// with the headers in front of I frames, caps from the sequence header,
// interpolated timestamps, pass-through without start codes, and the last
// frame at end of stream.

#include "VC1StreamMaker.h"

#include "VC1Parse/vc1packetizer.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using QuillonTest::ElementHarness;
using QuillonTest::VC1Stream;
using QuillonTest::VC1StreamSpec;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Size, frame rate and stream format are left open, so a test that finds a size or rate in the
// output caps knows that it came from the stream.
const char* const INPUT_CAPS = "video/x-wmv,wmvversion=3,format=WVC1";

class VC1ParseTest: public QuillonTest::GStreamerTest
{
};

// Holds copies of what a buffer carried, so that it stays valid after the buffer is released.
struct Output
{
	Bytes bytes;
	GstClockTime pts;
	GstClockTime dts;
	guint flags;
};

// Takes what the element has put out since the last call. The buffers are released only after
// their bytes, times and flags have been copied.
std::vector<Output> pullOutputs(ElementHarness& harness)
{
	std::vector<Output> outputs;
	std::vector<GstBuffer*> buffers = harness.pullAll();
	for (GstBuffer* buffer : buffers)
		outputs.push_back({ElementHarness::bytesOf(buffer), GST_BUFFER_PTS(buffer), GST_BUFFER_DTS(buffer),
			GST_BUFFER_FLAGS(buffer)});
	ElementHarness::unrefAll(buffers);
	return outputs;
}

// Copies the range into a new buffer, so the source bytes may go away afterwards. The range from
// offset to offset + size must lie within bytes.
GstBuffer* bufferOf(const Bytes& bytes, std::size_t offset, std::size_t size, GstClockTime pts = GST_CLOCK_TIME_NONE,
	GstClockTime dts = GST_CLOCK_TIME_NONE)
{
	GstBuffer* buffer = gst_buffer_new_memdup(bytes.data() + offset, size);
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DTS(buffer) = dts;
	return buffer;
}

// Pushes the bytes in chunks of the given size (0: one buffer).
void pushInChunks(ElementHarness& harness, const Bytes& bytes, std::size_t chunk)
{
	// With empty bytes the chunk stays 0, but then the loop below doesn't run at all.
	if (!chunk)
		chunk = bytes.size();
	// The last chunk is cut to what is left. A failed ASSERT_EQ leaves this helper only, not the
	// test that called it.
	for (std::size_t offset = 0; offset < bytes.size(); offset += chunk)
		ASSERT_EQ(GST_FLOW_OK, harness.push(bufferOf(bytes, offset, std::min(chunk, bytes.size() - offset))));
}

// The range isn't checked: offset + size must not exceed the size of bytes.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t size)
{
	return Bytes(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + size));
}

Bytes concat(std::initializer_list<Bytes> parts)
{
	Bytes all;
	for (const Bytes& part : parts)
		all.insert(all.end(), part.begin(), part.end());
	return all;
}

} // namespace

TEST_F(VC1ParseTest, OneBufferPerFrameAndTheLastFrameAtEndOfStream)
{
	const VC1Stream stream = QuillonTest::makeVC1Stream();
	// Each chunk of the first buffer holds a start code: a first buffer
	// without one makes the element pass the stream through.
	for (std::size_t chunk : {std::size_t(0), std::size_t(5), std::size_t(7), std::size_t(188)})
	{
		SCOPED_TRACE(chunk);
		// A new element for each chunk size, since the first buffer decides whether the stream is
		// parsed or passed through.
		ElementHarness harness("vc1parse2");
		harness.setInputCaps(INPUT_CAPS);
		pushInChunks(harness, stream.bytes, chunk);
		std::vector<Output> outputs = pullOutputs(harness);
		// The last unit waits for a start code behind it, and the frame
		// before it for a unit that ends it, until the stream ends.
		EXPECT_EQ(stream.frames.size() - 2, outputs.size());
		harness.pushEos();
		std::vector<Output> rest = pullOutputs(harness);
		outputs.insert(outputs.end(), rest.begin(), rest.end());
		ASSERT_EQ(stream.frames.size(), outputs.size());
		for (std::size_t i = 0; i < outputs.size(); ++i)
		{
			// The maker records where each frame starts and how long it is, with any headers in
			// front counted in. The output must match these ranges byte for byte, whatever the
			// chunk size was.
			EXPECT_EQ(slice(stream.bytes, stream.frames[i].offset, stream.frames[i].size), outputs[i].bytes)
				<< "frame " << i << " (" << stream.frames[i].type << ")";
			EXPECT_EQ(0u, outputs[i].flags & GST_BUFFER_FLAG_DELTA_UNIT);
		}
	}
}

TEST_F(VC1ParseTest, FramesBeforeTheHeadersAreDroppedAndIFramesCarryThem)
{
	const VC1Stream stream = QuillonTest::makeVC1Stream();
	const Bytes p = QuillonTest::vc1FrameUnit('P', false, 50);
	const Bytes b = QuillonTest::vc1FrameUnit('B', false, 60);
	const Bytes i = QuillonTest::vc1FrameUnit('I', false, 70);
	// P and B before any sequence header; a P between the sequence header
	// and the entry point; then an I frame whose headers came earlier, and a
	// P frame.
	const Bytes input = concat({p, b, stream.sequenceHeader, p, stream.entryPoint, i, p});

	ElementHarness harness("vc1parse2");
	harness.setInputCaps(INPUT_CAPS);
	ASSERT_EQ(GST_FLOW_OK, harness.push(bufferOf(input, 0, input.size())));
	harness.pushEos();
	std::vector<Output> outputs = pullOutputs(harness);
	ASSERT_EQ(2u, outputs.size());
	EXPECT_EQ(concat({stream.sequenceHeader, stream.entryPoint, i}), outputs[0].bytes);
	EXPECT_EQ(p, outputs[1].bytes);
}

// One stream variant and what its output caps must show. Only the fields named in expected are
// compared, so a case can name just the ones it is about.
struct CapsCase
{
	const char* name;
	VC1StreamSpec spec;
	const char* expected; /// fields the caps must hold
	const char* absent;   /// a field that must be missing, or ""
};

// Takes a plain function pointer, so the lambdas passed in can't capture anything. The change runs
// last and could replace the frame count too.
VC1StreamSpec specWith(void (*change)(VC1StreamSpec&))
{
	VC1StreamSpec spec;
	spec.frames = 3;
	change(spec);
	return spec;
}

TEST_F(VC1ParseTest, CapsFromTheSequenceHeader)
{
	// The rate codes 1 and 2 stand for 24 and 1.001, hence 24000/1001. An explicit rate is stored
	// in units of 1/32 less one: 959 gives 960/32 = 30/1.
	const CapsCase cases[] = {
		{"25 fps", specWith([](VC1StreamSpec&) {}),
			"video/x-wmv,wmvversion=3,format=WVC1,parsed=true,width=320,height=240,framerate=25/1,"
			"pixel-aspect-ratio=1/1,interlaced=false", ""},
		{"24000/1001", specWith([](VC1StreamSpec& s) { s.rateNumeratorCode = 1; s.rateDenominatorCode = 2; }),
			"video/x-wmv,framerate=24000/1001", ""},
		{"explicit 959", specWith([](VC1StreamSpec& s) { s.explicitRate = 959; }), "video/x-wmv,framerate=30/1", ""},
		{"no rate", specWith([](VC1StreamSpec& s) { s.frameRate = false; }), "video/x-wmv,width=320", "framerate"},
		{"anamorphic", specWith([](VC1StreamSpec& s) {
			// The pixel aspect ratio is display width times coded height over display height times
			// coded width: 1920 * 1080 / (1080 * 1440) = 2073600 / 1555200 = 4/3.
			s.width = 1440; s.height = 1080; s.displayWidth = 1920; s.displayHeight = 1080; }),
			"video/x-wmv,width=1440,height=1080,pixel-aspect-ratio=4/3", ""},
		{"interlaced", specWith([](VC1StreamSpec& s) { s.interlaced = true; }), "video/x-wmv,interlaced=true", ""},
	};
	for (const CapsCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		const VC1Stream stream = QuillonTest::makeVC1Stream(c.spec);
		ElementHarness harness("vc1parse2");
		harness.setInputCaps(INPUT_CAPS);
		ASSERT_EQ(GST_FLOW_OK, harness.push(bufferOf(stream.bytes, 0, stream.bytes.size())));
		harness.pushEos();
		std::vector<Output> outputs = pullOutputs(harness);
		EXPECT_EQ(stream.frames.size(), outputs.size());

		GstCaps* caps = gst_caps_from_string(harness.outputCaps().c_str());
		ASSERT_NE(nullptr, caps) << harness.outputCaps();
		GstCaps* expected = gst_caps_from_string(c.expected);
		// Being a subset means that each expected field is there with a fitting value, while
		// further fields such as codec_data are allowed.
		EXPECT_TRUE(gst_caps_is_subset(caps, expected)) << harness.outputCaps();
		GstStructure* s = gst_caps_get_structure(caps, 0);
		// An empty string means that the case has no field to check for absence.
		if (*c.absent)
		{
			EXPECT_FALSE(gst_structure_has_field(s, c.absent));
		}
		// The codec data: sequence header and entry point with their start codes.
		const GValue* value = gst_structure_get_value(s, "codec_data");
		ASSERT_NE(nullptr, value);
		EXPECT_EQ(concat({stream.sequenceHeader, stream.entryPoint}),
			ElementHarness::bytesOf(gst_value_get_buffer(value)));
		// The structure and the codec data value belong to caps, so caps are released only after
		// the comparison.
		gst_caps_unref(expected);
		gst_caps_unref(caps);
	}
}

// At 25 frames per second a frame lasts 40 ms, so the decoding times run 1000, 1040, 1080 and 1120
// ms from the single time given.
TEST_F(VC1ParseTest, TimestampsAreInterpolatedAtTheFrameRate)
{
	VC1StreamSpec spec;
	spec.pictures = "IPB";
	spec.frames = 4;
	const VC1Stream stream = QuillonTest::makeVC1Stream(spec);

	ElementHarness harness("vc1parse2");
	harness.setInputCaps(INPUT_CAPS);
	// The first frame with PTS and DTS 1 s, the others without times.
	for (std::size_t i = 0; i < stream.frames.size(); ++i)
	{
		// Each frame gets a buffer of its own, so the time on the first buffer belongs to the
		// first frame alone.
		const GstClockTime time = i == 0 ? GST_SECOND : GST_CLOCK_TIME_NONE;
		ASSERT_EQ(GST_FLOW_OK, harness.push(bufferOf(stream.bytes, stream.frames[i].offset, stream.frames[i].size,
			time, time)));
	}
	harness.pushEos();
	std::vector<Output> outputs = pullOutputs(harness);
	ASSERT_EQ(4u, outputs.size());
	const GstClockTime ms = GST_MSECOND;
	EXPECT_EQ(1000 * ms, outputs[0].dts);
	EXPECT_EQ(1000 * ms, outputs[0].pts);
	EXPECT_EQ(1040 * ms, outputs[1].dts);
	EXPECT_EQ(GST_CLOCK_TIME_NONE, outputs[1].pts) << "a P frame of a stream with B frames";
	EXPECT_EQ(1080 * ms, outputs[2].dts);
	EXPECT_EQ(1080 * ms, outputs[2].pts) << "a B frame is presented when decoded";
	EXPECT_EQ(1120 * ms, outputs[3].dts);
}

TEST_F(VC1ParseTest, FramesResumeAfterAFlush)
{
	const VC1Stream stream = QuillonTest::makeVC1Stream();
	ElementHarness harness("vc1parse2");
	harness.setInputCaps(INPUT_CAPS);
	pushInChunks(harness, std::vector<std::uint8_t>(stream.bytes.begin(),
		stream.bytes.begin() + static_cast<long>(stream.frames[5].offset)), 0);
	// Five frames went in, and the last two are still held back: 5 - 2 = 3.
	EXPECT_EQ(3u, pullOutputs(harness).size());

	// A flush keeps the headers: the frames of the next GOP come out with
	// their headers and the last one at the end.
	harness.pushEvent(gst_event_new_flush_start());
	// A flush also discards the segment, so a new one has to follow before the next buffer.
	harness.pushEvent(gst_event_new_flush_stop(TRUE));
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	harness.pushEvent(gst_event_new_segment(&segment));
	// Index 10, counted from 0, is where the next group begins. Frames 5 to 9 are never pushed, as
	// after a seek.
	const std::size_t tenth = stream.frames[10].offset;
	ASSERT_EQ(GST_FLOW_OK, harness.push(bufferOf(stream.bytes, tenth, stream.bytes.size() - tenth, 0, 0)));
	harness.pushEos();
	std::vector<Output> outputs = pullOutputs(harness);
	ASSERT_GE(outputs.size(), 20u);
	// Only the last 20 outputs are compared, so anything that came out ahead of them is tolerated:
	// with 21 outputs the comparison starts at 1. It covers frames 10 to 29, so the default stream
	// must have at least 30.
	const std::size_t first = outputs.size() - 20;
	for (std::size_t i = 0; i < 20; ++i)
		EXPECT_EQ(slice(stream.bytes, stream.frames[10 + i].offset, stream.frames[10 + i].size),
			outputs[first + i].bytes) << i;
}

TEST_F(VC1ParseTest, BuffersWithoutStartCodesPassThrough)
{
	// Holds 00 00 02, which resembles a start code but isn't one.
	const Bytes frame = {0x12, 0x34, 0x00, 0x00, 0x02, 0x56, 0x78, 0x9A};
	ElementHarness harness("vc1parse2");
	harness.setInputCaps("video/x-wmv,wmvversion=3,format=WVC1,width=64,height=48");
	ASSERT_EQ(GST_FLOW_OK, harness.push(bufferOf(frame, 0, frame.size(), 40 * GST_MSECOND)));
	// Pulled without an end of stream: in pass-through nothing waits for a following unit.
	std::vector<Output> outputs = pullOutputs(harness);
	ASSERT_EQ(1u, outputs.size());
	EXPECT_EQ(frame, outputs[0].bytes);
	EXPECT_EQ(40 * GST_MSECOND, outputs[0].pts);
	GstCaps* caps = gst_caps_from_string(harness.outputCaps().c_str());
	GstCaps* expected = gst_caps_from_string("video/x-wmv,wmvversion=3,format=WVC1,width=64,height=48,parsed=true");
	// Equality, not a subset as in the sequence header test: parsed=true must be the only addition
	// to the input caps.
	EXPECT_TRUE(gst_caps_is_equal(caps, expected)) << harness.outputCaps();
	gst_caps_unref(expected);
	gst_caps_unref(caps);
}

TEST_F(VC1ParseTest, ABufferBeforeCapsIsAFlowError)
{
	const VC1Stream stream = QuillonTest::makeVC1Stream();
	ElementHarness harness("vc1parse2");
	// The stream start and the segment are sent by hand, so that the caps are what is missing when
	// the buffer arrives.
	harness.pushEvent(gst_event_new_stream_start("vc1"));
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	harness.pushEvent(gst_event_new_segment(&segment));
	EXPECT_EQ(GST_FLOW_ERROR, harness.push(bufferOf(stream.bytes, 0, stream.bytes.size())));
}

TEST_F(VC1ParseTest, EmulationPreventionBytesAreRemoved)
{
	struct Case
	{
		Bytes in;
		// The most bytes the function may write. In the case with capacity 2, four input bytes
		// give only the first two.
		std::size_t capacity;
		Bytes out;
	};
	// In the first case the 03 after two zeros is dropped, so five bytes become four. The longer
	// case has two such escapes and shrinks from ten bytes to eight.
	const Case cases[] = {
		{{0x00, 0x00, 0x03, 0x01, 0x05}, 8, {0x00, 0x00, 0x01, 0x05}},
		// Within the last 3 bytes the 03 stays.
		{{0x00, 0x00, 0x03}, 8, {0x00, 0x00, 0x03}},
		{{0x11, 0x00, 0x00, 0x03, 0x02, 0x00, 0x00, 0x03, 0x00, 0x07}, 8, {0x11, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07}},
		{{0x01, 0x02, 0x03, 0x04}, 2, {0x01, 0x02}},
		{{}, 4, {}},
	};
	for (const Case& c : cases)
	{
		// The 0xEE filling makes a byte that is counted in n but was never written show up in the
		// comparison.
		Bytes out(c.capacity + 4, 0xEE);
		const std::size_t n = vc1_decode_ridu(out.data(), c.capacity, c.in.data(), c.in.size());
		out.resize(n);
		EXPECT_EQ(c.out, out);
	}
}

TEST_F(VC1ParseTest, FractionsAreReducedIntoThirtyTwoBits)
{
	struct Case
	{
		std::uint64_t a, b;
		unsigned num, den;
	};
	// A zero on either side gives 0/1, so the result never has a denominator of 0. A value too
	// large for 32 bits is held at 0xFFFFFFFF/1. In the last case the convergents are 1/1 and then
	// the fraction itself, whose parts don't fit, so 1/1 remains.
	const Case cases[] = {
		{24000, 1001, 24000, 1001},
		{960, 32, 30, 1},
		{2073600, 1555200, 4, 3},
		{7, 0, 0, 1},
		{0, 5, 0, 1},
		// 2^40 / 3: the integer part is too large.
		{1ULL << 40, 3, 0xFFFFFFFFu, 1},
		// (2^33 + 1) / 2^33: the nearest convergent that fits.
		{(1ULL << 33) + 1, 1ULL << 33, 1, 1},
	};
	for (const Case& c : cases)
	{
		// Both start at 99, a value no case expects, so a result that isn't written fails the
		// check.
		unsigned num = 99, den = 99;
		vc1_ureduce(&num, &den, c.a, c.b);
		EXPECT_EQ(c.num, num) << c.a << "/" << c.b;
		EXPECT_EQ(c.den, den) << c.a << "/" << c.b;
	}
}
