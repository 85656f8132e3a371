// The subtitle source between GstHarness pads: clipping to the video's
// segment, pacing against the video, flush order, frame-counted tracks,
// and a source without a track.
#include "Subtitles/subtitlesource.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vornex::Tindral::Subtitles::SubtitleData;

namespace {

// An 8 by 8 I420 frame takes 64 luma bytes and twice 16 for colour, which is the 96 bytes the
// frames below are allocated with. The rate of 25/1 makes a frame last 40 ms.
const char* const RAW_CAPS = "video/x-raw,format=I420,width=8,height=8,framerate=25/1";

// The two times are stored as given, without a unit. For a frame-counted track they are therefore
// frame numbers.
GstBuffer* timed(const std::string& text, GstClockTime pts, GstClockTime duration)
{
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, text.size(), nullptr);
	gst_buffer_fill(buffer, 0, text.data(), text.size());
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DURATION(buffer) = duration;
	return buffer;
}

std::string textOf(GstBuffer* buffer)
{
	GstMapInfo map;
	gst_buffer_map(buffer, &map, GST_MAP_READ);
	std::string text(reinterpret_cast<const char*>(map.data), map.size);
	gst_buffer_unmap(buffer, &map);
	return text;
}

// Two harnesses share one element: video pushes into and reads from the video pads, and subtitles
// only listens on the subtitle pad. A test that does not call start() leaves both null.
class SubtitleSourceTest: public QuillonTest::GStreamerTest
{
protected:
	void TearDown() override
	{
		// The element is stopped first, so its subtitle task no longer runs while the harnesses
		// are being taken apart.
		if (video)
			gst_element_set_state(video->element, GST_STATE_NULL);
		if (subtitles)
			gst_harness_teardown(subtitles);
		if (video)
			gst_harness_teardown(video);
	}

	SubtitleData::Ptr track(SubtitleData::TimestampUnit unit, const std::vector<GstBuffer*>& buffers)
	{
		SubtitleData::Ptr data(new SubtitleData("application/x-attributed-text", nullptr, unit));
		for (GstBuffer* buffer : buffers)
			data->buffers.push_back(buffer);
		return data;
	}

	void start(const SubtitleData::Ptr& data)
	{
		GstElement* element = gst_element_factory_make("subtitlesource", nullptr);
		// Set before a harness brings the element up, since it refuses to go to PAUSED without a
		// track.
		g_object_set(element, "subtitle", data.get(), nullptr);
		video = gst_harness_new_with_element(element, "video_sink", "video_src");
		// The null sink pad name makes this harness receive only; input reaches the element
		// through the video harness.
		subtitles = gst_harness_new_with_element(element, nullptr, "subtitle_src");
		// Each harness holds a reference of its own, so the one from the factory can go.
		gst_object_unref(element);
	}

	// GStreamer expects stream start, caps and segment in this order before the first buffer. A
	// pushed event belongs to the harness afterwards, while the parsed caps are released here
	// because the caps event has its own reference.
	void pushStart(const char* caps, GstClockTime start, guint groupId = 7)
	{
		GstEvent* streamStart = gst_event_new_stream_start("video");
		gst_event_set_group_id(streamStart, groupId);
		ASSERT_TRUE(gst_harness_push_event(video, streamStart));
		GstCaps* parsed = gst_caps_from_string(caps);
		ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_caps(parsed)));
		gst_caps_unref(parsed);
		pushSegment(start);
	}

	void pushSegment(GstClockTime start)
	{
		GstSegment segment;
		gst_segment_init(&segment, GST_FORMAT_TIME);
		segment.start = start;
		// With time equal to start, stream time and buffer timestamps agree, as they do after a
		// seek to that position.
		segment.time = start;
		ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_segment(&segment)));
	}

	void pushFrame(GstClockTime pts)
	{
		GstBuffer* frame = gst_buffer_new_allocate(nullptr, 96, nullptr);
		GST_BUFFER_PTS(frame) = pts;
		GST_BUFFER_DURATION(frame) = 40 * GST_MSECOND;
		ASSERT_EQ(GST_FLOW_OK, gst_harness_push(video, frame));
	}

	// Events on "subtitle_src" up to and including the first one of a type
	// (bounded by the harness's wait).
	std::vector<GstEvent*> eventsUntil(GstEventType type)
	{
		// The caller owns the returned events. If the harness's wait runs out, the list ends
		// without the wanted type or is empty, so tests check the list before they use its last
		// event.
		std::vector<GstEvent*> events;
		while (GstEvent* event = gst_harness_pull_event(subtitles))
		{
			events.push_back(event);
			if (GST_EVENT_TYPE(event) == type)
				break;
		}
		return events;
	}

	static void unrefAll(std::vector<GstEvent*>& events)
	{
		for (GstEvent* event : events)
			gst_event_unref(event);
		events.clear();
	}

	static GstClockTime gapEnd(GstEvent* gap)
	{
		GstClockTime start = 0, duration = 0;
		gst_event_parse_gap(gap, &start, &duration);
		return start + duration;
	}

	GstHarness* video = nullptr;
	GstHarness* subtitles = nullptr;
};

TEST_F(SubtitleSourceTest, AfterASeekSubtitlesAreClippedToTheVideoSegment)
{
	// With the video starting at 600 s, "early" ends at 595 s and must be dropped. "across" runs
	// from 599 s to 601 s and must keep only its second half, and "later" lies wholly inside.
	start(track(SubtitleData::NANOSECONDS, {timed("early", 590 * GST_SECOND, 5 * GST_SECOND),
		timed("across", 599 * GST_SECOND, 2 * GST_SECOND), timed("later", 602 * GST_SECOND, GST_SECOND)}));
	// The group id differs from the default of 7, so finding 42 on the subtitle stream shows that
	// it was taken from the video.
	pushStart(RAW_CAPS, 600 * GST_SECOND, 42);
	pushFrame(600 * GST_SECOND);

	std::vector<GstEvent*> events = eventsUntil(GST_EVENT_SEGMENT);
	ASSERT_FALSE(events.empty());
	const gchar* streamId = nullptr;
	guint groupId = 0;
	ASSERT_EQ(GST_EVENT_STREAM_START, GST_EVENT_TYPE(events.front()));
	gst_event_parse_stream_start(events.front(), &streamId);
	EXPECT_STREQ("subtitlestream", streamId);
	EXPECT_TRUE(gst_event_parse_group_id(events.front(), &groupId));
	EXPECT_EQ(42u, groupId);
	const GstSegment* segment = nullptr;
	gst_event_parse_segment(events.back(), &segment);
	EXPECT_EQ(600 * GST_SECOND, segment->start);
	EXPECT_EQ(600 * GST_SECOND, segment->time);
	unrefAll(events);

	GstCaps* caps = gst_pad_get_current_caps(subtitles->sinkpad);
	ASSERT_NE(nullptr, caps);
	EXPECT_STREQ("application/x-attributed-text", gst_structure_get_name(gst_caps_get_structure(caps, 0)));
	gst_caps_unref(caps);

	GstBuffer* first = gst_harness_pull(subtitles);
	ASSERT_NE(nullptr, first);
	EXPECT_EQ("across", textOf(first));
	// The start moves from 599 s to 600 s and the duration shrinks from 2 s to 1 s, so the end
	// stays at 601 s.
	EXPECT_EQ(600 * GST_SECOND, GST_BUFFER_PTS(first));
	EXPECT_EQ(GST_SECOND, GST_BUFFER_DURATION(first));
	gst_buffer_unref(first);
	GstBuffer* second = gst_harness_pull(subtitles);
	ASSERT_NE(nullptr, second);
	EXPECT_EQ("later", textOf(second));
	gst_buffer_unref(second);
	// The video passes unchanged.
	EXPECT_EQ(1u, gst_harness_buffers_received(video));
}

TEST_F(SubtitleSourceTest, SubtitlesRunAtMostFiveSecondsAheadOfTheVideo)
{
	start(track(SubtitleData::NANOSECONDS, {timed("late", 30 * GST_SECOND, GST_SECOND)}));
	pushStart(RAW_CAPS, 0);

	// Gaps of 500 ms up to 6 s, then nothing until the video moves on.
	GstClockTime end = 0;
	// The count of 100 only keeps a faulty run from looping endlessly; twelve gaps of 500 ms reach
	// 6 s.
	for (int i = 0; i < 100 && end < 6 * GST_SECOND; ++i)
	{
		std::vector<GstEvent*> events = eventsUntil(GST_EVENT_GAP);
		ASSERT_FALSE(events.empty());
		ASSERT_EQ(GST_EVENT_GAP, GST_EVENT_TYPE(events.back()));
		GstClockTime start = 0, duration = 0;
		gst_event_parse_gap(events.back(), &start, &duration);
		// Each gap must begin where the last one ended. Before the first there is no end yet, so
		// its start is compared with itself and passes.
		EXPECT_EQ(end == 0 ? start : end, start);
		EXPECT_EQ(500 * GST_MSECOND, duration);
		end = gapEnd(events.back());
		unrefAll(events);
	}
	EXPECT_EQ(6 * GST_SECOND, end);
	// Gives the subtitle task 300 ms of real time in which a push beyond the limit would show up.
	g_usleep(300 * 1000);
	EXPECT_EQ(0u, gst_harness_events_in_queue(subtitles));
	EXPECT_EQ(0u, gst_harness_buffers_in_queue(subtitles));

	// With the video at 25 s the subtitle at 30 s goes out.
	pushFrame(25 * GST_SECOND);
	GstBuffer* late = gst_harness_pull(subtitles);
	ASSERT_NE(nullptr, late);
	EXPECT_EQ(30 * GST_SECOND, GST_BUFFER_PTS(late));
	gst_buffer_unref(late);

	// After the last subtitle 500 ms gaps follow, at most 5.5 s ahead of
	// the video, until the video ends.
	pushFrame(40 * GST_SECOND);
	// Going from 6 s to 45.5 s in steps of 500 ms takes 79 gaps, within the bound of 100. The
	// target is the video's 40 s plus 5.5 s.
	for (int i = 0; i < 100 && end < 45500 * GST_MSECOND; ++i)
	{
		std::vector<GstEvent*> events = eventsUntil(GST_EVENT_GAP);
		ASSERT_FALSE(events.empty());
		end = gapEnd(events.back());
		unrefAll(events);
	}
	EXPECT_EQ(45500 * GST_MSECOND, end);
	g_usleep(300 * 1000);
	EXPECT_EQ(0u, gst_harness_events_in_queue(subtitles));
	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_eos()));
	std::vector<GstEvent*> tail = eventsUntil(GST_EVENT_EOS);
	ASSERT_FALSE(tail.empty());
	EXPECT_EQ(GST_EVENT_EOS, GST_EVENT_TYPE(tail.back()));
	unrefAll(tail);
}

TEST_F(SubtitleSourceTest, AVideoFlushStopReachesTheSubtitlesBeforeTheNextSegment)
{
	start(track(SubtitleData::NANOSECONDS, {timed("one", GST_SECOND, GST_SECOND)}));
	pushStart(RAW_CAPS, 0);
	pushFrame(0);
	// Pulling the subtitle here proves that it went out once in full before the flush.
	GstBuffer* one = gst_harness_pull(subtitles);
	ASSERT_NE(nullptr, one);
	gst_buffer_unref(one);
	// Takes the first segment event off the queue, so that the later search for a segment finds
	// the one that follows the flush.
	std::vector<GstEvent*> before = eventsUntil(GST_EVENT_SEGMENT);
	unrefAll(before);

	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_flush_start()));
	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_flush_stop(TRUE)));
	pushSegment(GST_SECOND + 500 * GST_MSECOND);

	std::vector<GstEvent*> events = eventsUntil(GST_EVENT_FLUSH_START);
	ASSERT_FALSE(events.empty());
	unrefAll(events);
	events = eventsUntil(GST_EVENT_SEGMENT);
	// Gaps pushed before the flush took hold may come first; then flush stop, segment.
	ASSERT_GE(events.size(), 2u);
	// The flush stop has to come directly before the segment, hence the last place but one. The
	// size check above keeps this index valid.
	GstEvent* flushStop = events[events.size() - 2];
	ASSERT_EQ(GST_EVENT_FLUSH_STOP, GST_EVENT_TYPE(flushStop));
	gboolean resetTime = FALSE;
	gst_event_parse_flush_stop(flushStop, &resetTime);
	EXPECT_TRUE(resetTime);
	const GstSegment* segment = nullptr;
	gst_event_parse_segment(events.back(), &segment);
	EXPECT_EQ(GST_SECOND + 500 * GST_MSECOND, segment->start);
	unrefAll(events);

	// The subtitle is sent again, clipped.
	GstBuffer* again = gst_harness_pull(subtitles);
	ASSERT_NE(nullptr, again);
	// The cue covers 1 s to 2 s and the new segment starts at 1.5 s, so 500 ms of it remain.
	EXPECT_EQ(GST_SECOND + 500 * GST_MSECOND, GST_BUFFER_PTS(again));
	EXPECT_EQ(500 * GST_MSECOND, GST_BUFFER_DURATION(again));
	gst_buffer_unref(again);
}

TEST_F(SubtitleSourceTest, SubtitlesWithinTheVideoStillGoOutWhenItEndsFirst)
{
	start(track(SubtitleData::NANOSECONDS, {timed("ten", 10 * GST_SECOND, GST_SECOND),
		timed("twelve", 12 * GST_SECOND, GST_SECOND), timed("after", 20 * GST_SECOND, GST_SECOND)}));
	pushStart(RAW_CAPS, 0);
	// A video faster than the subtitle task: every frame, then the end, at once.
	for (int second = 0; second < 14; ++second)
	{
		GstBuffer* frame = gst_buffer_new_allocate(nullptr, 96, nullptr);
		GST_BUFFER_PTS(frame) = second * GST_SECOND;
		GST_BUFFER_DURATION(frame) = GST_SECOND;
		ASSERT_EQ(GST_FLOW_OK, gst_harness_push(video, frame));
	}
	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_eos()));

	// Waiting for the end event first means that the buffers sent before it are already queued, so
	// the pulls that follow need not wait.
	std::vector<GstEvent*> events = eventsUntil(GST_EVENT_EOS);
	ASSERT_FALSE(events.empty());
	EXPECT_EQ(GST_EVENT_EOS, GST_EVENT_TYPE(events.back()));
	unrefAll(events);
	std::vector<std::string> texts;
	while (GstBuffer* buffer = gst_harness_try_pull(subtitles))
	{
		texts.push_back(textOf(buffer));
		gst_buffer_unref(buffer);
	}
	// The last frame covers 13 s to 14 s. The cues at 10 s and 12 s fall inside the video, and the
	// one at 20 s starts after its end and must not appear.
	EXPECT_EQ((std::vector<std::string>{"ten", "twelve"}), texts);
}

// Conversion depends on a usable rate in the caps, whatever the codec. Without a framerate field,
// or with 0/1, the track has to stay in frames.
TEST_F(SubtitleSourceTest, FrameCountedTracksTakeTheFrameRateOfAnyVideoCaps)
{
	struct Case
	{
		const char* caps;
		bool converted;
	} cases[] = {
		{RAW_CAPS, true},
		{"video/x-h264,stream-format=byte-stream,framerate=25/1", true},
		{"video/mpeg,mpegversion=2,framerate=25/1", true},
		{"video/x-h264,stream-format=byte-stream", false},
		{"video/x-raw,format=I420,width=8,height=8,framerate=0/1", false},
	};
	for (const Case& c : cases)
	{
		SubtitleData::Ptr data = track(SubtitleData::FRAMES, {timed("frames", 25, 50)});
		start(data);
		pushStart(c.caps, 0);
		// Read from the track after the caps went in, since the conversion is expected to show in
		// the track's own data. Start 25 and length 50 become 1 s and 2 s at 25 frames a second;
		// otherwise the numbers stay as they were.
		GstBuffer* first = *data->buffers.begin();
		EXPECT_EQ(c.converted, data->timestampUnit == SubtitleData::NANOSECONDS) << c.caps;
		EXPECT_EQ(c.converted ? GST_SECOND : 25u, GST_BUFFER_PTS(first)) << c.caps;
		EXPECT_EQ(c.converted ? 2 * GST_SECOND : 50u, GST_BUFFER_DURATION(first)) << c.caps;
		gst_element_set_state(video->element, GST_STATE_NULL);
		gst_harness_teardown(subtitles);
		gst_harness_teardown(video);
		// Cleared so that TearDown does not release the last pair of harnesses a second time.
		subtitles = video = nullptr;
	}
}

// A loaded machine may run the task only after the element has left
// PAUSED: its first push then fails on a flushing pad, and the task must
// pause rather than start over for a segment it has already read, or it
// keeps its pad's stream lock and the next deactivation waits for good.
TEST_F(SubtitleSourceTest, ATaskThatFirstRunsOnAFlushingPadPauses)
{
	start(track(SubtitleData::NANOSECONDS, {timed("one", GST_SECOND, GST_SECOND)}));
	GstPad* pad = gst_element_get_static_pad(video->element, "subtitle_src");
	// The task takes this lock for each run; holding it keeps the run back.
	GST_PAD_STREAM_LOCK(pad);
	pushStart(RAW_CAPS, 0);
	// The task counts as started although its function is still held back by the lock.
	EXPECT_EQ(GST_TASK_STARTED, gst_pad_get_task_state(pad));
	// Leaving PAUSED makes the pad flushing while the task is held back. The stream lock is
	// recursive, so this thread can keep it throughout the state change.
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(video->element, GST_STATE_READY));
	GST_PAD_STREAM_UNLOCK(pad);

	// Bounded so that the old behaviour fails here instead of hanging.
	for (int i = 0; i < 10000 && gst_pad_get_task_state(pad) == GST_TASK_STARTED; ++i)
		g_usleep(1000);
	EXPECT_EQ(GST_TASK_PAUSED, gst_pad_get_task_state(pad));
	gst_object_unref(pad);
}

TEST_F(SubtitleSourceTest, WithoutATrackTheElementFailsWithAClearError)
{
	GstElement* element = gst_element_factory_make("subtitlesource", nullptr);
	// An element outside a pipeline has no bus, so the test supplies one to catch the message.
	GstBus* bus = gst_bus_new();
	gst_element_set_bus(element, bus);
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(element, GST_STATE_READY));
	EXPECT_EQ(GST_STATE_CHANGE_FAILURE, gst_element_set_state(element, GST_STATE_PAUSED));
	// This pop does not wait, so the error must already have been posted during the failed state
	// change.
	GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
	ASSERT_NE(nullptr, message);
	GError* error = nullptr;
	gst_message_parse_error(message, &error, nullptr);
	EXPECT_STREQ("No subtitle track was given to the subtitle source", error->message);
	g_error_free(error);
	gst_message_unref(message);
	// An element has to be back in NULL before its last reference is dropped.
	gst_element_set_state(element, GST_STATE_NULL);
	gst_element_set_bus(element, nullptr);
	gst_object_unref(bus);
	gst_object_unref(element);
}

TEST_F(SubtitleSourceTest, TheTrackIsHeldWhileTheElementLives)
{
	SubtitleData::Ptr data = track(SubtitleData::NANOSECONDS, {});
	GstElement* element = gst_element_factory_make("subtitlesource", nullptr);
	const int before = data->referenceCount();
	g_object_set(element, "subtitle", data.get(), nullptr);
	// Setting the property must add exactly one reference, which keeps the track alive even if the
	// caller lets go of its own.
	EXPECT_EQ(before + 1, data->referenceCount());
	gpointer held = nullptr;
	g_object_get(element, "subtitle", &held, nullptr);
	EXPECT_EQ(data.get(), held);
	// Reading the property hands out the bare pointer without a new reference, so the reader has
	// nothing to release.
	EXPECT_EQ(before + 1, data->referenceCount());
	gst_object_unref(element);
	EXPECT_EQ(before, data->referenceCount());
}

} // namespace
