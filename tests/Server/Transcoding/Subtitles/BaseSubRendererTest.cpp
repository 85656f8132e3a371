// The renderer base's timing through a recording subclass: which subtitle
// buffers reach the subclass for which frame, when the video thread waits,
// and how flushing, end of stream and state changes end every wait.
#include "Subtitles/basesubrenderer.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/check/gstharness.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

// What the subclass was handed, in order: "sub <start> <end>" (ms of
// running time), "video <start> <end>", "flush".
std::mutex recordLock;
// Guarded by recordLock, since the hooks run on whatever thread pushes a buffer while the test
// thread reads.
std::vector<std::string> records;

void record(const std::string& line)
{
	std::lock_guard<std::mutex> lock(recordLock);
	records.push_back(line);
}

// Swapping under the lock returns and empties the list in one step, so each check sees just what
// was recorded since the previous call.
std::vector<std::string> takeRecords()
{
	std::lock_guard<std::mutex> lock(recordLock);
	std::vector<std::string> result;
	result.swap(records);
	return result;
}

// Whole milliseconds, truncated.
std::string ms(GstClockTime time)
{
	return std::to_string(time / GST_MSECOND);
}

} // namespace

// The parent has to come first so that a pointer to this struct is also a valid BaseSubRenderer.
// It has no fields of its own, because the hooks write to the global records.
struct RecordingSubRenderer
{
	BaseSubRenderer parent;
};

struct RecordingSubRendererClass
{
	BaseSubRendererClass parent_class;
};

// Generates the get_type function used for registration and expects recording_sub_renderer_init
// and recording_sub_renderer_class_init, defined below, under exactly these names.
G_DEFINE_TYPE(RecordingSubRenderer, recording_sub_renderer, TYPE_BASE_SUB_RENDERER)

static GstStaticPadTemplate recording_src = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
	GST_STATIC_CAPS("video/x-raw"));
// The harnesses ask for the pads by these names.
static GstStaticPadTemplate recording_video = GST_STATIC_PAD_TEMPLATE("video_sink", GST_PAD_SINK, GST_PAD_ALWAYS,
	GST_STATIC_CAPS("video/x-raw"));
static GstStaticPadTemplate recording_subtitle = GST_STATIC_PAD_TEMPLATE("subtitle_sink", GST_PAD_SINK,
	GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-test"));

// Hands back the same buffer, so frames counted at the output are the ones pushed in.
static GstBuffer* recording_process_video(BaseSubRenderer*, GstBuffer* buffer, GstClockTime start, GstClockTime end)
{
	record("video " + ms(start) + " " + ms(end));
	return buffer;
}

static void recording_process_subtitle(BaseSubRenderer*, GstBuffer*, GstClockTime start, GstClockTime end)
{
	record("sub " + ms(start) + " " + ms(end));
}

static void recording_flush(BaseSubRenderer*)
{
	record("flush");
}

// Puts the three hooks into the base's class structure; they are how the base's decisions become
// visible to the tests.
static void recording_sub_renderer_class_init(RecordingSubRendererClass* klass)
{
	GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
	gst_element_class_add_static_pad_template(element_class, &recording_src);
	gst_element_class_add_static_pad_template(element_class, &recording_video);
	gst_element_class_add_static_pad_template(element_class, &recording_subtitle);
	gst_element_class_set_static_metadata(element_class, "Recording", "Overlay", "Records", "test");
	BaseSubRendererClass* base = BASE_SUB_RENDERER_CLASS(klass);
	base->process_video_buffer = recording_process_video;
	base->process_subtitle_buffer = recording_process_subtitle;
	base->flush = recording_flush;
}

static void recording_sub_renderer_init(RecordingSubRenderer*)
{
}

namespace {

// One frame at the 25 frames a second of the default caps.
const GstClockTime FRAME = 40 * GST_MSECOND;
// BOUND limits waits for things that must happen, so a hang becomes a failure. SHORT is how long a
// push must stay pending to count as blocked, and every such check costs that time.
const auto BOUND = std::chrono::seconds(10);
const auto SHORT = std::chrono::milliseconds(200);

// The content does not matter, only the times. Either may be GST_CLOCK_TIME_NONE to leave it
// unset.
GstBuffer* timed(GstClockTime pts, GstClockTime duration)
{
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 8, nullptr);
	gst_buffer_memset(buffer, 0, 0, 8);
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DURATION(buffer) = duration;
	return buffer;
}

class BaseSubRendererTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		// The fixture is set up for every test, but the element type needs registering once per
		// process.
		static std::once_flag registered;
		std::call_once(registered, []
		{
			gst_element_register(nullptr, "recordingsubrenderer", GST_RANK_NONE, recording_sub_renderer_get_type());
		});
		// Throws away what an earlier test left behind.
		takeRecords();
	}

	void TearDown() override
	{
		// Ends every wait first, so that no pushing thread outlives the test.
		if (video)
			gst_element_set_state(video->element, GST_STATE_NULL);
		// A future already read by result() is no longer valid and is skipped. The harnesses go
		// last because the pushing threads still use them.
		for (std::future<GstFlowReturn>& push : pushes)
			if (push.valid())
				push.wait_for(BOUND);
		if (subtitles)
			gst_harness_teardown(subtitles);
		if (video)
			gst_harness_teardown(video);
	}

	// Without subtitles the second sink pad stays unlinked, which is a case of its own for the
	// waiting rules.
	void start(bool withSubtitles = true, const char* videoCaps = "video/x-raw,format=I420,width=8,height=8,framerate=25/1")
	{
		video = gst_harness_new_with_padnames("recordingsubrenderer", "video_sink", "src");
		gst_harness_set_src_caps_str(video, videoCaps);
		if (withSubtitles)
		{
			subtitles = gst_harness_new_with_element(video->element, "subtitle_sink", nullptr);
			gst_harness_set_src_caps_str(subtitles, "application/x-test");
		}
	}

	BaseSubRenderer* renderer() const { return BASE_SUB_RENDERER(video->element); }

	std::future<GstFlowReturn>& pushAsync(GstHarness* harness, GstBuffer* buffer)
	{
		// The async policy guarantees a thread of its own; a deferred push would not run until
		// somebody waited for it. The returned reference points into the vector, so another
		// pushAsync may invalidate it.
		pushes.push_back(std::async(std::launch::async, [harness, buffer] { return gst_harness_push(harness, buffer); }));
		return pushes.back();
	}

	// Whether the pushing thread is still held back after a short while.
	static bool blocked(std::future<GstFlowReturn>& push)
	{
		return push.wait_for(SHORT) == std::future_status::timeout;
	}

	// Can be called once per push, since get() empties the future. A push that does not finish in
	// time yields an error code that no test expects, instead of blocking for good.
	static GstFlowReturn result(std::future<GstFlowReturn>& push)
	{
		if (push.wait_for(BOUND) != std::future_status::ready)
			return GST_FLOW_CUSTOM_ERROR;
		return push.get();
	}

	void pushSubtitleGap(GstClockTime start, GstClockTime duration)
	{
		ASSERT_TRUE(gst_harness_push_event(subtitles, gst_event_new_gap(start, duration)));
	}

	GstHarness* video = nullptr;
	GstHarness* subtitles = nullptr;
	// Kept in the fixture because a future from std::async blocks in its destructor until the
	// thread ends; TearDown must have ended the waits by then.
	std::vector<std::future<GstFlowReturn>> pushes;
};

TEST_F(BaseSubRendererTest, WithoutASubtitleLinkEveryFrameGoesOutAtOnce)
{
	start(false);
	// Pushed on the test thread, so a frame that waited for subtitles would hang here.
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(i * FRAME, FRAME)));
	EXPECT_EQ(3u, gst_harness_buffers_received(video));
	EXPECT_EQ((std::vector<std::string>{"video 0 40", "video 40 80", "video 80 120"}), takeRecords());
}

TEST_F(BaseSubRendererTest, MissingDurationComesFromTheFrameRateOrTheFrameIsDropped)
{
	start(false);
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(0, GST_CLOCK_TIME_NONE)));
	EXPECT_EQ((std::vector<std::string>{"video 0 40"}), takeRecords());
	// The first harness is released by hand because TearDown knows just the one that video points
	// to at the end.
	gst_harness_teardown(video);

	video = gst_harness_new_with_padnames("recordingsubrenderer", "video_sink", "src");
	// Without a frame rate there is nothing to work out a missing duration from. The second frame
	// has a duration but no start time. Both are dropped, yet the pushes report OK so that the
	// stream goes on.
	gst_harness_set_src_caps_str(video, "video/x-raw,format=I420,width=8,height=8");
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(0, GST_CLOCK_TIME_NONE)));
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(GST_CLOCK_TIME_NONE, FRAME)));
	EXPECT_EQ(0u, gst_harness_buffers_received(video));
	EXPECT_TRUE(takeRecords().empty());
}

TEST_F(BaseSubRendererTest, ASubtitleEndingAtTheFrameStartIsDroppedOneStartingAtItsEndWaits)
{
	start();
	// Ends exactly where the frame starts: never used.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(subtitles, timed(0, 400 * GST_MSECOND)));
	// The frame spans 400 to 440 ms and the subtitle ends at 400. End times are exclusive, so they
	// do not overlap and the frame goes on waiting for the next subtitle.
	std::future<GstFlowReturn>& frame = pushAsync(video, timed(400 * GST_MSECOND, FRAME));
	ASSERT_TRUE(blocked(frame));
	// Starts exactly at the frame's end: stays queued, the frame goes out.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(subtitles, timed(440 * GST_MSECOND, FRAME)));
	EXPECT_EQ(GST_FLOW_OK, result(frame));
	EXPECT_EQ((std::vector<std::string>{"video 400 440"}), takeRecords());
	// Still held for a later frame, not handed to the subclass yet.
	EXPECT_NE(nullptr, renderer()->subtitle_buffer);
	// The next frame uses it.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(440 * GST_MSECOND, FRAME)));
	EXPECT_EQ((std::vector<std::string>{"sub 440 480", "video 440 480"}), takeRecords());
}

TEST_F(BaseSubRendererTest, TwoSubtitlesInsideOneFrameAreBothUsedBeforeIt)
{
	start();
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(subtitles, timed(0, 10 * GST_MSECOND)));
	// The element queues one subtitle at a time, so this push is held until the first has been
	// used.
	std::future<GstFlowReturn>& second = pushAsync(subtitles, timed(20 * GST_MSECOND, 100 * GST_MSECOND));
	ASSERT_TRUE(blocked(second));
	// The first ends inside the frame and the next waits to be queued: the
	// frame takes both before it goes out.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(0, FRAME)));
	EXPECT_EQ(GST_FLOW_OK, result(second));
	EXPECT_EQ((std::vector<std::string>{"sub 0 10", "sub 20 120", "video 0 40"}), takeRecords());

	// That one reaches past the next frame: no waiting for a third.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(40 * GST_MSECOND, FRAME)));
	EXPECT_EQ((std::vector<std::string>{"video 40 80"}), takeRecords());
}

TEST_F(BaseSubRendererTest, AGapCoveringTheFrameLetsItThrough)
{
	start();
	std::future<GstFlowReturn>& frame = pushAsync(video, timed(0, FRAME));
	ASSERT_TRUE(blocked(frame));
	// Covers just the first half of the frame, so a subtitle could still start at 20 ms and the
	// frame must stay held. The second gap reaches 40 ms, the frame's end.
	pushSubtitleGap(0, 20 * GST_MSECOND);
	ASSERT_TRUE(blocked(frame));
	pushSubtitleGap(20 * GST_MSECOND, 20 * GST_MSECOND);
	EXPECT_EQ(GST_FLOW_OK, result(frame));
	EXPECT_EQ((std::vector<std::string>{"video 0 40"}), takeRecords());
}

TEST_F(BaseSubRendererTest, SubtitleEndOfStreamReleasesTheVideoAndVideoAfterEndOfStreamIsRefused)
{
	start();
	std::future<GstFlowReturn>& frame = pushAsync(video, timed(0, FRAME));
	ASSERT_TRUE(blocked(frame));
	ASSERT_TRUE(gst_harness_push_event(subtitles, gst_event_new_eos()));
	EXPECT_EQ(GST_FLOW_OK, result(frame));
	// After its end of stream the subtitle pad refuses buffers as well.
	EXPECT_EQ(GST_FLOW_EOS, gst_harness_push(subtitles, timed(0, FRAME)));

	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_eos()));
	EXPECT_EQ(GST_FLOW_EOS, gst_harness_push(video, timed(FRAME, FRAME)));
	// The frame released by the end of the subtitles; the one pushed after the video's own end
	// never arrives.
	EXPECT_EQ(1u, gst_harness_buffers_received(video));
}

TEST_F(BaseSubRendererTest, SubtitleFlushEndsAWaitForTheQueueAndDropsTheBuffer)
{
	start();
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(subtitles, timed(0, FRAME)));
	std::future<GstFlowReturn>& second = pushAsync(subtitles, timed(FRAME, FRAME));
	ASSERT_TRUE(blocked(second));
	ASSERT_TRUE(gst_harness_push_event(subtitles, gst_event_new_flush_start()));
	// Flush start alone must release the waiting push; the flush stop then makes the pad usable
	// again.
	EXPECT_EQ(GST_FLOW_FLUSHING, result(second));
	ASSERT_TRUE(gst_harness_push_event(subtitles, gst_event_new_flush_stop(TRUE)));
	// The flush stop emptied the queue; the video's own flush hook did not run.
	EXPECT_EQ(nullptr, renderer()->subtitle_buffer);
	EXPECT_TRUE(takeRecords().empty());
}

TEST_F(BaseSubRendererTest, VideoFlushEndsAWaitingFrameAndCallsTheFlushHook)
{
	start();
	std::future<GstFlowReturn>& frame = pushAsync(video, timed(0, FRAME));
	ASSERT_TRUE(blocked(frame));
	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_flush_start()));
	EXPECT_EQ(GST_FLOW_FLUSHING, result(frame));
	ASSERT_TRUE(gst_harness_push_event(video, gst_event_new_flush_stop(TRUE)));
	EXPECT_EQ((std::vector<std::string>{"flush"}), takeRecords());
	// The frame that was waiting is dropped, not sent out late.
	EXPECT_EQ(0u, gst_harness_buffers_received(video));
}

TEST_F(BaseSubRendererTest, PausedToReadyWakesBothWaitingThreads)
{
	start();
	// Fills the queue with a subtitle at 500 ms, so the push at 600 ms has to wait.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(subtitles, timed(500 * GST_MSECOND, FRAME)));
	std::future<GstFlowReturn>& subtitle = pushAsync(subtitles, timed(600 * GST_MSECOND, FRAME));
	// The queued subtitle lies in the future: this frame goes out, the next waits
	// for the subtitle stream to pass its end.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(0, FRAME)));
	ASSERT_TRUE(blocked(subtitle));
	// Must return although a streaming thread is waiting inside the element; the state change
	// itself has to wake it.
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(video->element, GST_STATE_READY));
	EXPECT_EQ(GST_FLOW_FLUSHING, result(subtitle));

	// Again with the video thread waiting.
	gst_harness_teardown(subtitles);
	subtitles = nullptr;
	gst_harness_teardown(video);
	video = nullptr;
	start();
	std::future<GstFlowReturn>& frame = pushAsync(video, timed(0, FRAME));
	ASSERT_TRUE(blocked(frame));
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(video->element, GST_STATE_READY));
	EXPECT_EQ(GST_FLOW_FLUSHING, result(frame));
}

TEST_F(BaseSubRendererTest, DisabledRenderingPassesFramesWithoutWaiting)
{
	start();
	g_object_set(video->element, "enabled", FALSE, nullptr);
	// The subtitle pad is linked but has had no data, so with rendering enabled this push would
	// block the test thread.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(0, FRAME)));
	// The frame bypasses the subclass altogether.
	EXPECT_TRUE(takeRecords().empty());
	gboolean enabled = TRUE;
	g_object_get(video->element, "enabled", &enabled, nullptr);
	EXPECT_FALSE(enabled);
}

TEST_F(BaseSubRendererTest, SubtitlesOutsideTheirSegmentAreDroppedAndNonTimeSegmentsRefused)
{
	start();
	GstSegment segment;
	gst_segment_init(&segment, GST_FORMAT_TIME);
	segment.start = GST_SECOND;
	ASSERT_TRUE(gst_harness_push_event(subtitles, gst_event_new_segment(&segment)));
	// Lies wholly before the segment's start at 1 s. The push still reports OK, since dropping is
	// no error for the sender.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(subtitles, timed(0, 500 * GST_MSECOND)));
	EXPECT_EQ(nullptr, renderer()->subtitle_buffer);
	// Clipped to the segment: 1 s to 1.5 s, at running time 0.
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(subtitles, timed(500 * GST_MSECOND, GST_SECOND)));
	ASSERT_NE(nullptr, renderer()->subtitle_buffer);
	EXPECT_EQ(GST_SECOND, GST_BUFFER_PTS(renderer()->subtitle_buffer));
	EXPECT_EQ(GST_FLOW_OK, gst_harness_push(video, timed(0, FRAME)));
	// Running time counts from the segment's start: 1 s becomes 0 and 1.5 s becomes 500 ms, which
	// makes the subtitle meet a video frame at 0.
	EXPECT_EQ((std::vector<std::string>{"sub 0 500", "video 0 40"}), takeRecords());

	GstSegment bytes;
	gst_segment_init(&bytes, GST_FORMAT_BYTES);
	// Sent to the pad itself so that the refusal shows in the return value.
	EXPECT_FALSE(gst_pad_send_event(renderer()->subtitle_sinkpad, gst_event_new_segment(&bytes)));
}

} // namespace
