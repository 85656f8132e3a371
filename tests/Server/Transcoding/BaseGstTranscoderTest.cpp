// The transcoder base without real media: how decoded pads become branches
// linked to muxer segments, how bus errors become the message its owner
// hears, and that teardown ends also when the GLib main loop does not turn.

#include "Vornex/Tindral/Transcoding/BaseGstTranscoder.h"
#include "Vornex/Tindral/Transcoding/BranchSegments.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"

#include "EngineLoops.h"
#include "QuillonTest/LogCapture.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::WeakPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

// A muxer reduced to a funnel, which accepts any caps and makes a sink pad on request. The number
// of those pads then tells how many branches were connected.
class FunnelMuxer: public MuxerSegment
{
public:
	FunnelMuxer(GstBin* parent, AutoPtr<Topology::Muxer> muxer): MuxerSegment(parent, muxer)
	{
		funnel = createElement("funnel");
		addElement(funnel);
	}

	GstPad* requestMuxerSinkPad(GstCaps*) override
	{
		// Each call makes a new numbered pad, and the reference returned with it passes to the
		// caller.
		return gst_element_request_pad_simple(funnel, "sink_%u");
	}

	void eosBeforeAnyData() override
	{
	}

	GstElement* funnel;
};

class TestTranscoder: public BaseGstTranscoder
	/// The base with a pipeline of the test's own and recording overrides.
{
public:
	// The live flag does not change the topology; it picks which video pass-through segment is
	// made. The two can therefore be set against each other to force a failure.
	TestTranscoder(AutoPtr<Topology> topology, bool live = false): BaseGstTranscoder(topology, TranscodingOptions()), live(live)
	{
		// A new pipeline has a floating reference. Sinking it makes _pipeline a real owner, so no
		// later user can take over that one reference.
		_pipeline = GST_PIPELINE(gst_object_ref_sink(gst_pipeline_new("Transcoder Pipeline")));
	}

	~TestTranscoder() override
	{
		++destroyed;
	}

	// Counts destructor runs over the whole process and is never reset, so tests compare it with a
	// value read beforehand. It is atomic because the last reference may be dropped on a thread
	// other than the one that polls it.
	static std::atomic<int> destroyed;

	void watchBus()
	{
		installBusWatch();
	}

	// Gives the transcoder a decoder around a filesrc that has no location. Tests use it to fill
	// unknownCaps and to have a decoder present at teardown. The pipeline must exist first, which
	// the constructor sees to.
	void makeDecoder()
	{
		GstElement* source = gst_element_factory_make("filesrc", nullptr);
		gst_bin_add(GST_BIN(_pipeline), source);
		_decoder = new Decoder(GST_BIN(_pipeline), source, _mutex, _topology, *this, false);
	}

	AutoPtr<BranchPipelineSegment> newVideoPassthroughSegment(GstBin* bin, GstPad* pad, GstCaps* caps,
		AutoPtr<Topology::Branch> branch) override
	{
		if (live)
			return new VideoPassthroughLiveSegment(bin, pad, branch, _options);
		return new VideoPassthroughOfflineSegment(bin, pad, caps, branch, _options);
	}

	AutoPtr<BranchPipelineSegment> newAudioPassthroughSegment(GstBin* bin, GstPad* pad, GstCaps* caps,
		AutoPtr<Topology::Branch> branch) override
	{
		return new AudioPassthroughOfflineSegment(bin, pad, caps, branch);
	}

	AutoPtr<MuxerSegment> newMuxerSegment(AutoPtr<Topology::Muxer> muxer) override
	{
		// Counted so that a test can tell one muxer shared by two branches from one muxer per
		// branch.
		++muxersMade;
		return new FunnelMuxer(GST_BIN(_pipeline), muxer);
	}

	void onError(const String& message) override
	{
		// The message is stored before the throw, so a test can still see that the handler was
		// reached when it fails.
		errors.push_back(message);
		if (throwOnError)
			throw std::runtime_error("the handler broke");
	}

	// padAdded runs under the transcoder's mutex, so the tests go through this wrapper and do not
	// call it bare. removeElementsLocked does the same for removeElements.
	void padAddedLocked(GstPad* pad, AutoPtr<Topology::Branch> branch)
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		padAdded(pad, branch);
	}

	void removeElementsLocked()
	{
		Poco::ScopedLock<TranscodingMutex> lock(_mutex);
		removeElements();
	}

	const Vornex::Foundation::List<AutoPtr<SubtitleRenderSegment> >& renderSegments() const
	{
		return _subtitleRenderSegments;
	}

	bool live;
	int muxersMade = 0;
	std::vector<std::string> errors;
	bool throwOnError = false;
};

std::atomic<int> TestTranscoder::destroyed{0};

// Makes a source pad that looks like a decoder's output without any data flowing. Its caps stay on
// it as a sticky event, where code that is handed the pad can read them. The caller owns the pad.
GstPad* padWithCaps(const std::string& capsText)
{
	GstPad* pad = gst_pad_new("src", GST_PAD_SRC);
	// An inactive pad refuses events, so this has to come before the pushes. Stream-start then
	// goes ahead of caps, the order GStreamer expects.
	gst_pad_set_active(pad, TRUE);
	gst_pad_push_event(pad, gst_event_new_stream_start("test"));
	GstCaps* caps = gst_caps_from_string(capsText.c_str());
	gst_pad_push_event(pad, gst_event_new_caps(caps));
	gst_caps_unref(caps);
	return pad;
}

struct Fixture
	/// A topology of one video stream with a video branch, one audio stream
	/// with an audio branch, both in one muxer, and a subtitle stream
	/// rendered into the video branch.
{
	Fixture(bool live = false)
	{
		topology = live ? AutoPtr<Topology>(new LiveTopology(LiveTopology::REGULAR, 5.0, 60.0, "")) : AutoPtr<Topology>(new Topology);
		AutoPtr<Topology::Stream> video(new Topology::VideoStream("video"));
		AutoPtr<Topology::Stream> audio(new Topology::AudioStream("audio"));
		AutoPtr<Topology::Stream> subtitle(new Topology::SubtitleStream("subtitle"));
		topology->addStream(video);
		topology->addStream(audio);
		topology->addStream(subtitle);
		videoBranch = new Topology::Branch(AutoPtr<Profile>(new VideoTranscodingProfile(1500000, 1500000)));
		audioBranch = new Topology::Branch(AudioTranscodingProfile::forName("128").cast<Profile>());
		// The render branch is built on the video branch it draws into, so videoBranch must
		// already exist.
		renderBranch = new Topology::SubtitleRenderBranch(videoBranch);
		video->addBranch(videoBranch);
		audio->addBranch(audioBranch);
		subtitle->addBranch(renderBranch);
		AutoPtr<Topology::Muxer> muxer(live ? new LiveTopology::LiveMuxer("ts") : new Topology::Muxer);
		// Only video and audio are listed. The subtitle branch ends in the picture, which is why
		// the muxer is expected to get two pads and not three.
		muxer->branches.push_back(videoBranch);
		muxer->branches.push_back(audioBranch);
		topology->addMuxer(muxer);
	}

	AutoPtr<Topology> topology;
	AutoPtr<Topology::Branch> videoBranch;
	AutoPtr<Topology::Branch> audioBranch;
	AutoPtr<Topology::Branch> renderBranch;
};

class BaseGstTranscoderTest: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		QuillonTest::startEngineLoops();
	}

	// Pads made by pad() are kept until the test body has finished, since one pad may be handed to
	// a transcoder several times.
	void TearDown() override
	{
		for (GstPad* pad : pads)
			gst_object_unref(pad);
	}

	GstPad* pad(const std::string& caps)
	{
		pads.push_back(padWithCaps(caps));
		return pads.back();
	}

	// Polls every 10 ms until both conditions hold and gives false at the deadline. The weak
	// reference alone is not enough: it empties when the last strong reference goes, while the
	// object may still be tearing down. The destructor count rising above destroyedBefore shows
	// that the destructor was reached.
	static bool gone(const WeakPtr<TestTranscoder>& weak, int destroyedBefore, int milliseconds)
		/// Whether the teardown ran to its end: a weak reference lets go as
		/// soon as the last strong one does.
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
		while (weak.get() || TestTranscoder::destroyed <= destroyedBefore)
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		}
		return true;
	}

	std::vector<GstPad*> pads;
};

TEST_F(BaseGstTranscoderTest, PadsBecomeBranchesOfOneMuxerAndSubtitlesJoinInEitherOrder)
{
	// Decoders expose their pads in no fixed order, so whichever of the two comes first has to
	// wait for its partner.
	for (bool subtitleFirst : {false, true})
	{
		SCOPED_TRACE(subtitleFirst ? "subtitle pad first" : "video pad first");
		Fixture f;
		AutoPtr<TestTranscoder> t(new TestTranscoder(f.topology));
		GstPad* videoPad = pad("video/x-raw,format=I420,width=640,height=480,framerate=25/1");
		GstPad* subtitlePad = pad("text/x-raw,format=utf8");
		if (subtitleFirst)
			t->padAddedLocked(subtitlePad, f.renderBranch);
		t->padAddedLocked(videoPad, f.videoBranch);
		if (!subtitleFirst)
			t->padAddedLocked(subtitlePad, f.renderBranch);
		t->padAddedLocked(pad("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved"), f.audioBranch);

		EXPECT_EQ(1, t->muxersMade);
		ASSERT_EQ(1u, t->muxerSegments().size());
		EXPECT_TRUE(t->muxerSegments()->front()->multiqueue());
		// Video, audio and the subtitle rendering each count as a branch segment; the last is also
		// listed in renderSegments().
		ASSERT_EQ(3u, t->branchSegments().size());
		ASSERT_EQ(1u, t->renderSegments().size());
		// Holding this reference keeps the segment alive over the removal below. A new segment
		// then cannot get the same address, which makes the later pointer comparison meaningful.
		AutoPtr<SubtitleRenderSegment> render = t->renderSegments()->front();
		GstPad* videoSink = render->getVideoSink();
		// Linked means that the video runs through the renderer, whichever pad came first.
		EXPECT_TRUE(gst_pad_is_linked(videoSink));
		gst_object_unref(videoSink);
		// Both encoded branches reach the funnel.
		FunnelMuxer* muxer = dynamic_cast<FunnelMuxer*>(t->muxerSegments()->front().get());
		ASSERT_TRUE(muxer);
		EXPECT_EQ(2, muxer->funnel->numsinkpads);

		// A seek drops branches and muxers; the render segment stays and is
		// reconnected and spliced again.
		t->removeElementsLocked();
		EXPECT_TRUE(t->branchSegments().empty());
		EXPECT_TRUE(t->muxerSegments().empty());
		// The same pads are added again, as after a seek. The list must still hold one render
		// segment, the old one and not a second beside it.
		t->padAddedLocked(subtitlePad, f.renderBranch);
		t->padAddedLocked(videoPad, f.videoBranch);
		ASSERT_EQ(1u, t->renderSegments().size());
		EXPECT_EQ(render.get(), t->renderSegments()->front().get());
		videoSink = render->getVideoSink();
		EXPECT_TRUE(gst_pad_is_linked(videoSink));
		gst_object_unref(videoSink);
		EXPECT_TRUE(t->errors.empty());
		GstBus* bus = gst_pipeline_get_bus(t->pipeline());
		// A branch that fails to build reports on the bus, and no bus watch is installed here to
		// carry that into errors. The bus is therefore looked at as well.
		GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
		EXPECT_FALSE(error);
		if (error)
			gst_message_unref(error);
		gst_object_unref(bus);
	}
}

TEST_F(BaseGstTranscoderTest, ABranchThatThrowsBecomesAPipelineError)
{
	Fixture f;
	// A live pass-through branch in a file conversion's topology.
	AutoPtr<TestTranscoder> t(new TestTranscoder(f.topology, true));
	// The H.264 pad leads to the pass-through path, where the live flag picks a segment that does
	// not fit the plain Topology. The exception must not reach the caller: the branch is left out
	// and an error message is posted instead.
	t->padAddedLocked(pad("video/x-h264,stream-format=avc"), f.videoBranch);
	EXPECT_TRUE(t->branchSegments().empty());
	GstBus* bus = gst_pipeline_get_bus(t->pipeline());
	GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
	ASSERT_TRUE(message);
	GError* error = nullptr;
	gst_message_parse_error(message, &error, nullptr);
	EXPECT_NE(std::string::npos, std::string(error->message).find("Building the branch failed")) << error->message;
	// The bus handler turns it into the owner's error.
	t->busCall(bus, message);
	// The handler is called by hand because no watch runs. There is no decoder and so no unknown
	// caps, and the text arrives unchanged.
	ASSERT_EQ(1u, t->errors.size());
	EXPECT_EQ(error->message, t->errors[0]);
	g_error_free(error);
	gst_message_unref(message);
	gst_object_unref(bus);
}

TEST_F(BaseGstTranscoderTest, BusErrorsBecomeTheOwnersMessageWithMissingCodecs)
{
	GstCaps* wma = gst_caps_from_string("audio/x-wma,wmaversion=2");
	GstCaps* rv = gst_caps_from_string("video/x-pn-realvideo,rmversion=4");
	// The codec names come from the same helpers as the product's, so the expected text does not
	// depend on how the installed GStreamer words its descriptions.
	const std::string a = GstUtils::getShortCodecDescription(GstUtils::getLongCodecDescription(wma));
	const std::string b = GstUtils::getShortCodecDescription(GstUtils::getLongCodecDescription(rv));
	gst_caps_unref(wma);
	gst_caps_unref(rv);
	const std::string both = "Quillon is missing codecs: " + a + ", " + b
		+ ". Please see Quillon properties, this can most likely be resolved.";
	struct Case
	{
		GQuark domain;
		int code;
		bool withUnknown;
		std::string expected;
	};
	// Codec not found, resource not found and missing plug-in are errors that a missing codec
	// explains, so the codec text replaces the original. For other codes it is added on a new line
	// after it. The last case has no unknown caps and keeps the original text even though its code
	// is in the first group.
	const std::vector<Case> cases = {
		{GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND, true, both},
		{GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NOT_FOUND, true, both},
		{GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, true, "It broke\n" + both},
		{GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, true, both},
		{GST_CORE_ERROR, GST_CORE_ERROR_PAD, true, "It broke\n" + both},
		{GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND, false, "It broke"},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.expected);
		Fixture f;
		AutoPtr<TestTranscoder> t(new TestTranscoder(f.topology));
		// The unknown caps live in the decoder, so it has to exist even for the case that leaves
		// them empty.
		t->makeDecoder();
		if (c.withUnknown)
		{
			t->decoder()->unknownCaps->insert("audio/x-wma, wmaversion=(int)2");
			t->decoder()->unknownCaps->insert("video/x-pn-realvideo, rmversion=(int)4");
		}
		GError* error = g_error_new_literal(c.domain, c.code, "It broke");
		GstMessage* message = gst_message_new_error(nullptr, error, "details");
		// The message holds its own copy of the error, so this one can go at once.
		g_error_free(error);
		GstBus* bus = gst_pipeline_get_bus(t->pipeline());
		// Empties the log, so that the lines read below stem from this call alone.
		QuillonTest::LogCapture::instance().take();
		EXPECT_TRUE(t->busCall(bus, message));
		gst_object_unref(bus);
		gst_message_unref(message);
		ASSERT_EQ(1u, t->errors.size());
		EXPECT_EQ(c.expected, t->errors[0]);
		// The log must keep the original error even where the owner gets the codec text in its
		// place. Priority 1 is the error level here and 2 the warning level.
		bool errorLine = false;
		for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.transcoder"))
			errorLine = errorLine || (line.priority == 1 && line.text.find("It broke") != std::string::npos);
		EXPECT_TRUE(errorLine);
	}
}

TEST_F(BaseGstTranscoderTest, AWriteFailureIsLoggedAsAWarningAndStillEndsTheWork)
{
	Fixture f;
	AutoPtr<TestTranscoder> t(new TestTranscoder(f.topology));
	// The write code in the resource domain is what sets this case apart: the line is logged at
	// warning level, yet onError still runs once.
	GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_WRITE,
		"error: Failed writing output data to stream (No space left on device)");
	GstMessage* message = gst_message_new_error(nullptr, error, nullptr);
	g_error_free(error);
	QuillonTest::LogCapture::instance().take();
	EXPECT_TRUE(t->busCall(nullptr, message));
	gst_message_unref(message);
	ASSERT_EQ(1u, t->errors.size());
	int warnings = 0;
	int errors = 0;
	// Matching lines of any priority other than 2 count as errors, so a second line at another
	// level would fail the test too.
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.transcoder"))
		if (line.text.find("Failed writing output data") != std::string::npos)
			(line.priority == 2 ? warnings : errors) += 1;
	EXPECT_EQ(1, warnings);
	EXPECT_EQ(0, errors);
}

TEST_F(BaseGstTranscoderTest, AHandlerThatThrowsIsLoggedAndKeepsNoReference)
{
	Fixture f;
	AutoPtr<TestTranscoder> t(new TestTranscoder(f.topology));
	t->throwOnError = true;
	// Taken before the call: if the handler's exception skipped the release of a reference taken
	// for it, the count would be higher afterwards and the transcoder would never be destroyed.
	const std::int32_t references = t->referenceCount();
	GError* error = g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "It broke");
	GstMessage* message = gst_message_new_error(nullptr, error, nullptr);
	g_error_free(error);
	QuillonTest::LogCapture::instance().take();
	EXPECT_TRUE(t->busCall(nullptr, message));
	gst_message_unref(message);
	EXPECT_EQ(1u, t->errors.size());
	EXPECT_EQ(references, t->referenceCount());
	bool failureLine = false;
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.transcoder"))
		failureLine = failureLine || (line.priority == 1 && line.text.find("the handler broke") != std::string::npos);
	EXPECT_TRUE(failureLine);
}

TEST_F(BaseGstTranscoderTest, TeardownEndsWhetherStartedOrNotAndWaitsForNoStuckMainLoop)
{
	{
		// Never started: no pipeline of its own beyond the test's, no decoder.
		Fixture f;
		AutoPtr<TestTranscoder> t(new TestTranscoder(f.topology));
		WeakPtr<TestTranscoder> weak(t);
		// Read before the last reference is dropped; read later, it might already include this
		// destruction and gone() would wait in vain.
		const int destroyed = TestTranscoder::destroyed;
		t = nullptr;
		// The 10 s are an upper bound and not a delay, as gone() returns once the object is
		// destroyed.
		EXPECT_TRUE(gone(weak, destroyed, 10000));
	}
	{
		// A running pipeline with a bus watch and a decoder.
		Fixture f;
		AutoPtr<TestTranscoder> t(new TestTranscoder(f.topology));
		t->watchBus();
		t->makeDecoder();
		gst_element_set_state(GST_ELEMENT(t->pipeline()), GST_STATE_PLAYING);
		WeakPtr<TestTranscoder> weak(t);
		const int destroyed = TestTranscoder::destroyed;
		t = nullptr;
		EXPECT_TRUE(gone(weak, destroyed, 10000));
	}
	{
		// The main loop is busy for 3 s; teardown does not wait for it.
		std::atomic<bool> blocking{false};
		// The idle callback occupies the main loop's thread. It raises the flag before it sleeps,
		// and returning FALSE removes it after one run.
		g_idle_add([](gpointer flag) -> gboolean
		{
			static_cast<std::atomic<bool>*>(flag)->store(true);
			std::this_thread::sleep_for(std::chrono::seconds(3));
			return FALSE;
		}, &blocking);
		// Waits until the loop is really blocked. Without this the teardown could finish before
		// the callback starts, and the test would show nothing.
		while (!blocking)
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		Fixture f;
		AutoPtr<TestTranscoder> t(new TestTranscoder(f.topology));
		t->watchBus();
		WeakPtr<TestTranscoder> weak(t);
		const int destroyed = TestTranscoder::destroyed;
		const auto start = std::chrono::steady_clock::now();
		t = nullptr;
		// 2.5 s is shorter than the 3 s block, so a teardown that needed the main loop could not
		// finish in time.
		EXPECT_TRUE(gone(weak, destroyed, 2500));
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
		// Outlasts the rest of the block, so the next test finds a main loop that turns again.
		std::this_thread::sleep_for(std::chrono::seconds(3));
	}
}

} // namespace
