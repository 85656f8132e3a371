/*
 * Checks the stages a transcoding pipeline is assembled from, above all the muxer stage, which
 * keeps watching its inputs until every planned branch has caps. The fixture gives each test an
 * empty pipeline and a cleared log; most tests then add elements, connect pads to a segment and
 * run the pipeline. Results are read from the run's outcome, the errors on the bus, the captured
 * log lines and a counter in the fake muxer. Segments work inside the fixture's pipeline, so tests
 * hold them in local pointers, which are released before TearDown() drops that pipeline.
 */
#include "Vornex/Tindral/Transcoding/BasePipelineSegments.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/LogCapture.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <Poco/ScopedLock.h>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using Vornex::Foundation::AutoPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

class FunnelMuxer: public MuxerSegment
	/// A muxer stage whose "muxer" is a funnel into a fake sink.
{
public:
	FunnelMuxer(GstBin* parent, AutoPtr<Topology::Muxer> muxer): MuxerSegment(parent, muxer)
	{
		funnel = createElement("funnel");
		addElement(funnel);
		GstElement* sink = createElement("fakesink");
		// Without clock sync the sink takes each buffer at once, so a short run ends quickly.
		g_object_set(sink, "sync", FALSE, nullptr);
		addElement(sink);
		linkElements(funnel, sink, true);
	}

	// A funnel takes any caps, so the argument is ignored. Each call requests a new sink pad,
	// whose reference passes to the caller.
	GstPad* requestMuxerSinkPad(GstCaps*) override
	{
		return gst_element_request_pad_simple(funnel, "sink_%u");
	}

	void eosBeforeAnyData() override
	{
		++eosCalls;
	}

	GstElement* funnel;
	// Atomic, since the stage may report from a streaming thread while the test thread reads the
	// count.
	std::atomic<int> eosCalls{0};
};

// The number of entries is what matters here: it sets how many inputs the stage waits for. The
// branches carry a null profile.
AutoPtr<Topology::Muxer> muxerOf(int branches)
{
	AutoPtr<Topology::Muxer> muxer(new Topology::Muxer);
	for (int i = 0; i < branches; ++i)
		muxer->branches.push_back(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
	return muxer;
}

GstElement* addSource(GstElement* pipeline, int buffers)
{
	GstElement* source = gst_element_factory_make("audiotestsrc", nullptr);
	g_object_set(source, "num-buffers", buffers, nullptr);
	gst_bin_add(GST_BIN(pipeline), source);
	return source;
}

// The condition is tested ahead of the deadline, so it is tried at least once, and one that turns
// true during the last sleep still counts.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

// Matches the whole text exactly. The lines are taken from the capture, so a later call counts
// what was logged since.
int countLines(const std::string& category, const std::string& text)
{
	int count = 0;
	for (const auto& line : QuillonTest::LogCapture::instance().take(category))
	{
		if (line.text == text)
			++count;
	}
	return count;
}

class Segments: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		pipeline = gst_pipeline_new(nullptr);
		QuillonTest::LogCapture::instance().take();
	}

	void TearDown() override
	{
		// GStreamer requires an element to be in the NULL state before its last reference goes.
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(pipeline);
	}

	GstMessage* popError()
	{
		GstBus* bus = gst_element_get_bus(pipeline);
		// A timeout of 0 returns at once, so the error must have been posted already; null means
		// there is none. Messages of other types ahead of it are discarded. The caller owns the
		// returned message.
		GstMessage* message = gst_bus_timed_pop_filtered(bus, 0, GST_MESSAGE_ERROR);
		gst_object_unref(bus);
		return message;
	}

	GstElement* pipeline;
};

} // namespace

TEST_F(Segments, OneBranchLinksStraightToTheMuxer)
{
	AutoPtr<FunnelMuxer> muxer(new FunnelMuxer(GST_BIN(pipeline), muxerOf(1)));
	// With one planned branch there is nothing to wait for: no multiqueue is put in, and the stage
	// is not watching after connect().
	EXPECT_EQ(nullptr, muxer->multiqueue());
	GstElement* source = addSource(pipeline, 5);
	GstPad* pad = gst_element_get_static_pad(source, "src");
	muxer->connect(pad, nullptr);
	gst_object_unref(pad);
	EXPECT_FALSE(muxer->watching());
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, 10000);
	EXPECT_TRUE(result.eos) << result.errorText;
	EXPECT_EQ(0, muxer->eosCalls.load());
}

TEST_F(Segments, TheWatchEndsOnlyWhenEveryBranchHasCaps)
{
	AutoPtr<FunnelMuxer> muxer(new FunnelMuxer(GST_BIN(pipeline), muxerOf(3)));
	ASSERT_NE(nullptr, muxer->multiqueue());
	guint buffers = 0;
	g_object_get(muxer->multiqueue(), "max-size-buffers", &buffers, nullptr);
	EXPECT_EQ(1000u, buffers);

	GstPad* pads[3];
	GstElement* sources[3];
	for (int i = 0; i < 3; ++i)
	{
		// The third source starts only once it is connected, as a branch
		// built later does. Its state stays its own until then: a pipeline
		// still on its way to playing would start it, unlinked, with the
		// rest.
		sources[i] = gst_element_factory_make("audiotestsrc", nullptr);
		// Live sources without a buffer limit keep running at clock speed, so no end of stream
		// interferes with the watch.
		g_object_set(sources[i], "is-live", TRUE, nullptr);
		if (i < 2)
			gst_bin_add(GST_BIN(pipeline), sources[i]);
		else
			gst_element_set_locked_state(sources[i], TRUE);
		pads[i] = gst_element_get_static_pad(sources[i], "src");
	}
	muxer->connect(pads[0], nullptr);
	muxer->connect(pads[1], nullptr);
	gst_element_set_state(pipeline, GST_STATE_PLAYING);
	ASSERT_TRUE(waitFor([&]
	{
		int seen = 0;
		GstUtils::forEach(gst_element_iterate_src_pads(muxer->multiqueue()), [&](const GValue* item)
		{
			MuxerSegment::PadState* state = muxer->stateForPad(GST_PAD(g_value_get_object(item)));
			// The bool adds 0 or 1, and a pad without a state adds 0. The wait ends at exactly two
			// pads in state 1, while the third branch is still to come.
			seen += state && state->state == 1;
			return true;
		});
		return seen == 2;
	}));
	EXPECT_TRUE(muxer->watching());
	EXPECT_EQ(0, countLines("transcoding.muxer", "Muxer - Unblocking"));

	// The order matters: the source must be in the pipeline before its pad is linked, and linked
	// before it starts, or its first buffer would meet an unlinked pad and fail. Adding an element
	// to a running bin does not start it, hence the explicit sync after the unlock.
	gst_bin_add(GST_BIN(pipeline), sources[2]);
	muxer->connect(pads[2], nullptr);
	gst_element_set_locked_state(sources[2], FALSE);
	gst_element_sync_state_with_parent(sources[2]);
	EXPECT_TRUE(waitFor([&] { return !muxer->watching(); }));
	EXPECT_EQ(1, countLines("transcoding.muxer", "Muxer - Unblocking"));
	EXPECT_EQ(0, muxer->eosCalls.load());
	for (GstPad* pad : pads)
		gst_object_unref(pad);
	gst_element_set_state(pipeline, GST_STATE_NULL);
}

TEST_F(Segments, EndOfStreamWhileWatchingIsReported)
{
	// Two branches planned, one ever built: the watch stays and every end of
	// stream on the connected input is reported.
	AutoPtr<FunnelMuxer> muxer(new FunnelMuxer(GST_BIN(pipeline), muxerOf(2)));
	GstElement* source = addSource(pipeline, 3);
	GstPad* pad = gst_element_get_static_pad(source, "src");
	muxer->connect(pad, nullptr);
	gst_object_unref(pad);
	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, 10000);
	EXPECT_TRUE(result.eos) << result.errorText;
	// The source sends three buffers and then a single end of stream on the one connected input,
	// hence 1.
	EXPECT_EQ(1, muxer->eosCalls.load());
	EXPECT_TRUE(muxer->watching());
}

TEST_F(Segments, LinkFailuresPostADecoderErrorWhenAsked)
{
	AutoPtr<StraightPipelineSegment> segment(new StraightPipelineSegment(GST_BIN(pipeline), nullptr));
	GstElement* sink = segment->createElement("fakesink");
	segment->addElement(sink);
	GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");

	EXPECT_FALSE(segment->linkPads(nullptr, sinkPad, false));
	EXPECT_EQ(nullptr, popError());

	// A null pad used to post nothing, so whoever waited for the output
	// stalled: with sendErrorOnFailure the owner now hears of it.
	EXPECT_FALSE(segment->linkPads(nullptr, sinkPad, true));
	GstMessage* message = popError();
	ASSERT_NE(nullptr, message);
	GError* error = nullptr;
	gst_message_parse_error(message, &error, nullptr);
	EXPECT_STREQ("Decoder", g_quark_to_string(error->domain));
	EXPECT_EQ(0, error->code);
	EXPECT_EQ("Couldn't link element '(null)' with '" + std::string(GST_OBJECT_NAME(sink)) + "'.", error->message);
	g_error_free(error);
	gst_message_unref(message);

	// Incompatible caps: the log names both caps.
	GstElement* video = segment->createElement("videotestsrc");
	GstElement* audioSink = segment->createElement("audioconvert");
	segment->addElement(video);
	segment->addElement(audioSink);
	QuillonTest::LogCapture::instance().take();
	// Raw video and raw audio have no caps in common, so the link fails. Passing true posts the
	// error on the bus; the linkPads() call below passes false and leaves just the log line.
	EXPECT_FALSE(segment->linkElements(video, audioSink, true));
	ASSERT_NE(nullptr, message = popError());
	gst_message_unref(message);
	GstPad* videoPad = gst_element_get_static_pad(video, "src");
	GstPad* audioPad = gst_element_get_static_pad(audioSink, "sink");
	EXPECT_FALSE(segment->linkPads(videoPad, audioPad, false));
	EXPECT_EQ(nullptr, popError());
	bool named = false;
	for (const auto& line : QuillonTest::LogCapture::instance().take("transcoding.segment"))
		named |= line.text.find("Couldn't link caps 'video/x-raw") != std::string::npos;
	EXPECT_TRUE(named);
	gst_object_unref(videoPad);
	gst_object_unref(audioPad);
	gst_object_unref(sinkPad);

	EXPECT_EQ(nullptr, segment->createElement("no-such-factory"));
}

TEST_F(Segments, AStraightChainRunsAndComesApartCleanly)
{
	GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
	g_object_set(source, "num-buffers", 5, nullptr);
	gst_bin_add(GST_BIN(pipeline), source);
	GstPad* start = gst_element_get_static_pad(source, "src");
	AutoPtr<StraightPipelineSegment> chain(new StraightPipelineSegment(GST_BIN(pipeline), start));

	GstPad* first = chain->firstPadReffed();
	EXPECT_EQ(nullptr, first); // nothing linked to the start yet
	chain->pushEvent(gst_event_new_flush_start()); // dropped

	chain->addAndLinkElement(chain->createElement("videoconvert"));
	GstCaps* caps = gst_caps_from_string("video/x-raw,format=I420");
	chain->addAndLinkElementFiltered(chain->createElement("videoscale"), caps);
	gst_caps_unref(caps);
	GstElement* sink = chain->createElement("fakesink");
	chain->addAndLinkElement(sink);
	EXPECT_EQ(4u, chain->elements().size()); // videoconvert, videoscale, capsfilter, fakesink
	EXPECT_EQ(nullptr, chain->tailPad()); // a sink has no "src" pad

	first = chain->firstPadReffed();
	ASSERT_NE(nullptr, first);
	EXPECT_EQ(start, gst_pad_get_peer(first));
	gst_object_unref(start); // the peer's reference
	gst_object_unref(first);

	GstElement* stranger = gst_element_factory_make("identity", nullptr);
	// Turns the floating reference into one the test owns, so the unref below is what frees the
	// element.
	gst_object_ref_sink(stranger);
	chain->removeElement(stranger); // not ours: nothing happens
	gst_object_unref(stranger);

	const QuillonTest::PipelineResult result = QuillonTest::PipelineRunner::run(pipeline, 10000);
	EXPECT_TRUE(result.eos) << result.errorText;

	// The last release unlinks and removes everything; the source stays.
	chain = nullptr;
	EXPECT_FALSE(gst_pad_is_linked(start));
	EXPECT_EQ(1, GST_BIN_NUMCHILDREN(GST_BIN(pipeline)));
	gst_object_unref(start);
}

TEST_F(Segments, ASegmentWithoutParentIsHarmless)
{
	QuillonTest::LogCapture::instance().take();
	AutoPtr<BasePipelineSegment> segment(new BasePipelineSegment(nullptr));
	EXPECT_EQ(1, countLines("transcoding.segment", "Parent can't be NULL!"));
	segment->removeElements();
	EXPECT_TRUE(segment->elements().empty());
	segment = nullptr;
}

TEST(TranscodingMutexTest, CopiesShareOneLock)
{
	TranscodingMutex mutex;
	TranscodingMutex copy = mutex;
	EXPECT_TRUE(copy == mutex);
	EXPECT_FALSE(TranscodingMutex() == mutex);
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	std::atomic<bool> taken{true};
	// Tried on another thread because a recursive mutex would let its holder lock again. taken
	// starts as true, so false proves that the thread ran and was refused.
	std::thread other([&] { taken = copy.tryLock(); if (taken) copy.unlock(); });
	other.join();
	EXPECT_FALSE(taken.load());
}
