// h264postprocessor and H264Processor on real x264 access units in a
// harness: decoding timestamps, parameter sets, access-unit cuts, leading
// delta frames, field joining, the IDR tag and what a new segment does to
// held frames.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif

#include "H264/h264sps.h"
#include "VideoFixers/EncodedStream.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using QuillonTest::ElementHarness;
using QuillonTest::EncodedStream;

namespace {

// Drives the two elements through a harness with copies of access units from one encoded stream
// that the whole suite shares and never changes. A test sets properties and output caps first,
// then the input caps, pushes frames with timestamps of its own choice, and pulls the buffers and
// events that come out. Both elements can hold frames back, so what is pulled before and after end
// of stream or a new segment is part of what is checked. Pulled buffers and events belong to the
// test, which releases them.
class H264StreamElements: public QuillonTest::GStreamerTest
{
protected:
	static void SetUpTestSuite()
	{
		// This method hides the base method of the same name, so that one has to be called by
		// hand, and before the stream is encoded.
		QuillonTest::GStreamerTest::SetUpTestSuite();
		stream = new EncodedStream(EncodedStream::h264(30, 10));
	}

	static void TearDownTestSuite()
	{
		delete stream;
		stream = nullptr;
	}

	static std::string capsText()
	{
		// The text is allocated by GStreamer and has to go back through g_free, so it is copied
		// into a string first.
		gchar* text = gst_caps_to_string(stream->caps);
		std::string result(text);
		g_free(text);
		return result;
	}

	// A copy of access unit i (in decode order) with new timestamps.
	static GstBuffer* frame(size_t i, GstClockTime pts, GstClockTime dts = GST_CLOCK_TIME_NONE)
	{
		// The copy has its own timestamps and flags, so setting them leaves the shared stream
		// alone. The delta flag is carried over, which the elements and isKey() both see.
		GstBuffer* buffer = gst_buffer_copy(stream->buffers.at(i));
		GST_BUFFER_PTS(buffer) = pts;
		GST_BUFFER_DTS(buffer) = dts;
		return buffer;
	}

	// Presentation time of access unit i with the stream starting at 0
	// (the encoder starts it far out to leave room for negative DTS).
	static GstClockTime ptsFromZero(size_t i)
	{
		// The subtraction is unsigned, so unit 0 must have the earliest presentation time; an
		// earlier one would wrap to a huge value.
		return GST_BUFFER_PTS(stream->buffers.at(i)) - GST_BUFFER_PTS(stream->buffers.at(0));
	}

	static bool isKey(size_t i) { return !GST_BUFFER_FLAG_IS_SET(stream->buffers.at(i), GST_BUFFER_FLAG_DELTA_UNIT); }

	static EncodedStream* stream;
};

EncodedStream* H264StreamElements::stream = nullptr;

// Looks for 00 00 01 and takes the low five bits of the byte behind it, so 0x67 gives 7. A
// four-byte start code is found one byte later by its last three bytes. A start code with nothing
// behind it is left out.
std::vector<int> annexBTypes(const std::vector<std::uint8_t>& data)
{
	std::vector<int> types;
	for (size_t i = 0; i + 3 < data.size(); ++i)
		if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
		{
			types.push_back(data[i + 3] & 0x1F);
			// Together with the loop's own step this lands on the NAL header byte.
			i += 2;
		}
	return types;
}

int count(const std::vector<int>& values, int value)
{
	int n = 0;
	for (int v : values)
		n += v == value;
	return n;
}

// Returns the first match, or null. The pointer is borrowed from the list, so it must not be used
// after unrefEvents().
GstEvent* findEvent(const std::vector<GstEvent*>& events, GstEventType type, const char* name = nullptr)
{
	for (GstEvent* event : events)
		if (GST_EVENT_TYPE(event) == type && (!name || gst_event_has_name(event, name)))
			return event;
	return nullptr;
}

void unrefEvents(std::vector<GstEvent*>& events)
{
	for (GstEvent* event : events)
		gst_event_unref(event);
	events.clear();
}

} // namespace

TEST_F(H264StreamElements, PostprocessorDecodingTimestampsFromPresentationTimestamps)
{
	ElementHarness harness("h264postprocessor");
	harness.setInputCaps(capsText());
	for (size_t i = 0; i < stream->buffers.size(); ++i)
		harness.push(frame(i, ptsFromZero(i)));
	harness.pushEos();
	std::vector<GstBuffer*> out = harness.pullAll();
	ASSERT_EQ(stream->buffers.size(), out.size());
	GstClockTime last = 0;
	for (GstBuffer* buffer : out)
	{
		ASSERT_TRUE(GST_BUFFER_DTS_IS_VALID(buffer));
		// Every PTS moved by one second, so that decoding can start before 0.
		EXPECT_GE(GST_BUFFER_PTS(buffer), GST_SECOND);
		EXPECT_LE(GST_BUFFER_DTS(buffer), GST_BUFFER_PTS(buffer));
		// Decoding times may repeat but never fall, in the order the buffers come out.
		EXPECT_GE(GST_BUFFER_DTS(buffer), last);
		last = GST_BUFFER_DTS(buffer);
	}
	ElementHarness::unrefAll(out);

	// The segment moves with the timestamps.
	std::vector<GstEvent*> events = harness.pullEvents();
	GstEvent* segmentEvent = findEvent(events, GST_EVENT_SEGMENT);
	ASSERT_TRUE(segmentEvent);
	const GstSegment* segment;
	gst_event_parse_segment(segmentEvent, &segment);
	// Start and timestamps move by the same second, so the running time of each frame stays what
	// it was. The segment belongs to the event and is read before the events are released.
	EXPECT_EQ(GST_SECOND, segment->start);
	unrefEvents(events);
}

TEST_F(H264StreamElements, PostprocessorQueueBoundFollowsReferenceFrames)
{
	const std::vector<std::uint8_t> codecData = stream->codecData();
	GByteArray* sps = g_byte_array_new();
	g_byte_array_append(sps, codecData.data() + 8, (codecData[6] << 8) | codecData[7]);
	guint refs = 0;
	// Called only for the number of reference frames, with no caps. The array is handed over, so
	// the variable must take the returned one before it is released.
	sps = postprocess_sps(sps, nullptr, &refs);
	g_byte_array_unref(sps);
	// With 4 reference frames the queue holds 6, so 14 of the 20 frames come out; an SPS that
	// gives 0 falls back to 10. No end of stream is sent, since that would empty the queue.
	const size_t bound = refs ? refs + 2 : 10;

	// The byte stream reads the parameter sets (and so the SPS's reference
	// frames) at the first key frame.
	ElementHarness harness("h264postprocessor");
	harness.setOutputCaps("video/x-h264,stream-format=byte-stream");
	harness.setInputCaps(capsText());
	for (size_t i = 0; i < 20; ++i)
		harness.push(frame(i, ptsFromZero(i)));
	std::vector<GstBuffer*> out = harness.pullAll();
	EXPECT_EQ(20 - bound, out.size());
	ElementHarness::unrefAll(out);
}

TEST_F(H264StreamElements, PostprocessorDtsShiftEndsOnHopelessTimestamps)
{
	// Falling, repeated and zero timestamps: each would ask for DTS values
	// without end; the shift is bounded and never goes below zero.
	struct Case
	{
		const char* name;
		GstClockTime (*pts)(int);
	};
	// "falling" runs from 3000 ms down to 100 ms. "pairs" gives 0, 0, 40, 40, 80, 80 ms and then
	// starts again at 0. "first late" drops from 10 s to 1 ms at the second frame.
	const Case cases[] = {
		{"falling", [](int i) { return GstClockTime(30 - i) * 100 * GST_MSECOND; }},
		{"all equal", [](int) { return GstClockTime(5 * GST_SECOND); }},
		{"pairs", [](int i) { return GstClockTime((i / 2) % 3) * 40 * GST_MSECOND; }},
		{"first late", [](int i) { return i == 0 ? 10 * GST_SECOND : GstClockTime(i) * GST_MSECOND; }},
	};
	for (const Case& c : cases)
	{
		ElementHarness harness("h264postprocessor");
		harness.setInputCaps(capsText());
		for (int i = 0; i < 30; ++i)
			harness.push(frame(i, c.pts(i)));
		harness.pushEos();
		std::vector<GstBuffer*> out = harness.pullAll();
		EXPECT_EQ(30u, out.size()) << c.name;
		for (GstBuffer* buffer : out)
		{
			ASSERT_TRUE(GST_BUFFER_DTS_IS_VALID(buffer)) << c.name;
			// Times are unsigned nanoseconds, so a DTS pushed below zero would show up as hundreds
			// of years. One hour is far above any time pushed here.
			EXPECT_LT(GST_BUFFER_DTS(buffer), 3600 * GST_SECOND) << c.name << ": DTS wrapped";
		}
		ElementHarness::unrefAll(out);
	}
}

TEST_F(H264StreamElements, PostprocessorByteStreamParameterSetsAndCuts)
{
	ElementHarness harness("h264postprocessor");
	g_object_set(harness.element(), "no-queue", TRUE, nullptr);
	harness.setOutputCaps("video/x-h264,stream-format=byte-stream");
	harness.setInputCaps(capsText());

	// The key frame carries its own SPS and PPS: the stored copies take
	// their place, in front of the IDR slice.
	ASSERT_TRUE(isKey(0));
	harness.push(frame(0, 0));
	std::vector<GstBuffer*> out = harness.pullAll();
	ASSERT_EQ(1u, out.size());
	std::vector<int> types = annexBTypes(ElementHarness::bytesOf(out[0]));
	// The types are 9 for the access unit delimiter, 7 for SPS, 8 for PPS and 5 for an IDR slice.
	// The delimiter must come first and just once.
	EXPECT_EQ(9, types.front());
	EXPECT_EQ(1, count(types, 9));
	EXPECT_GE(count(types, 7), 1);
	EXPECT_GE(count(types, 8), 1);
	EXPECT_EQ(1, count(types, 5));
	// Stops the test here if the slice isn't last, as the next check counts back from it to find a
	// PPS directly in front.
	ASSERT_EQ(5, types.back());
	EXPECT_EQ(8, types[types.size() - 2]);
	EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(out[0], GST_BUFFER_FLAG_DELTA_UNIT));
	EXPECT_NE(std::string::npos, harness.outputCaps().find("byte-stream"));
	ElementHarness::unrefAll(out);

	// Two access units in one buffer: two buffers, only the first timed.
	GstBuffer* joined = gst_buffer_append(frame(1, 40 * GST_MSECOND), frame(2, GST_CLOCK_TIME_NONE));
	harness.push(joined);
	out = harness.pullAll();
	ASSERT_EQ(2u, out.size());
	EXPECT_EQ(40 * GST_MSECOND, GST_BUFFER_PTS(out[0]));
	EXPECT_FALSE(GST_BUFFER_PTS_IS_VALID(out[1]));
	EXPECT_FALSE(GST_BUFFER_DTS_IS_VALID(out[1]));
	EXPECT_EQ(9, annexBTypes(ElementHarness::bytesOf(out[1])).front());
	EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(out[0], GST_BUFFER_FLAG_DELTA_UNIT));
	ElementHarness::unrefAll(out);
}

TEST_F(H264StreamElements, ProcessorDropsLeadingDeltaFramesAndWarns)
{
	std::vector<size_t> deltas;
	// Collects the first three frames that are not key frames, so the element never gets an IDR
	// frame in this test.
	for (size_t i = 0; i < stream->buffers.size() && deltas.size() < 3; ++i)
		if (!isKey(i))
			deltas.push_back(i);
	ASSERT_EQ(3u, deltas.size());

	ElementHarness harness("H264Processor");
	harness.setInputCaps(capsText());
	harness.push(frame(deltas[0], 500 * GST_MSECOND));
	harness.push(frame(deltas[1], 1500 * GST_MSECOND));
	harness.push(frame(deltas[2], 2100 * GST_MSECOND, 2000 * GST_MSECOND));
	// The element keeps its newest buffer back, and only the end of the stream brings out the last
	// frame.
	harness.pushEos();
	std::vector<GstBuffer*> out = harness.pullAll();
	// The frames at 0.5 s and 1.5 s are dropped. The one at 2.1 s passes although it is no key
	// frame, and the weak-keyframe event reports this. Its DTS of 2 s is removed on the way.
	ASSERT_EQ(1u, out.size());
	EXPECT_EQ(2100 * GST_MSECOND, GST_BUFFER_PTS(out[0]));
	EXPECT_FALSE(GST_BUFFER_DTS_IS_VALID(out[0]));
	// The codec data's parameter sets went in front.
	EXPECT_GT(gst_buffer_get_size(out[0]), gst_buffer_get_size(stream->buffers[deltas[2]]));
	ElementHarness::unrefAll(out);
	std::vector<GstEvent*> events = harness.pullEvents();
	EXPECT_TRUE(findEvent(events, GST_EVENT_CUSTOM_DOWNSTREAM, "weak-keyframe"));
	unrefEvents(events);
}

TEST_F(H264StreamElements, ProcessorKeepsStreamWithItsOwnSpsAndHoldsOneBuffer)
{
	ElementHarness harness("H264Processor");
	harness.setInputCaps(capsText());
	harness.push(frame(0, 0, 0));
	harness.push(frame(1, 40 * GST_MSECOND));
	harness.push(frame(2, 80 * GST_MSECOND));
	std::vector<GstBuffer*> out = harness.pullAll();
	ASSERT_EQ(2u, out.size()) << "one buffer is held back";
	// The first access unit carries an SPS: nothing is put in front.
	EXPECT_EQ(EncodedStream::bytesOf(stream->buffers[0]), ElementHarness::bytesOf(out[0]));
	ElementHarness::unrefAll(out);
	std::vector<GstEvent*> events = harness.pullEvents();
	EXPECT_FALSE(findEvent(events, GST_EVENT_CUSTOM_DOWNSTREAM, "weak-keyframe"));
	unrefEvents(events);
	harness.pushEos();
	out = harness.pullAll();
	EXPECT_EQ(1u, out.size());
	ElementHarness::unrefAll(out);
}

TEST_F(H264StreamElements, ProcessorJoinsFieldsWithDelimiter)
{
	// Each field is a four-byte length of 3 followed by a slice of type 1 (0x41 & 0x1F). The
	// payload bytes differ so that the order of the fields shows in the output.
	const std::vector<std::uint8_t> top = {0, 0, 0, 3, 0x41, 0xAA, 0xBB};
	const std::vector<std::uint8_t> bottom = {0, 0, 0, 3, 0x41, 0xCC, 0xDD};
	ElementHarness harness("H264Processor");
	harness.setInputCaps(capsText());
	harness.pushBytes(top, 3 * GST_SECOND);
	harness.pushBytes(bottom);
	harness.pushEos();
	std::vector<GstBuffer*> out = harness.pullAll();
	ASSERT_EQ(1u, out.size());
	std::vector<std::uint8_t> expected = top;
	// The delimiter between the fields has a length prefix too: 2 bytes, type 9, then 0xF0, which
	// is picture type 7, the stop bit and padding.
	expected.insert(expected.end(), {0, 0, 0, 2, 0x09, 0xF0});
	expected.insert(expected.end(), bottom.begin(), bottom.end());
	const std::vector<std::uint8_t> bytes = ElementHarness::bytesOf(out[0]);
	ASSERT_GE(bytes.size(), expected.size());
	// Only the end is compared, because parameter sets may stand in front of a stream that starts
	// without its own. The size check above keeps the iterator inside the buffer.
	EXPECT_EQ(expected, std::vector<std::uint8_t>(bytes.end() - expected.size(), bytes.end()));
	EXPECT_EQ(3 * GST_SECOND, GST_BUFFER_PTS(out[0]));
	ElementHarness::unrefAll(out);
}

TEST_F(H264StreamElements, ProcessorNewSegmentReleasesHeldFrames)
{
	ElementHarness harness("H264Processor");
	// Five frames stay well below this limit, so it can't be the reason they are released.
	g_object_set(harness.element(), "max-queued-frames", 50, nullptr);
	harness.setInputCaps(capsText());
	for (size_t i = 0; i < 5; ++i)
		harness.push(frame(i, i * 40 * GST_MSECOND));
	std::vector<GstBuffer*> out = harness.pullAll();
	EXPECT_TRUE(out.empty()) << "held while looking for a second IDR frame";
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	segment.start = 10 * GST_SECOND;
	harness.pushEvent(gst_event_new_segment(&segment));
	out = harness.pullAll();
	EXPECT_EQ(5u, out.size()) << "frames of the old segment go out before the new one";
	ElementHarness::unrefAll(out);
}

TEST_F(H264StreamElements, ProcessorTagsSecondIdrAndHoldsFramesUntilThen)
{
	ElementHarness harness("H264Processor");
	g_object_set(harness.element(), "max-queued-frames", 50, nullptr);
	harness.setInputCaps(capsText());
	size_t idr = 0, secondIdr = 0;
	// Ends at the second key frame. Index 0 can stand for "not found", because the second key
	// frame can never be the first buffer.
	for (size_t i = 0; i < stream->buffers.size() && !secondIdr; ++i)
		if (isKey(i) && ++idr == 2)
			secondIdr = i;
	ASSERT_GT(secondIdr, 0u);
	for (size_t i = 0; i <= secondIdr; ++i)
		harness.push(frame(i, i * 40 * GST_MSECOND));
	std::vector<GstBuffer*> out = harness.pullAll();
	// Even the second IDR frame releases nothing by itself; it takes one more frame. With the IDR
	// at index 10, eleven pushes give no output and the twelfth brings out eleven, with the newest
	// still held.
	EXPECT_TRUE(out.empty());
	harness.push(frame(secondIdr + 1, (secondIdr + 1) * 40 * GST_MSECOND));
	out = harness.pullAll();
	EXPECT_EQ(secondIdr + 1, out.size());
	ElementHarness::unrefAll(out);
	std::vector<GstEvent*> events = harness.pullEvents();
	GstEvent* tagEvent = findEvent(events, GST_EVENT_TAG);
	ASSERT_TRUE(tagEvent);
	GstTagList* tags;
	// The tag list stays with the event, so it is read before the events are released.
	gst_event_parse_tag(tagEvent, &tags);
	gboolean present = FALSE;
	EXPECT_TRUE(gst_tag_list_get_boolean(tags, "H264IDRFramePresent", &present));
	EXPECT_TRUE(present);
	unrefEvents(events);
	gint bound = 0;
	g_object_get(harness.element(), "max-queued-frames", &bound, nullptr);
	// The element changes its own property once the second IDR frame is found: the 50 set above
	// now reads 1000.
	EXPECT_EQ(1000, bound);
}
