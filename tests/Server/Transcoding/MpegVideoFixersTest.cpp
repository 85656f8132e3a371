// mpeg4postprocessor, mpeg4timestampparser and mpegtimestampparser on
// crafted MPEG-4 Part 2 and MPEG-2 headers: caps, leading and not-coded
// frames, B-frame reordering, computed timestamps, and decoding timestamps
// that rise and never pass the presentation time.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif

#include "H264/quillonbitwriter.h"
#include "VideoFixers/EncodedStream.h"
#include "VideoFixers/MpegHeaders.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/codecparsers/gstmpeg4parser.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using QuillonTest::ElementHarness;
using QuillonTest::EncodedStream;
using namespace QuillonTest::MpegHeaders;

namespace {

// GStreamer times count nanoseconds, so i * 40 * MS is the time of frame i at 25 frames per
// second.
const GstClockTime MS = GST_MSECOND;
const GstClockTime NONE = GST_CLOCK_TIME_NONE;

class MpegVideoFixers: public QuillonTest::GStreamerTest
{
};

// Copies the bytes, so the vector may be a temporary. Without a dts argument the buffer has no
// decoding time, and the element under test has to supply one. Setting delta marks the buffer as
// not being a key frame.
GstBuffer* bufferOf(const std::vector<std::uint8_t>& bytes, GstClockTime pts, bool delta,
	GstClockTime dts = GST_CLOCK_TIME_NONE)
{
	GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DTS(buffer) = dts;
	if (delta)
		GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
	return buffer;
}

// Decoding timestamps never fall and never pass the presentation time;
// within groups the element holds they rise strictly.
void expectSaneDts(const std::vector<GstBuffer*>& out, const char* what, bool strict = true, bool belowPts = true)
{
	GstClockTime last = NONE;
	for (size_t i = 0; i < out.size(); ++i)
	{
		// Checked before the comparisons because an unset time is the largest 64-bit value and
		// would pass as "greater than the last". The ASSERT leaves only this helper; the calling
		// test goes on.
		ASSERT_TRUE(GST_BUFFER_DTS_IS_VALID(out[i])) << what << " buffer " << i;
		if (belowPts)
		{
			EXPECT_LE(GST_BUFFER_DTS(out[i]), GST_BUFFER_PTS(out[i])) << what << " buffer " << i;
		}
		// The first buffer has no predecessor to compare with, which is what NONE in last stands
		// for.
		if (last != NONE && strict)
		{
			EXPECT_GT(GST_BUFFER_DTS(out[i]), last) << what << " buffer " << i;
		}
		if (last != NONE)
		{
			EXPECT_GE(GST_BUFFER_DTS(out[i]), last) << what << " buffer " << i;
		}
		last = GST_BUFFER_DTS(out[i]);
	}
}

// Gives the times in output order, so one comparison with an expected vector checks number, order
// and values together.
std::vector<GstClockTime> ptsOf(const std::vector<GstBuffer*>& out)
{
	std::vector<GstClockTime> pts;
	for (GstBuffer* buffer : out)
		pts.push_back(GST_BUFFER_PTS(buffer));
	return pts;
}

// ---- MPEG-4 Part 2 ----

struct Mpeg4Headers
{
	std::vector<std::uint8_t> config; // visual object sequence up to the VOL
	// Stays 0 when no video object layer could be parsed; a test that needs the width asserts that
	// it is greater than 0.
	guint timeIncrementBits = 0;
};

// The encoder runs at the first call only, and later calls share the result. The headers are built
// in a function rather than in a global so that no pipeline is started while the program loads.
const Mpeg4Headers& mpeg4Headers()
{
	static Mpeg4Headers headers = []
	{
		Mpeg4Headers h;
		EncodedStream stream = EncodedStream::make("videotestsrc num-buffers=2 ! video/x-raw,width=160,height=120,"
			"framerate=25/1 ! avenc_mpeg4 ! mpeg4videoparse");
		h.config = stream.codecData();
		// Looks for the start code 00 00 01 2x: the low four bits number the layer, so the mask
		// accepts 0x20 to 0x2F. The loop bound keeps the read of i + 3 inside the data. Parsing
		// begins at that fourth byte, since the parser expects the start code value without its 00
		// 00 01 prefix.
		for (size_t i = 0; i + 4 < h.config.size(); ++i)
			if (h.config[i] == 0 && h.config[i + 1] == 0 && h.config[i + 2] == 1 && (h.config[i + 3] & 0xF0) == 0x20)
			{
				GstMpeg4VideoObjectLayer vol;
				if (gst_mpeg4_parse_video_object_layer(&vol, nullptr, h.config.data() + i + 3, h.config.size() - i - 3)
					== GST_MPEG4_PARSER_OK)
					h.timeIncrementBits = vol.vop_time_increment_bits;
			}
		return h;
	}();
	return headers;
}

// The frame rate of 25/1 sets the 40 ms frame period on which the expected times and durations of
// the MPEG-4 tests rest.
const char* const MPEG4_CAPS
	= "video/mpeg,mpegversion=4,systemstream=false,parsed=true,width=160,height=120,framerate=25/1";

} // namespace

TEST_F(MpegVideoFixers, Mpeg4PostprocessorCaps)
{
	ElementHarness harness("mpeg4postprocessor");
	harness.setInputCaps("video/x-divx,divxversion=5,width=640,height=480");
	// Parsed back into caps so that the checks do not depend on the order in which the fields are
	// printed.
	GstCaps* out = gst_caps_from_string(harness.outputCaps().c_str());
	ASSERT_TRUE(out);
	GstStructure* s = gst_caps_get_structure(out, 0);
	EXPECT_TRUE(gst_structure_has_name(s, "video/mpeg"));
	int value = 0;
	// Starts as TRUE so that the later EXPECT_FALSE proves the field was really read from the
	// caps.
	gboolean system = TRUE;
	EXPECT_TRUE(gst_structure_get_int(s, "mpegversion", &value));
	EXPECT_EQ(4, value);
	EXPECT_TRUE(gst_structure_get_int(s, "width", &value));
	EXPECT_EQ(640, value);
	EXPECT_TRUE(gst_structure_get_boolean(s, "systemstream", &system));
	EXPECT_FALSE(system);
	EXPECT_FALSE(gst_structure_has_field(s, "divxversion"));
	gst_caps_unref(out);

	// DivX 3 gets no output caps. The buffer pushed next starts like a real frame (00 00 01 B6)
	// and must still be refused as not negotiated.
	ElementHarness divx3("mpeg4postprocessor");
	divx3.setInputCaps("video/x-divx,divxversion=3");
	EXPECT_EQ("", divx3.outputCaps());
	EXPECT_EQ(GST_FLOW_NOT_NEGOTIATED, divx3.pushBytes({0, 0, 1, 0xB6, 0}));
}

TEST_F(MpegVideoFixers, Mpeg4LeadingDeltaFramesDroppedUpToHundred)
{
	ElementHarness harness("mpeg4timestampparser");
	harness.setInputCaps(MPEG4_CAPS);
	// No key frame ever comes, so only the limit lets anything through: frames 0 to 99 are dropped
	// and frame 100, at 4000 ms, is the first of the 50 that come out.
	for (int i = 0; i < 150; ++i)
		harness.push(bufferOf(vop(1), i * 40 * MS, true));
	// The end of stream releases what the element still holds; without it the count would come out
	// short.
	harness.pushEos();
	std::vector<GstBuffer*> out = harness.pullAll();
	ASSERT_EQ(50u, out.size());
	EXPECT_EQ(100 * 40 * MS, GST_BUFFER_PTS(out[0]));
	ElementHarness::unrefAll(out);
}

TEST_F(MpegVideoFixers, Mpeg4GroupsReordered)
{
	ASSERT_FALSE(mpeg4Headers().config.empty());
	struct Case
	{
		const char* name;
		std::vector<GstClockTime> pts; // I0 P3 B1 B2 P6 in decode order
		std::vector<GstClockTime> expected; // output order
	};
	// The buffers keep their decode order in both cases and only the times change. In the second
	// case the input times simply rise, so P3 takes 120 ms from the last B frame and the B frames
	// move forward to 40 and 80 ms. P6 has no B frame behind it and keeps 160 ms.
	const Case cases[] = {
		{"presentation times", {0, 120 * MS, 40 * MS, 80 * MS, 240 * MS}, {0, 120 * MS, 40 * MS, 80 * MS, 240 * MS}},
		{"times in decode order", {0, 40 * MS, 80 * MS, 120 * MS, 160 * MS}, {0, 120 * MS, 40 * MS, 80 * MS, 160 * MS}},
	};
	// MPEG-4 coding types: 0 is an I, 1 a P and 2 a B frame.
	const int types[] = {0, 1, 2, 2, 1};
	for (const Case& c : cases)
	{
		ElementHarness harness("mpeg4timestampparser");
		harness.setInputCaps(MPEG4_CAPS);
		harness.push(bufferOf(mpeg4Headers().config + vop(0), c.pts[0], false));
		EXPECT_TRUE(harness.pullAll().empty()) << c.name << ": the anchor is held";
		for (int i = 1; i < 5; ++i)
			harness.push(bufferOf(vop(types[i]), c.pts[i], true));
		std::vector<GstBuffer*> out = harness.pullAll();
		// P6 is still inside, because B frames that belong before it could follow. Only the end of
		// stream releases it.
		EXPECT_EQ(4u, out.size()) << c.name;
		harness.pushEos();
		std::vector<GstBuffer*> rest = harness.pullAll();
		out.insert(out.end(), rest.begin(), rest.end());
		EXPECT_EQ(c.expected, ptsOf(out)) << c.name;
		expectSaneDts(out, c.name);
		for (GstBuffer* buffer : out)
			EXPECT_EQ(40 * MS, GST_BUFFER_DURATION(buffer)) << c.name;
		ElementHarness::unrefAll(out);
	}
}

TEST_F(MpegVideoFixers, Mpeg4NotCodedVopHandsOverItsTime)
{
	const Mpeg4Headers& headers = mpeg4Headers();
	ASSERT_GT(headers.timeIncrementBits, 0u);
	// The width of the time increment field is set by the stream's own layer header. With another
	// width the bit that says "not coded" would land in the wrong place.
	const std::vector<std::uint8_t> placeholder = notCodedVop(headers.timeIncrementBits);
	ASSERT_LT(placeholder.size(), 10u);

	ElementHarness harness("mpeg4timestampparser");
	harness.setInputCaps(MPEG4_CAPS);
	harness.push(bufferOf(headers.config + vop(0), 0, false));
	harness.push(bufferOf(vop(1), 40 * MS, true));
	// A coded frame with the time of the one before it, then the
	// placeholder with the time the coded frame should have had.
	harness.push(bufferOf(vop(2), 40 * MS, true));
	GstBuffer* notCoded = bufferOf(placeholder, 80 * MS, true, 80 * MS);
	GST_BUFFER_DURATION(notCoded) = 40 * MS;
	harness.push(notCoded);
	harness.pushEos();
	std::vector<GstBuffer*> out = harness.pullAll();
	// Four buffers go in and three come out, since the placeholder itself is swallowed. Its 80 ms
	// replaces the repeated 40 ms, and the times 0, 40, 80 are then reordered as in
	// Mpeg4GroupsReordered: the P frame gets 80 ms and the B frame 40 ms.
	ASSERT_EQ(3u, out.size());
	EXPECT_EQ((std::vector<GstClockTime>{0, 80 * MS, 40 * MS}), ptsOf(out));
	expectSaneDts(out, "not coded");
	ElementHarness::unrefAll(out);
}

TEST_F(MpegVideoFixers, Mpeg4HeldBFramesAreBounded)
{
	ElementHarness harness("mpeg4timestampparser");
	harness.setInputCaps(MPEG4_CAPS);
	harness.push(bufferOf(mpeg4Headers().config + vop(0), 0, false));
	for (int i = 1; i <= 200; ++i)
		harness.push(bufferOf(vop(2), i * 40 * MS, true));
	// Pulled before the end of stream, which would empty a group of unlimited size as well and
	// hide the difference. Of the 201 frames pushed, at least 150 must already be out by now.
	std::vector<GstBuffer*> out = harness.pullAll();
	EXPECT_GE(out.size(), 150u);
	ElementHarness::unrefAll(out);
	harness.pushEos();
	out = harness.pullAll();
	EXPECT_LE(out.size(), 50u);
	ElementHarness::unrefAll(out);
}

// ---- MPEG-2 ----

namespace {

// Unlike MPEG4_CAPS these name no frame rate, so each MPEG-2 test puts a sequence header into its
// first picture.
const char* const MPEG2_CAPS = "video/mpeg,mpegversion=2,systemstream=false,parsed=true";

} // namespace

TEST_F(MpegVideoFixers, Mpeg2TimestampsFromPictureTypes)
{
	struct Case
	{
		const char* name;
		std::vector<GstClockTime> in; // I0 P3 B1 B2 P6 in decode order
		std::vector<GstClockTime> expected;
		bool strict; // a timed anchor leaves at once, before its B frames are known
	};
	// A time given on an anchor wins over counting: P6 keeps 240 ms although it would be 160 ms by
	// frame count. In the second case only I0 has a time; P3 follows two B frames and so lands
	// three periods later, at 120 ms, and P6 one period after that.
	const Case cases[] = {
		{"anchors timed", {0, 120 * MS, NONE, NONE, 240 * MS}, {0, 120 * MS, 40 * MS, 80 * MS, 240 * MS}, false},
		{"anchors held", {0, NONE, NONE, NONE, NONE}, {0, 120 * MS, 40 * MS, 80 * MS, 160 * MS}, true},
	};
	// MPEG-2 picture types count from 1: I, P, B. They are one higher than the MPEG-4 types used
	// above.
	const int types[] = {1, 2, 3, 3, 2};
	for (const Case& c : cases)
	{
		ElementHarness harness("mpegtimestampparser");
		harness.setInputCaps(MPEG2_CAPS);
		for (int i = 0; i < 5; ++i)
		{
			Picture p;
			p.type = types[i];
			p.sequenceHeader = i == 0;
			harness.push(bufferOf(mpeg2Picture(p), c.in[i], i != 0));
		}
		harness.pushEos();
		std::vector<GstBuffer*> out = harness.pullAll();
		EXPECT_EQ(c.expected, ptsOf(out)) << c.name;
		expectSaneDts(out, c.name, c.strict);
		ElementHarness::unrefAll(out);
	}
}

TEST_F(MpegVideoFixers, Mpeg2FieldRepetitionDurations)
{
	struct Case
	{
		const char* name;
		bool progressiveSequence, topFieldFirst, progressiveFrame;
		GstClockTime duration;
	};
	// All cases repeat the first field, at 40 ms a frame or 20 ms a field. A progressive sequence
	// repeats whole frames, three in total with the top field first and two without. In an
	// interlaced sequence a progressive frame lasts three fields, 60 ms, while an interlaced frame
	// keeps its plain 40 ms.
	const Case cases[] = {
		{"progressive, top field first", true, true, true, 120 * MS},
		{"progressive", true, false, true, 80 * MS},
		{"interlaced, progressive frame", false, false, true, 60 * MS},
		{"interlaced, interlaced frame", false, false, false, 40 * MS},
	};
	for (const Case& c : cases)
	{
		ElementHarness harness("mpegtimestampparser");
		harness.setInputCaps(MPEG2_CAPS);
		Picture p;
		p.type = 1;
		p.sequenceHeader = true;
		p.progressiveSequence = c.progressiveSequence;
		p.repeatFirstField = true;
		p.topFieldFirst = c.topFieldFirst;
		p.progressiveFrame = c.progressiveFrame;
		harness.push(bufferOf(mpeg2Picture(p), 0, false));
		harness.pushEos();
		std::vector<GstBuffer*> out = harness.pullAll();
		ASSERT_EQ(1u, out.size()) << c.name;
		EXPECT_EQ(c.duration, GST_BUFFER_DURATION(out[0])) << c.name;
		ElementHarness::unrefAll(out);
	}
}

TEST_F(MpegVideoFixers, Mpeg2DiscontinuityAndBoundedGroups)
{
	ElementHarness harness("mpegtimestampparser");
	harness.setInputCaps(MPEG2_CAPS);
	Picture i;
	i.type = 1;
	i.sequenceHeader = true;
	Picture p;
	p.type = 2;
	Picture b;
	b.type = 3;
	harness.push(bufferOf(mpeg2Picture(i), 0, false));
	harness.push(bufferOf(mpeg2Picture(p), NONE, true));
	harness.push(bufferOf(mpeg2Picture(b), NONE, true));
	EXPECT_EQ(1u, harness.pullAll().size());

	// A discontinuity lets the held group go and starts again from the
	// next timed anchor.
	GstBuffer* restart = bufferOf(mpeg2Picture(i), 10 * GST_SECOND, false);
	GST_BUFFER_FLAG_SET(restart, GST_BUFFER_FLAG_DISCONT);
	harness.push(restart);
	std::vector<GstBuffer*> out = harness.pullAll();
	// The held P and B pictures come first, then the restart picture, which has a time and leaves
	// without waiting for an end of stream.
	ASSERT_EQ(3u, out.size());
	EXPECT_EQ(10 * GST_SECOND, GST_BUFFER_PTS(out[2]));
	ElementHarness::unrefAll(out);

	// An anchor without time followed by endless B frames is not kept for ever.
	harness.push(bufferOf(mpeg2Picture(p), NONE, true));
	for (int n = 0; n < 100; ++n)
		harness.push(bufferOf(mpeg2Picture(b), NONE, true));
	out = harness.pullAll();
	// No end of stream has been sent, so these are buffers the element let go by itself, out of
	// 101 pushed.
	EXPECT_GE(out.size(), 60u);
	// Such a stream has no usable times; the DTS still never fall.
	expectSaneDts(out, "bounded", false, false);
	ElementHarness::unrefAll(out);
}

TEST_F(MpegVideoFixers, FactoriesRanksAndTypeNames)
{
	// One row per element. The registered type name is checked apart from the factory name because
	// the two can differ, if only in case.
	struct Case
	{
		const char* factory;
		guint rank;
		const char* typeName;
		const char* klass;
	};
	// The MPEG-4 timestamp parser ranks far above every stock element so
	// that decodebin always puts it behind a parser.
	const Case cases[] = {
		{"h264postprocessor", GST_RANK_NONE, "GstH264Postprocessor", "Parser"},
		{"H264Processor", GST_RANK_PRIMARY, "H264Processor", "Codec/Video/Parser"},
		{"mpeg4postprocessor", GST_RANK_NONE, "Mpeg4Postprocessor", "Parser"},
		{"mpeg4timestampparser", 10000000, "Mpeg4TimestampParser", "Codec/Video/Parser"},
		{"mpegtimestampparser", GST_RANK_PRIMARY, "MpegTimestampParser", "Codec/Parser/Video"},
		{"yv12converter", GST_RANK_NONE, "YV12Converter", "Converter"},
	};
	for (const Case& c : cases)
	{
		GstElementFactory* factory = gst_element_factory_find(c.factory);
		ASSERT_TRUE(factory) << c.factory;
		EXPECT_EQ(c.rank, gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory))) << c.factory;
		EXPECT_STREQ(c.klass, gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS)) << c.factory;
		GstElement* element = gst_element_factory_create(factory, nullptr);
		ASSERT_TRUE(element) << c.factory;
		EXPECT_STREQ(c.typeName, G_OBJECT_TYPE_NAME(element));
		// Both the element and the factory found by name are references owned by this loop.
		gst_object_unref(element);
		gst_object_unref(factory);
	}
}

TEST_F(MpegVideoFixers, ParsersLinkTheirSinkAndSourceEachWay)
{
	for (const char* name : {"H264Processor", "mpeg4timestampparser", "mpegtimestampparser"})
	{
		GstElement* element = gst_element_factory_make(name, nullptr);
		ASSERT_TRUE(element) << name;
		GstPad* sink = gst_element_get_static_pad(element, "sink");
		GstPad* src = gst_element_get_static_pad(element, "src");
		ASSERT_TRUE(sink && src) << name;
		for (GstPad* pad : {sink, src})
		{
			GstIterator* links = gst_pad_iterate_internal_links(pad);
			ASSERT_TRUE(links) << name;
			GValue item = G_VALUE_INIT;
			// Exactly one link is expected: the first call yields the opposite pad and the second
			// must report the end. The value holds a reference to the pad, so it is unset before
			// it is used again.
			ASSERT_EQ(GST_ITERATOR_OK, gst_iterator_next(links, &item)) << name;
			EXPECT_EQ(pad == sink ? src : sink, GST_PAD(g_value_get_object(&item))) << name;
			g_value_unset(&item);
			EXPECT_EQ(GST_ITERATOR_DONE, gst_iterator_next(links, &item)) << name;
			gst_iterator_free(links);
		}
		gst_object_unref(sink);
		gst_object_unref(src);
		gst_object_unref(element);
	}
}
