// audiotimestampcorrector and buffermerge on a harness: jitter removal,
// drift resync, gaps, segments; grouping, EOS and flushing.

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

using QuillonTest::ElementHarness;

namespace {

const GstClockTime NONE = GST_CLOCK_TIME_NONE;
const GstClockTime MS = GST_MSECOND;
const GstClockTime FRAME = 21333333; // 1024 samples at 48 kHz

class AudioTimestampCorrectorTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		harness.reset(new ElementHarness("audiotimestampcorrector"));
		harness->setInputCaps("audio/mpeg,mpegversion=4,stream-format=raw,rate=48000,channels=2");
	}

	// Sends one buffer in and expects exactly one out, so the corrector may neither hold back nor
	// split. The 8 bytes are never filled because only the timing matters. The timestamp is read
	// before unrefAll, which may free the buffer, and NONE comes back when nothing left the
	// element.
	GstClockTime pushOne(GstClockTime pts, GstClockTime duration = FRAME)
	{
		GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 8, nullptr);
		GST_BUFFER_PTS(buffer) = pts;
		GST_BUFFER_DURATION(buffer) = duration;
		EXPECT_EQ(GST_FLOW_OK, harness->push(buffer));
		std::vector<GstBuffer*> out = harness->pullAll();
		EXPECT_EQ(1u, out.size());
		const GstClockTime result = out.empty() ? NONE : GST_BUFFER_PTS(out[0]);
		ElementHarness::unrefAll(out);
		return result;
	}

	// The timestamp of the gap that leaves for a GAP event at timestamp;
	// NONE when none leaves.
	GstClockTime gapOut(GstClockTime timestamp)
	{
		harness->pullEvents();
		EXPECT_TRUE(harness->pushEvent(gst_event_new_gap(timestamp, 10 * MS)));
		GstClockTime result = NONE;
		for (GstEvent* event : harness->pullEvents())
		{
			if (GST_EVENT_TYPE(event) == GST_EVENT_GAP)
			{
				GstClockTime duration;
				gst_event_parse_gap(event, &result, &duration);
				// The gap's length must pass through unchanged; the timestamp is the part that may
				// shift.
				EXPECT_EQ(10 * MS, duration);
			}
			gst_event_unref(event);
		}
		return result;
	}

	std::unique_ptr<ElementHarness> harness;
};

class BufferMergeTest: public QuillonTest::GStreamerTest
{
protected:
	void make(int amount)
	{
		harness.reset(new ElementHarness("buffermerge"));
		// The amount is set before caps and data arrive, so the first group already has the right
		// size.
		g_object_set(harness->element(), "amount", amount, nullptr);
		harness->setInputCaps("audio/mpeg,mpegversion=4,stream-format=adts");
	}

	void push(size_t size, GstClockTime pts)
	{
		// Fills the buffer with its own size, so a byte in a merged buffer tells which input it
		// came from. Sizes must stay below 256 for this to work.
		std::vector<std::uint8_t> bytes(size, static_cast<std::uint8_t>(size));
		GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
		GST_BUFFER_PTS(buffer) = pts;
		// DTS and duration are set on the way in so that finding NONE on the way out proves the
		// merge cleared them.
		GST_BUFFER_DTS(buffer) = pts;
		GST_BUFFER_DURATION(buffer) = 10 * MS;
		EXPECT_EQ(GST_FLOW_OK, harness->push(buffer));
	}

	std::unique_ptr<ElementHarness> harness;
};

} // namespace

TEST_F(AudioTimestampCorrectorTest, JitterIsRemoved)
{
	// The inputs are off an even 21.33 ms spacing by about a third of a millisecond either way.
	// The outputs must run on from the first timestamp by whole durations: 43 ms comes out as
	// 42.666666 ms.
	const GstClockTime in[] = {0, 21 * MS, 43 * MS, 64 * MS};
	const GstClockTime out[] = {0, FRAME, 2 * FRAME, 3 * FRAME};
	for (size_t i = 0; i < 4; ++i)
		EXPECT_EQ(out[i], pushOne(in[i])) << i;
}

TEST_F(AudioTimestampCorrectorTest, AJumpIsFollowedOnceTheMeanDriftExceeds20ms)
{
	GstClockTime pts = 0;
	// 200 buffers without drift fill the 128-entry window with zeros, so a single buffer that is 1
	// s off moves the mean by 1/128 s, or 7.8125 ms.
	for (int i = 0; i < 200; ++i, pts += FRAME)
		ASSERT_EQ(pts, pushOne(pts));
	// +1 s in the input: the timeline stays put for two buffers (mean
	// -7.8 ms, -15.6 ms); the third brings the mean to -23.4 ms and the
	// timeline moves forward by it.
	GstClockTime expected = pts;
	pts += GST_SECOND;
	EXPECT_EQ(expected, pushOne(pts));
	EXPECT_EQ(expected + FRAME, pushOne(pts + FRAME));
	pts += 2 * FRAME;
	expected += 2 * FRAME;
	// Three of 128 entries at -1 s give -23437500 ns, the first mean beyond 20 ms; two give only
	// -15625000 ns.
	const gint64 mean = -3 * gint64(GST_SECOND) / 128;
	// The mean is negative, so subtracting it moves the unsigned time forward by 23.4 ms. The
	// conversion to unsigned wraps, but the result is right modulo 2^64.
	expected -= mean;
	EXPECT_EQ(expected, pushOne(pts));
	// The window restarts empty: no further move for 127 buffers.
	for (int i = 1; i < 128; ++i)
		ASSERT_EQ(expected + i * FRAME, pushOne(pts + i * FRAME)) << i;
}

TEST_F(AudioTimestampCorrectorTest, ABufferWithoutDurationEndsTheExpectation)
{
	EXPECT_EQ(0u, pushOne(0));
	// This buffer still gets FRAME, since its time follows from the duration of the one before.
	// Its own missing duration leaves nothing to predict the next from, so 500 ms passes as it
	// came, and 520 ms is then corrected to 521.33 ms.
	EXPECT_EQ(FRAME, pushOne(22 * MS, NONE));
	EXPECT_EQ(500 * MS, pushOne(500 * MS)) << "keeps its own time";
	EXPECT_EQ(500 * MS + FRAME, pushOne(520 * MS));
}

TEST_F(AudioTimestampCorrectorTest, ASegmentRestartsTheTimeline)
{
	pushOne(0);
	pushOne(22 * MS);
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	ASSERT_TRUE(harness->pushEvent(gst_event_new_segment(&segment)));
	// Without the restart this buffer would be held at 2 * FRAME, as a jump is in the drift test.
	EXPECT_EQ(3 * GST_SECOND, pushOne(3 * GST_SECOND));
}

TEST_F(AudioTimestampCorrectorTest, GapsFollowTheOutputTimeline)
{
	// The second buffer leaves at FRAME whatever its own time, so its offset is output minus
	// input: -30 ms in the first two cases and +5 ms in the third. Hence 100 - 30 = 70 and 10 + 5
	// = 15, while 10 - 30 would be negative and is not applied.
	struct Case
	{
		GstClockTime firstPts;
		GstClockTime secondPts;
		GstClockTime gap;
		GstClockTime expected;
	} cases[] = {
		// Output 30 ms behind the input: a gap that would go below zero
		// stays as it came, a later one moves by the offset.
		{0, FRAME + 30 * MS, 10 * MS, 10 * MS},
		{0, FRAME + 30 * MS, 100 * MS, 70 * MS},
		// Output ahead of the input: every gap moves.
		{0, FRAME - 5 * MS, 10 * MS, 15 * MS},
	};
	for (const Case& c : cases)
	{
		// Builds a new harness for the case, because the offset left by the previous one would
		// carry over.
		SetUp();
		pushOne(c.firstPts);
		pushOne(c.secondPts);
		EXPECT_EQ(c.expected, gapOut(c.gap)) << c.gap;
	}
}

TEST_F(AudioTimestampCorrectorTest, SilentReadsBack)
{
	gboolean silent = TRUE;
	g_object_get(harness->element(), "silent", &silent, nullptr);
	EXPECT_FALSE(silent);
	g_object_set(harness->element(), "silent", TRUE, nullptr);
	g_object_get(harness->element(), "silent", &silent, nullptr);
	EXPECT_TRUE(silent);
}

TEST_F(BufferMergeTest, GroupsOfAmountBecomeOneBufferWithTheFirstPts)
{
	make(3);
	push(10, 0);
	push(20, 10 * MS);
	EXPECT_TRUE(harness->pullAll().empty());
	push(30, 20 * MS);
	std::vector<GstBuffer*> out = harness->pullAll();
	ASSERT_EQ(1u, out.size());
	EXPECT_EQ(60u, gst_buffer_get_size(out[0]));
	EXPECT_EQ(0u, GST_BUFFER_PTS(out[0]));
	EXPECT_EQ(NONE, GST_BUFFER_DTS(out[0]));
	EXPECT_EQ(NONE, GST_BUFFER_DURATION(out[0]));
	const std::vector<std::uint8_t> bytes = ElementHarness::bytesOf(out[0]);
	// The bytes lie in the order of arrival: 0 to 9 from the first buffer, 10 to 29 from the
	// second and 30 to 59 from the third.
	EXPECT_EQ(10, bytes[0]);
	EXPECT_EQ(20, bytes[10]);
	EXPECT_EQ(30, bytes[59]);
	ElementHarness::unrefAll(out);
}

TEST_F(BufferMergeTest, AmountZeroOrOneRewrapsEveryBuffer)
{
	// Zero must behave like one and not wait for a group that can never fill. The cleared DTS
	// shows that the buffers are still rewrapped, not passed on untouched.
	for (int amount : {0, 1})
	{
		make(amount);
		push(10, 5 * MS);
		push(20, 15 * MS);
		std::vector<GstBuffer*> out = harness->pullAll();
		ASSERT_EQ(2u, out.size()) << amount;
		EXPECT_EQ(10u, gst_buffer_get_size(out[0]));
		EXPECT_EQ(15 * MS, GST_BUFFER_PTS(out[1]));
		EXPECT_EQ(NONE, GST_BUFFER_DTS(out[1]));
		ElementHarness::unrefAll(out);
	}
}

TEST_F(BufferMergeTest, EosSendsThePartialGroupFirst)
{
	make(3);
	push(10, 0);
	push(20, 10 * MS);
	ASSERT_TRUE(harness->pushEos());
	std::vector<GstBuffer*> out = harness->pullAll();
	ASSERT_EQ(1u, out.size());
	// 10 + 20 bytes leave although the group of three is not full.
	EXPECT_EQ(30u, gst_buffer_get_size(out[0]));
	ElementHarness::unrefAll(out);
	bool eos = false;
	for (GstEvent* event : harness->pullEvents())
	{
		eos = eos || GST_EVENT_TYPE(event) == GST_EVENT_EOS;
		gst_event_unref(event);
	}
	EXPECT_TRUE(eos);
}

TEST_F(BufferMergeTest, AFlushDropsThePartialGroup)
{
	make(3);
	push(10, 0);
	push(20, 10 * MS);
	ASSERT_TRUE(harness->pushEvent(gst_event_new_flush_start()));
	ASSERT_TRUE(harness->pushEvent(gst_event_new_flush_stop(TRUE)));
	// The flush also discards the segment, so a new one has to come before further data.
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	ASSERT_TRUE(harness->pushEvent(gst_event_new_segment(&segment)));
	push(30, 0);
	push(40, 10 * MS);
	push(50, 20 * MS);
	std::vector<GstBuffer*> out = harness->pullAll();
	ASSERT_EQ(1u, out.size());
	// 30 + 40 + 50 bytes. Had the two buffers from before the flush survived, the group would have
	// closed at 10 + 20 + 30 = 60 bytes.
	EXPECT_EQ(120u, gst_buffer_get_size(out[0]));
	ElementHarness::unrefAll(out);
}
