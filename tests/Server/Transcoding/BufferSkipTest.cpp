// bufferskip on a harness: counting, time skipping, pass limit, delay,
// clipping, alignment, monotone timestamps, segment keeping and caps
// overrides, each as a table of buffers in and out.

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using QuillonTest::ElementHarness;

namespace {

const GstClockTime NONE = GST_CLOCK_TIME_NONE;
const GstClockTime MS = GST_MSECOND;

// Equality is exact, so an unset time (NONE) does not match 0; the tables rely on this where a dts
// before zero has to come out unset.
struct Timed
{
	GstClockTime pts;
	GstClockTime duration;
	GstClockTime dts;
	bool operator==(const Timed& o) const { return pts == o.pts && duration == o.duration && dts == o.dts; }
};

// gtest finds this operator through the namespace of Timed and uses it to print failed
// comparisons. NONE is written as a word, since its value is the largest 64-bit number and hard to
// recognise in digits.
std::ostream& operator<<(std::ostream& out, const Timed& t)
{
	auto text = [](GstClockTime v) { return v == NONE ? std::string("none") : std::to_string(v); };
	return out << "{" << text(t.pts) << ", " << text(t.duration) << ", " << text(t.dts) << "}";
}

class BufferSkipTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		// The table tests call SetUp again for each row. The new harness replaces the old one, so
		// counters, segments and properties changed by one row do not reach the next.
		harness.reset(new ElementHarness("bufferskip"));
	}

	GstElement* element() { return harness->element(); }

	void start(const char* caps = "video/x-raw,format=I420,width=16,height=16,framerate=25/1")
	{
		harness->setInputCaps(caps);
	}

	// Stream start and caps without the harness's default segment, so the
	// test's first segment is the element's first.
	void startWithoutSegment(const char* caps = "video/x-raw,format=I420,width=16,height=16,framerate=25/1")
	{
		ASSERT_TRUE(harness->pushEvent(gst_event_new_stream_start("bufferskip-test")));
		GstCaps* parsed = gst_caps_from_string(caps);
		ASSERT_TRUE(harness->pushEvent(gst_event_new_caps(parsed)));
		gst_caps_unref(parsed);
	}

	// The four bytes are left unset and do not fit the caps; the tests compare times only. The
	// buffer's reference goes to the harness and is not dropped here.
	GstFlowReturn push(Timed t)
	{
		GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 4, nullptr);
		GST_BUFFER_PTS(buffer) = t.pts;
		GST_BUFFER_DURATION(buffer) = t.duration;
		GST_BUFFER_DTS(buffer) = t.dts;
		return harness->push(buffer);
	}

	// A dropped buffer must also return GST_FLOW_OK, since a drop is no error for upstream. Tests
	// that expect another flow result call push directly.
	std::vector<Timed> pushAll(const std::vector<Timed>& in)
	{
		for (const Timed& t : in)
			EXPECT_EQ(GST_FLOW_OK, push(t)) << t;
		return pulled();
	}

	// Returns what came out since the last call, so a test can push in several rounds and compare
	// each by itself. The harness hands over its references, which are released here once the
	// times are copied.
	std::vector<Timed> pulled()
	{
		std::vector<Timed> out;
		for (GstBuffer* b : harness->pullAll())
		{
			out.push_back({GST_BUFFER_PTS(b), GST_BUFFER_DURATION(b), GST_BUFFER_DTS(b)});
			gst_buffer_unref(b);
		}
		return out;
	}

	// A buffer at pts P in this segment has the stream time P - start + time. With start 10 s and
	// time 60 s, a pts of 10 s means 60 s. Without a stop the segment is open-ended.
	void pushSegment(GstClockTime start, GstClockTime time, GstClockTime stop = NONE)
	{
		GstSegment segment;
		gst_segment_init(&segment, GST_FORMAT_TIME);
		segment.start = start;
		segment.time = time;
		segment.position = start;
		segment.stop = stop;
		ASSERT_TRUE(harness->pushEvent(gst_event_new_segment(&segment)));
	}

	// The segments and gaps that reached the sink, in order.
	std::vector<GstEvent*> pulledEvents(GstEventType type)
	{
		std::vector<GstEvent*> out;
		for (GstEvent* e : harness->pullEvents())
		{
			// Matching events go to the caller with their reference, and the others are released.
			// A call therefore also discards waiting events of other types, so two types cannot be
			// collected one after the other.
			if (GST_EVENT_TYPE(e) == type)
				out.push_back(e);
			else
				gst_event_unref(e);
		}
		return out;
	}

	std::unique_ptr<ElementHarness> harness;
};

} // namespace

TEST_F(BufferSkipTest, DefaultsReadBack)
{
	// Each variable starts with a value other than the expected default, so a property that is not
	// written shows up as a failure. The two fraction properties take two pointers each.
	gint amount = -5, pass = 0, parN = -1, parD = -1, rateN = 0, rateD = 0;
	guint64 duration = 0;
	gint64 delay = 1;
	g_object_get(element(), "amount", &amount, "pass", &pass, "duration", &duration, "delay", &delay,
		"pixel-aspect-ratio-override", &parN, &parD, "framerate-override", &rateN, &rateD, nullptr);
	EXPECT_EQ(0, amount);
	EXPECT_EQ(-1, pass);
	EXPECT_EQ(NONE, duration);
	EXPECT_EQ(0, delay);
	EXPECT_EQ(0, parN);
	EXPECT_EQ(1, parD);
	EXPECT_EQ(-1, rateN);
	EXPECT_EQ(1, rateD);
}

TEST_F(BufferSkipTest, AmountDropsThatManyAndReadsBackWhatIsLeft)
{
	// The property is its own counter: the buffers at 0, 40 and 80 ms use it up, the one at 120 ms
	// is the first to come out, and 0 is left to read.
	g_object_set(element(), "amount", 3, nullptr);
	start();
	const std::vector<Timed> out = pushAll({{0, 40 * MS, NONE}, {40 * MS, 40 * MS, NONE}, {80 * MS, 40 * MS, NONE},
		{120 * MS, 40 * MS, NONE}, {160 * MS, 40 * MS, NONE}});
	EXPECT_EQ((std::vector<Timed>{{120 * MS, 40 * MS, NONE}, {160 * MS, 40 * MS, NONE}}), out);
	gint amount = -1;
	g_object_get(element(), "amount", &amount, nullptr);
	EXPECT_EQ(0, amount);
}

TEST_F(BufferSkipTest, DurationDropsUpToAndIncludingTheBufferThatCompletesIt)
{
	// Two of these buffers cover 42.7 ms, less than the 50 ms asked for, so the third is dropped
	// whole although it ends at 64 ms. In the second case the buffer without duration is itself
	// dropped and ends the skip after only 21.3 ms.
	const GstClockTime d = 21333333;
	struct Case
	{
		const char* name;
		std::vector<Timed> in;
		size_t dropped;
	} cases[] = {
		{"three 21.3 ms buffers cover 50 ms", {{0, d, NONE}, {d, d, NONE}, {2 * d, d, NONE}, {3 * d, d, NONE}}, 3},
		{"a buffer without duration ends the skip", {{0, d, NONE}, {d, NONE, NONE}, {2 * d, d, NONE}}, 2},
	};
	for (const Case& c : cases)
	{
		SetUp();
		g_object_set(element(), "duration", guint64(50 * MS), nullptr);
		start("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved");
		const std::vector<Timed> out = pushAll(c.in);
		EXPECT_EQ(std::vector<Timed>(c.in.begin() + c.dropped, c.in.end()), out) << c.name;
		guint64 left = 0;
		g_object_get(element(), "duration", &left, nullptr);
		// A finished skip reads back as NONE, the same as the default, and not as 0.
		EXPECT_EQ(NONE, left) << c.name;
	}
}

TEST_F(BufferSkipTest, PassLimitEndsTheStream)
{
	// The first buffer moves from 0 to 10 ms, but the second and last keeps its 40 ms. The third
	// is refused and does not come out. Afterwards pass reads -2, which tells a used-up limit from
	// -1, the default.
	g_object_set(element(), "pass", 2, "delay", gint64(10 * MS), nullptr);
	start();
	EXPECT_EQ(GST_FLOW_OK, push({0, 40 * MS, NONE}));
	// The last buffer goes out untouched by the delay, with EOS upstream.
	EXPECT_EQ(GST_FLOW_EOS, push({40 * MS, 40 * MS, NONE}));
	EXPECT_EQ(GST_FLOW_EOS, push({80 * MS, 40 * MS, NONE}));
	EXPECT_EQ((std::vector<Timed>{{10 * MS, 40 * MS, NONE}, {40 * MS, 40 * MS, NONE}}), pulled());
	gint pass = 0;
	g_object_get(element(), "pass", &pass, nullptr);
	EXPECT_EQ(-2, pass);
}

TEST_F(BufferSkipTest, DelayShiftsAndCutsAtZero)
{
	// In the first row the buffer would start at 200 - 500 = -300 ms, so it is cut to start at 0
	// and loses 300 of its 1000 ms; its dts of -200 ms cannot be expressed and becomes NONE. In
	// the second row the buffer would end at -360 ms and is dropped. A buffer without pts passes
	// unchanged.
	struct Case
	{
		gint64 delay;
		Timed in;
		std::vector<Timed> out;
	} cases[] = {
		{-500 * gint64(MS), {200 * MS, 1000 * MS, 300 * MS}, {{0, 700 * MS, NONE}}},
		{-500 * gint64(MS), {100 * MS, 40 * MS, NONE}, {}},
		{-500 * gint64(MS), {900 * MS, 40 * MS, 600 * MS}, {{400 * MS, 40 * MS, 100 * MS}}},
		{-500 * gint64(MS), {NONE, 40 * MS, NONE}, {{NONE, 40 * MS, NONE}}},
		{250 * gint64(MS), {100 * MS, 40 * MS, 60 * MS}, {{350 * MS, 40 * MS, 310 * MS}}},
		{0, {100 * MS, 40 * MS, 60 * MS}, {{100 * MS, 40 * MS, 60 * MS}}},
		{G_MININT64, {100 * MS, 40 * MS, 60 * MS}, {}},
		{G_MAXINT64, {100 * MS, 40 * MS, NONE}, {{100 * MS + G_MAXINT64, 40 * MS, NONE}}},
	};
	for (const Case& c : cases)
	{
		SetUp();
		// The two extreme delays check the arithmetic: G_MININT64 has no positive counterpart in
		// 64 signed bits, and 100 ms + G_MAXINT64 fits only in an unsigned number.
		g_object_set(element(), "delay", c.delay, nullptr);
		start();
		EXPECT_EQ(c.out, pushAll({c.in})) << "delay " << c.delay << " on " << c.in;
	}
}

TEST_F(BufferSkipTest, GapsFollowTheDelay)
{
	// Gaps are cut at zero as buffers are. A gap from 480 to 520 ms delayed by -500 ms would run
	// from -20 to 20 ms, so it goes out at 0 with 20 ms. One that ends before zero is swallowed,
	// yet pushing it still succeeds.
	struct Case
	{
		gint64 delay;
		GstClockTime timestamp, duration;
		bool forwarded;
		GstClockTime outTimestamp, outDuration;
	} cases[] = {
		{0, 100 * MS, 40 * MS, true, 100 * MS, 40 * MS},
		{-500 * gint64(MS), 100 * MS, 40 * MS, false, 0, 0},
		{-500 * gint64(MS), 480 * MS, 40 * MS, true, 0, 20 * MS},
		{200 * gint64(MS), 100 * MS, 40 * MS, true, 300 * MS, 40 * MS},
	};
	for (const Case& c : cases)
	{
		SetUp();
		g_object_set(element(), "delay", c.delay, nullptr);
		start();
		// Discards the events sent by start, so that only what follows from the pushed gap is
		// counted.
		pulledEvents(GST_EVENT_GAP);
		EXPECT_TRUE(harness->pushEvent(gst_event_new_gap(c.timestamp, c.duration)));
		std::vector<GstEvent*> gaps = pulledEvents(GST_EVENT_GAP);
		// This has to be an ASSERT, because gaps[0] is read below.
		ASSERT_EQ(c.forwarded ? 1u : 0u, gaps.size()) << "delay " << c.delay;
		if (c.forwarded)
		{
			GstClockTime timestamp, duration;
			gst_event_parse_gap(gaps[0], &timestamp, &duration);
			EXPECT_EQ(c.outTimestamp, timestamp);
			EXPECT_EQ(c.outDuration, duration);
			gst_event_unref(gaps[0]);
		}
	}
}

TEST_F(BufferSkipTest, KeepOriginalSegmentMapsLaterSegmentsOntoTheFirst)
{
	g_object_set(element(), "keep-original-segment", TRUE, nullptr);
	startWithoutSegment();
	pushSegment(0, 0, 30 * GST_SECOND);
	std::vector<GstEvent*> first = pulledEvents(GST_EVENT_SEGMENT);
	ASSERT_EQ(1u, first.size());
	const GstSegment* segment;
	// The parsed segment points into the event, so its stop must be read before the event is
	// released.
	gst_event_parse_segment(first[0], &segment);
	EXPECT_EQ(NONE, segment->stop) << "the kept segment is open-ended";
	gst_event_unref(first[0]);

	// A buffer may also lie before the later segment's start: 1 s is 9 s before 10 s, so it maps
	// to 60 - 9 = 51 s and is not dropped. The dts is mapped in the same way, and an unset one
	// stays unset.
	pushSegment(10 * GST_SECOND, 60 * GST_SECOND);
	EXPECT_TRUE(pulledEvents(GST_EVENT_SEGMENT).empty()) << "later segments are not forwarded";
	// A buffer at 10 s of the later segment has stream time 60 s, which it
	// keeps on the first segment.
	EXPECT_EQ((std::vector<Timed>{{60 * GST_SECOND, 40 * MS, 60 * GST_SECOND}, {51 * GST_SECOND, 40 * MS, NONE}}),
		pushAll({{10 * GST_SECOND, 40 * MS, 10 * GST_SECOND}, {1 * GST_SECOND, 40 * MS, NONE}}));
}

TEST_F(BufferSkipTest, KeepOriginalSegmentNeverGoesBelowZero)
{
	g_object_set(element(), "keep-original-segment", TRUE, nullptr);
	start();
	pushSegment(0, 0);
	// With time 0 at 70 s, a buffer at 69 s would map to -1 s. Its pts and dts are held at 0 and
	// its duration is kept, while 70.5 s maps to 500 ms.
	pushSegment(70 * GST_SECOND, 0);
	EXPECT_EQ((std::vector<Timed>{{0, 40 * MS, 0}, {500 * MS, 40 * MS, NONE}}),
		pushAll({{69 * GST_SECOND, 40 * MS, 69 * GST_SECOND}, {70500 * MS, 40 * MS, NONE}}));
}

TEST_F(BufferSkipTest, ClipCutsRawButDropsCompressedAudioThatStartsEarly)
{
	// The buffer from 980 to 1020 ms crosses the segment start. Raw data can be cut there, which
	// leaves 20 ms at 1000 ms, but a compressed audio frame cannot be split and is dropped whole.
	struct Case
	{
		const char* caps;
		std::vector<Timed> out;
	} cases[] = {
		{"audio/mpeg,mpegversion=4,stream-format=raw", {{1000 * MS, 40 * MS, NONE}}},
		{"audio/x-ac3", {{1000 * MS, 40 * MS, NONE}}},
		{"audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved",
			{{1000 * MS, 20 * MS, NONE}, {1000 * MS, 40 * MS, NONE}}},
		{"video/x-raw,format=I420,width=16,height=16,framerate=25/1",
			{{1000 * MS, 20 * MS, NONE}, {1000 * MS, 40 * MS, NONE}}},
	};
	for (const Case& c : cases)
	{
		SetUp();
		g_object_set(element(), "clip", TRUE, nullptr);
		start(c.caps);
		pushSegment(1000 * MS, 1000 * MS, 2000 * MS);
		// Before the segment, across its start, inside, across its end, after.
		const std::vector<Timed> out = pushAll({{900 * MS, 40 * MS, NONE}, {980 * MS, 40 * MS, NONE},
			{1000 * MS, 40 * MS, NONE}, {1980 * MS, 40 * MS, NONE}, {2000 * MS, 40 * MS, NONE}});
		std::vector<Timed> expected = c.out;
		// The end is treated alike for all four caps: the buffer from 1980 to 2020 ms stays,
		// shortened to 20 ms, and the one that starts exactly at the stop is dropped.
		expected.push_back({1980 * MS, 20 * MS, NONE});
		EXPECT_EQ(expected, out) << c.caps;
	}
}

TEST_F(BufferSkipTest, ClipGivesABufferWithoutDurationTheSegmentStop)
{
	g_object_set(element(), "clip", TRUE, nullptr);
	start();
	// The missing duration is filled in from the segment: 2000 - 1500 = 500 ms.
	pushSegment(1000 * MS, 1000 * MS, 2000 * MS);
	EXPECT_EQ((std::vector<Timed>{{1500 * MS, 500 * MS, NONE}}), pushAll({{1500 * MS, NONE, NONE}}));
}

TEST_F(BufferSkipTest, ClipBeforeAnyTimeSegmentDrops)
{
	g_object_set(element(), "clip", TRUE, nullptr);
	start();
	// A segment in bytes gives no times to clip against. The buffer is dropped, but pushAll still
	// expects GST_FLOW_OK for it.
	GstSegment bytes;
	gst_segment_init(&bytes, GST_FORMAT_BYTES);
	ASSERT_TRUE(harness->pushEvent(gst_event_new_segment(&bytes)));
	EXPECT_TRUE(pushAll({{0, 40 * MS, NONE}}).empty());
}

TEST_F(BufferSkipTest, AlignFirstBufferStretchesItBackToTheSegmentStartAfterEverySegment)
{
	g_object_set(element(), "align-first-buffer", TRUE, nullptr);
	start();
	// The buffer from 1200 to 1240 ms keeps its end and is stretched back to 1000 ms, which makes
	// 240 ms. The second one is no longer the first and passes unchanged.
	pushSegment(1000 * MS, 0);
	EXPECT_EQ((std::vector<Timed>{{1000 * MS, 240 * MS, NONE}, {1240 * MS, 40 * MS, NONE}}),
		pushAll({{1200 * MS, 40 * MS, NONE}, {1240 * MS, 40 * MS, NONE}}));
	pushSegment(3000 * MS, 0);
	// Starting early: clipped to the segment start.
	EXPECT_EQ((std::vector<Timed>{{3000 * MS, 20 * MS, NONE}}), pushAll({{2980 * MS, 40 * MS, NONE}}));
	pushSegment(5000 * MS, 0);
	EXPECT_TRUE(pushAll({{4000 * MS, 40 * MS, NONE}}).empty()) << "wholly before the segment";
}

TEST_F(BufferSkipTest, ForceMonotoneTrimsAndDropsOverlaps)
{
	// The second buffer would overlap by 10 ms, so it becomes 40 to 70 ms. The third, from 35 to
	// 60 ms, lies wholly inside what was already sent and is dropped. The fourth starts exactly at
	// the previous end, which is no overlap.
	g_object_set(element(), "force-monotone-timestamps", TRUE, nullptr);
	start();
	EXPECT_EQ((std::vector<Timed>{{0, 40 * MS, NONE}, {40 * MS, 30 * MS, NONE}, {70 * MS, 10 * MS, NONE}}),
		pushAll({{0, 40 * MS, NONE}, {30 * MS, 40 * MS, NONE}, {35 * MS, 25 * MS, NONE}, {70 * MS, 10 * MS, NONE}}));
}

TEST_F(BufferSkipTest, ForceMonotoneStartsAnewAfterABackwardFlushingSeek)
{
	g_object_set(element(), "force-monotone-timestamps", TRUE, nullptr);
	start();
	// Leaves 5080 ms as the last end and takes both buffers out of the harness. If the flush did
	// not clear that end, the buffers at 0 and 40 ms below would be dropped as overlaps.
	pushAll({{5000 * MS, 40 * MS, NONE}, {5040 * MS, 40 * MS, NONE}});
	ASSERT_TRUE(harness->pushEvent(gst_event_new_flush_start()));
	ASSERT_TRUE(harness->pushEvent(gst_event_new_flush_stop(TRUE)));
	// A flush-stop also removes the segment from the pads, so a new one is needed before the next
	// buffer.
	pushSegment(0, 0);
	EXPECT_EQ((std::vector<Timed>{{0, 40 * MS, NONE}, {40 * MS, 40 * MS, NONE}}),
		pushAll({{0, 40 * MS, NONE}, {40 * MS, 40 * MS, NONE}}));
}

TEST_F(BufferSkipTest, ResetSegmentStopOpensTheSegment)
{
	g_object_set(element(), "reset-segment-stop", TRUE, nullptr);
	start();
	// Removes the harness's default segment, so that exactly one is counted below.
	pulledEvents(GST_EVENT_SEGMENT);
	pushSegment(0, 0, 5 * GST_SECOND);
	std::vector<GstEvent*> segments = pulledEvents(GST_EVENT_SEGMENT);
	ASSERT_EQ(1u, segments.size());
	const GstSegment* segment;
	gst_event_parse_segment(segments[0], &segment);
	EXPECT_EQ(NONE, segment->stop);
	gst_event_unref(segments[0]);
}

TEST_F(BufferSkipTest, CapsOverrides)
{
	// The fractions 0/1 for the aspect ratio and -1/1 for the frame rate mean no override. The
	// frame rate needs a negative value for this because 0/1 is a valid rate, as the second row
	// shows.
	struct Case
	{
		int parN, parD, rateN, rateD;
		const char* expected;
	} cases[] = {
		{0, 1, -1, 1, "video/x-raw, width=(int)16, height=(int)16, framerate=(fraction)25/1, pixel-aspect-ratio=(fraction)1/1"},
		{0, 1, 0, 1, "video/x-raw, width=(int)16, height=(int)16, framerate=(fraction)0/1, pixel-aspect-ratio=(fraction)1/1"},
		{16, 11, -1, 1, "video/x-raw, width=(int)16, height=(int)16, framerate=(fraction)25/1, pixel-aspect-ratio=(fraction)16/11"},
	};
	for (const Case& c : cases)
	{
		SetUp();
		g_object_set(element(), "pixel-aspect-ratio-override", c.parN, c.parD, "framerate-override", c.rateN, c.rateD,
			nullptr);
		start("video/x-raw,width=16,height=16,framerate=25/1,pixel-aspect-ratio=1/1");
		GstCaps* expected = gst_caps_from_string(c.expected);
		// Both sides are parsed and compared as caps, so the order of fields and the spacing do
		// not matter.
		GstCaps* actual = gst_caps_from_string(harness->outputCaps().c_str());
		EXPECT_TRUE(gst_caps_is_equal(expected, actual)) << harness->outputCaps();
		gst_caps_unref(expected);
		gst_caps_unref(actual);
	}
}
