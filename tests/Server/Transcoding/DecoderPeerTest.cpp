#include "Vornex/Tindral/Transcoding/Decoder.h"
#include "Vornex/Tindral/Transcoding/VideoDecoderLimits.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include "DecoderOwner.h"
#include "EngineLoops.h"
#include "Support/TsBuilder.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <atomic>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::AutoPtr;
using QuillonTest::ProbedFrame;
using QuillonTest::TopologyOwner;
using QuillonTest::VideoOnlyOwner;

namespace {

class Media
	/// The test files, made once per process.
{
public:
	static Media& get()
	{
		static Media media;
		return media;
	}
	QuillonTest::TempDir dir{"decoder-media"};
	std::string mp4, mkv, ts, videoOnly, mkvRaw, tsRaw, longGroup;

private:
	Media()
	{
		using QuillonTest::makeWithFfmpeg;
		// H.264 with B-frames and a key frame every 50 frames (2 s at 25 fps).
		const std::vector<std::string> video = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4.2"};
		const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "50",
			"-keyint_min", "50", "-sc_threshold", "0", "-bf", "2", "-preset", "veryfast"};
		std::vector<std::string> a = video;
		a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4.2"});
		a.insert(a.end(), h264.begin(), h264.end());
		a.insert(a.end(), {"-c:a", "aac"});
		mp4 = makeWithFfmpeg(dir.file("a.mp4"), a);

		const std::string srt = dir.file("a.srt");
		QuillonTest::writeFile(srt, "1\n00:00:00,500 --> 00:00:02,000\nHello\n\n2\n00:00:02,500 --> 00:00:03,500\nWorld\n");
		std::vector<std::string> m = video;
		m.insert(m.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4.2", "-f", "lavfi", "-i",
			"sine=frequency=880:sample_rate=48000:duration=4.2", "-i", srt, "-map", "0:v", "-map", "1:a", "-map", "2:a",
			"-map", "3:s"});
		m.insert(m.end(), h264.begin(), h264.end());
		m.insert(m.end(), {"-c:a", "aac", "-c:s", "srt"});
		mkv = makeWithFfmpeg(dir.file("a.mkv"), m);

		std::vector<std::string> t = video;
		t.insert(t.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4.2", "-c:v", "mpeg2video",
			"-g", "50", "-bf", "2", "-q:v", "4", "-c:a", "ac3"});
		ts = makeWithFfmpeg(dir.file("a.ts"), t);

		// ffmpeg's decode of every frame once, in order, as I420.
		for (std::string* raw : {&mkvRaw, &tsRaw})
			*raw = makeWithFfmpeg(dir.file(raw == &mkvRaw ? "mkv.yuv" : "ts.yuv"), {"-i", raw == &mkvRaw ? mkv : ts,
				"-map", "0:v", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p"});

		std::vector<std::string> v = video;
		v.insert(v.end(), h264.begin(), h264.end());
		videoOnly = makeWithFfmpeg(dir.file("v.mp4"), v);

		// One group of pictures of noise coded without loss, with sound:
		// far more bytes of video from its key frame to a late target than
		// the playing bound of decodebin's queues.
		longGroup = makeWithFfmpeg(dir.file("long.mp4"), {"-f", "lavfi", "-i",
			"nullsrc=size=320x240:rate=25:duration=4,format=yuv420p,geq=lum='random(1)*255':cb='random(2)*255':cr='random(3)*255'",
			"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-preset",
			"ultrafast", "-qp", "0", "-g", "1000", "-c:a", "aac"});
	}
};


GstClockTime ns(double seconds)
{
	return static_cast<GstClockTime>(std::llround(seconds * 1e9));
}

/// A branch for the first video and the first sound stream each.
AutoPtr<Topology> videoAndSound()
{
	AutoPtr<Topology> topology(new Topology);
	for (const char* name : {"video_0", "audio_0"})
	{
		AutoPtr<Topology::Stream> stream(name[0] == 'v' ? static_cast<Topology::Stream*>(new Topology::VideoStream(name))
			: new Topology::AudioStream(name));
		stream->addBranch(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
		topology->addStream(stream);
	}
	return topology;
}

/// The byte bounds of the decodebin queues in a pipeline.
std::vector<guint> queueBytes(GstElement* pipeline)
{
	std::vector<guint> bounds;
	GstUtils::forEach(gst_bin_iterate_recurse(GST_BIN(pipeline)), [&](const GValue* value)
	{
		GstElement* element = GST_ELEMENT(g_value_get_object(value));
		if (g_strcmp0(G_OBJECT_TYPE_NAME(element), "GstMultiQueue") == 0)
		{
			guint bytes = 0;
			g_object_get(element, "max-size-bytes", &bytes, nullptr);
			bounds.push_back(bytes);
		}
		return true;
	});
	return bounds;
}

class DecoderPeerTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		if (!QuillonTest::MediaMaker::available())
			GTEST_SKIP();
	}
};

} // namespace


TEST_F(DecoderPeerTest, FirstBufferAfterSeekIsTheFrameAtOrBeforeTheTarget)
{
	const double targets[] = {0.5, 1.23, 1.96, 2.0, 2.02, 3.1, 4.1};
	for (const std::string& path : {Media::get().mp4})
	{
		SCOPED_TRACE(path);
		const std::vector<ProbedFrame> frames = QuillonTest::probeVideoFrames(path);
		ASSERT_GT(frames.size(), 100u);
		VideoOnlyOwner owner(path);
		owner.create();
		owner.play();
		ASSERT_TRUE(owner.waitNoMorePads(1));
		ASSERT_TRUE(owner.waitFirstBuffers(1));
		// Stream time of the first frame (the containers may start it a little after 0).
		const double base = static_cast<gint64>(owner.firstPts[0]) / 1e9;
		EXPECT_NEAR(0.0, base, 0.05);
		int seeks = 0;
		for (bool accurate : {true, false})
		{
			owner.decoder->accurateSeek = accurate;
			for (double t : targets)
			{
				if (!accurate && t == 2.0)
					continue; // a key frame exactly at the target: the frame end is not a reliable measure there
				SCOPED_TRACE(testing::Message() << "t=" << t << " accurate=" << accurate);
				ASSERT_EQ(Decoder::SeekResultOk, owner.decoder->doSeek(owner.decoder->adjustSeekTime(ns(t))));
				++seeks;
				ASSERT_TRUE(owner.waitNoMorePads(1 + seeks));
				ASSERT_TRUE(owner.waitFirstBuffers(1 + seeks));
				const int index = QuillonTest::frameIndexAtOrBefore(frames, t - base, !accurate);
				ASSERT_GE(index, 0);
				const double got = static_cast<gint64>(owner.firstPts.back()) / 1e9 - base;
				EXPECT_NEAR(frames[index].pts, got, 0.001);
			}
		}
		EXPECT_EQ(seeks, owner.removeCount);
		EXPECT_TRUE(owner.busError(0).empty());

		// A start at t gives the same frame as a seek there.
		for (double t : {1.23, 2.02})
		{
			VideoOnlyOwner starter(path);
			starter.create();
			starter.decoder->startTime = starter.decoder->adjustSeekTime(ns(t));
			starter.play();
			ASSERT_TRUE(starter.waitNoMorePads(1));
			ASSERT_TRUE(starter.waitFirstBuffers(1));
			EXPECT_EQ(1, starter.padAddedCount);
			const int index = QuillonTest::frameIndexAtOrBefore(frames, t - base, false);
			EXPECT_NEAR(frames[index].pts, static_cast<gint64>(starter.firstPts[0]) / 1e9 - base, 0.001);
		}
	}
}

TEST_F(DecoderPeerTest, FirstPictureAfterSeekInMatroskaAndTransportStream)
{
	// Compared by picture with ffmpeg's decode. Targets are timestamps, as
	// a seek event carries them: the Matroska file's own (its video starts
	// 21 ms in), the transport stream's counted from its first clock
	// reference, so ffprobe's time of the first frame less ours gives the
	// offset. Targets: between frames, a key frame's own time less 1 ms,
	// just after a key frame, near the end.
	const int frameBytes = 320 * 240 * 3 / 2;
	const int lumaBytes = 320 * 240;
	auto lumaDifference = [&](const std::string& picture, const std::string& raw, int index)
	{
		double total = 0;
		for (int i = 0; i < lumaBytes; ++i)
			total += std::abs(int(static_cast<unsigned char>(picture[i]))
				- int(static_cast<unsigned char>(raw[std::size_t(index) * frameBytes + i])));
		return total / lumaBytes;
	};
	struct Case
	{
		std::string path, raw;
		std::vector<double> targets;
	} cases[] = {{Media::get().mkv, Media::get().mkvRaw, {1.223, 2.02, 2.03, 3.1, 4.1}},
		{Media::get().ts, Media::get().tsRaw, {1.963, 2.77, 2.82, 3.85, 4.9}}};
	for (const Case& file : cases)
	{
		SCOPED_TRACE(file.path);
		const std::string raw = QuillonTest::readFile(file.raw);
		const std::vector<ProbedFrame> frames = QuillonTest::probeVideoFrames(file.path, false);
		ASSERT_GE(frames.size(), 100u);
		ASSERT_EQ(frames.size() * frameBytes, raw.size());
		VideoOnlyOwner owner(file.path);
		owner.create();
		owner.play();
		ASSERT_TRUE(owner.waitNoMorePads(1));
		ASSERT_TRUE(owner.waitFirstBuffers(1));
		const double offset = frames.front().pts - static_cast<gint64>(owner.firstStamps[0]) / 1e9;
		int seeks = 0;
		for (bool accurate : {true, false})
		{
			owner.decoder->accurateSeek = accurate;
			for (double t : file.targets)
			{
				SCOPED_TRACE(testing::Message() << "t=" << t << " accurate=" << accurate);
				ASSERT_EQ(Decoder::SeekResultOk, owner.decoder->doSeek(owner.decoder->adjustSeekTime(ns(t))));
				++seeks;
				ASSERT_TRUE(owner.waitFirstBuffers(1 + seeks));
				const std::string picture = owner.firstData.back();
				ASSERT_EQ(std::size_t(frameBytes), picture.size());
				const int index = QuillonTest::frameIndexAtOrBefore(frames, t + offset, !accurate);
				ASSERT_GE(index, 0);
				// Neighbouring frames differ by a few levels only: the picture
				// must match its own frame better than either neighbour.
				const double same = lumaDifference(picture, raw, index);
				EXPECT_LT(same, 1.0) << index;
				for (int neighbour : {index - 1, index + 1})
				{
					if (neighbour >= 0 && neighbour < int(frames.size()))
					{
						EXPECT_GT(lumaDifference(picture, raw, neighbour), same) << index << " vs " << neighbour;
					}
				}
			}
		}
		EXPECT_TRUE(owner.busError(0).empty());
	}
}

TEST_F(DecoderPeerTest, SeeksRequestedMeanwhileKeepOnlyTheLatest)
{
	const std::string path = Media::get().mp4;
	const std::vector<ProbedFrame> frames = QuillonTest::probeVideoFrames(path);
	VideoOnlyOwner owner(path);
	owner.create();
	owner.play();
	ASSERT_TRUE(owner.waitNoMorePads(1));
	// The start's first frame is let through with its announcement; a
	// flushing seek sent before it has reached the sink discards it.
	ASSERT_TRUE(owner.waitFirstBuffers(1));
	EXPECT_EQ(Decoder::SeekResultOk, owner.decoder->doSeek(ns(1.0)));
	EXPECT_EQ(Decoder::SeekResultScheduled, owner.decoder->doSeek(ns(2.5)));
	EXPECT_EQ(Decoder::SeekResultScheduled, owner.decoder->doSeek(ns(3.3)));
	ASSERT_TRUE(owner.waitNoMorePads(3));
	// The first seek's branch is announced but held while the third waits;
	// only the third delivers a frame, the one at its target.
	ASSERT_TRUE(owner.waitFirstBuffers(2));
	// Nothing else follows: the second target was dropped.
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	std::lock_guard<std::mutex> guard(owner.lock);
	EXPECT_EQ(3, owner.noMorePadsCount);
	EXPECT_EQ(2, owner.removeCount);
	EXPECT_EQ(3, owner.padAddedCount);
	ASSERT_EQ(2u, owner.firstPts.size());
	EXPECT_EQ(0u, owner.firstPts.front());
	EXPECT_NEAR(frames[QuillonTest::frameIndexAtOrBefore(frames, 3.3, false)].pts,
		static_cast<gint64>(owner.firstPts.back()) / 1e9, 0.001);
}

TEST_F(DecoderPeerTest, ChainAtEndOfStreamStillReconnects)
{
	VideoOnlyOwner owner(Media::get().mp4);
	owner.create();
	owner.play();
	ASSERT_TRUE(owner.waitNoMorePads(1));
	GstBus* bus = gst_element_get_bus(owner.pipeline);
	GstMessage* eos = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND, GST_MESSAGE_EOS);
	gst_object_unref(bus);
	ASSERT_TRUE(eos);
	gst_message_unref(eos);
	EXPECT_EQ(Decoder::SeekResultOk, owner.decoder->doSeek(ns(0.5)));
	ASSERT_TRUE(owner.waitNoMorePads(2));
	ASSERT_TRUE(owner.waitFirstBuffers(2));
	EXPECT_NEAR(0.48, static_cast<gint64>(owner.firstPts.back()) / 1e9, 0.001);
}

TEST_F(DecoderPeerTest, ATearDownRemovesEachProbeFromItsOwnPad)
{
	// Probe ids count per pad: a chain's start probe on its output pad may
	// have the id of another probe on its entry. The teardown of a chain
	// that never started must leave that other one alone.
	GstPad* entry = gst_pad_new("entry", GST_PAD_SRC);
	GstPad* output = gst_pad_new("output", GST_PAD_SRC);
	int entryProbesGone = 0;
	const auto noOp = [](GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; };
	const gulong outputId = gst_pad_add_probe(output, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, noOp, nullptr, nullptr);
	const gulong entryId = gst_pad_add_probe(entry, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, noOp, &entryProbesGone,
		[](gpointer gone) { ++*static_cast<int*>(gone); });
	ASSERT_EQ(outputId, entryId);
	{
		// Never played: the file is not read.
		QuillonTest::TopologyOwner owner("unread.mp4");
		owner.create(AutoPtr<Topology>(new Topology));
		Decoder::PadState state;
		state.pad = GST_PAD(gst_object_ref(entry));
		state.outputPad = output;
		state.probeId = outputId;
		state.probePad = output;
		owner.decoder->padStates->push_back(state);
	}
	EXPECT_EQ(0, entryProbesGone);
	gst_object_unref(entry);
	gst_object_unref(output);
	EXPECT_EQ(1, entryProbesGone);
}

TEST_F(DecoderPeerTest, SeekDuringTheStartWaitsForIt)
{
	const std::string path = Media::get().mp4;
	const std::vector<ProbedFrame> frames = QuillonTest::probeVideoFrames(path);
	VideoOnlyOwner owner(path);
	owner.create();
	owner.decoder->startTime = owner.decoder->adjustSeekTime(ns(1.0));
	EXPECT_EQ(Decoder::SeekResultScheduled, owner.decoder->doSeek(ns(3.0)));
	owner.play();
	ASSERT_TRUE(owner.waitNoMorePads(2));
	ASSERT_TRUE(owner.waitFirstBuffers(1));
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(2, owner.padAddedCount);
	EXPECT_EQ(1, owner.removeCount);
	EXPECT_NEAR(frames[QuillonTest::frameIndexAtOrBefore(frames, 3.0, false)].pts, owner.firstPts.back() / 1e9, 0.001);
}

TEST_F(DecoderPeerTest, UnwantedStreamsAreNeverDecoded)
{
	AutoPtr<Topology> topology(new Topology);
	AutoPtr<Topology::Stream> video(new Topology::VideoStream("video_0"));
	video->addBranch(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
	topology->addStream(video);
	TopologyOwner owner(Media::get().mkv);
	owner.create(topology);
	owner.play();
	ASSERT_TRUE(owner.waitNoMorePads(1));
	ASSERT_TRUE(owner.waitFirstBuffers(1));
	EXPECT_EQ(1, owner.padAddedCount);
	EXPECT_EQ(1u, owner.decoder->padStates.size());
	EXPECT_TRUE(owner.busError(0).empty());
	int audioDecoders = 0;
	GstIterator* it = gst_bin_iterate_recurse(GST_BIN(owner.pipeline));
	GstUtils::forEach(it, [&](const GValue* value)
	{
		GstElement* element = GST_ELEMENT(g_value_get_object(value));
		GstElementFactory* factory = gst_element_get_factory(element);
		const char* klass = factory ? gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS) : nullptr;
		if (klass && strstr(klass, "Decoder") && strstr(klass, "Audio"))
			++audioDecoders;
		return true;
	});
	EXPECT_EQ(0, audioDecoders);
	EXPECT_GT(owner.duration, ns(4.0));
}

TEST_F(DecoderPeerTest, PlayingBoundsTheDecodersThreadsAndQueuedBytes)
{
	// Left alone, the video decoder takes a frame thread per configured CPU
	// and copies every picture it hands on, and decodebin's queue ahead of
	// it holds up to the preroll bound.
	TopologyOwner owner(Media::get().mp4);
	owner.create(videoAndSound());
	owner.play();
	ASSERT_TRUE(owner.waitNoMorePads(1));
	ASSERT_TRUE(owner.waitFirstBuffers(2));
	int videoDecoders = 0;
	int queues = 0;
	GstUtils::forEach(gst_bin_iterate_recurse(GST_BIN(owner.pipeline)), [&](const GValue* value)
	{
		GstElement* element = GST_ELEMENT(g_value_get_object(value));
		if (GST_IS_VIDEO_DECODER(element) && g_object_class_find_property(G_OBJECT_GET_CLASS(element), "max-threads"))
		{
			++videoDecoders;
			gint threads = 0;
			g_object_get(element, "max-threads", &threads, nullptr);
			// The only decoder alive in this process.
			EXPECT_EQ(VideoDecoderLimits::threadsFor(VideoDecoderLimits::cpus(), true), threads);
			gboolean direct = TRUE;
			g_object_get(element, "direct-rendering", &direct, nullptr);
			EXPECT_FALSE(direct);
		}
		if (g_strcmp0(G_OBJECT_TYPE_NAME(element), "GstMultiQueue") == 0)
		{
			++queues;
			guint buffers = 0;
			guint bytes = 0;
			g_object_get(element, "max-size-buffers", &buffers, "max-size-bytes", &bytes, nullptr);
			EXPECT_EQ(Decoder::PLAYING_QUEUE_BUFFERS, buffers);
			EXPECT_EQ(Decoder::PLAYING_QUEUE_BYTES, bytes);
		}
		return true;
	});
	EXPECT_EQ(1, videoDecoders);
	EXPECT_EQ(1, queues);
	EXPECT_TRUE(owner.busError(0).empty());
}

TEST_F(DecoderPeerTest, ASeekFarFromItsKeyFrameComesThroughAndTheQueuesAreBoundAgain)
{
	// The demuxer sends the video from the key frame at 0 up to the target
	// before the first sound there, while the video waits at its first
	// picture for the sound: the playing bound alone held it for ever.
	const std::string& path = Media::get().longGroup;
	ASSERT_GT(QuillonTest::readFile(path).size() * 3 / 4, Decoder::PLAYING_QUEUE_BYTES * 3u / 2);
	TopologyOwner owner(path);
	owner.create(videoAndSound());
	owner.play();
	ASSERT_TRUE(owner.waitNoMorePads(1));
	ASSERT_TRUE(owner.waitFirstBuffers(2));
	int starts = 1;
	for (double target : {3.6, 3.0})
	{
		SCOPED_TRACE(testing::Message() << "t=" << target);
		ASSERT_EQ(Decoder::SeekResultOk, owner.decoder->doSeek(owner.decoder->adjustSeekTime(ns(target))));
		++starts;
		ASSERT_TRUE(owner.waitNoMorePads(starts));
		ASSERT_TRUE(owner.waitFirstBuffers(2 * starts));
		for (guint bytes : queueBytes(owner.pipeline))
			EXPECT_EQ(Decoder::PLAYING_QUEUE_BYTES, bytes);
	}
	EXPECT_TRUE(owner.busError(0).empty());
}

TEST_F(DecoderPeerTest, AStreamThatNeverAppearsIsReported)
{
	AutoPtr<Topology> topology(new Topology);
	AutoPtr<Topology::Stream> video(new Topology::VideoStream("video_0"));
	video->addBranch(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
	topology->addStream(video);
	AutoPtr<Topology::Stream> missing(new Topology::AudioStream("audio_7"));
	missing->addBranch(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
	topology->addStream(missing);
	TopologyOwner owner(Media::get().mp4);
	owner.create(topology);
	owner.play();
	EXPECT_EQ("No pad was found for stream audio_7. Thumbnail cache may need to be reset.", owner.busError(20000));
}

TEST_F(DecoderPeerTest, MissingDecoderGivesAllCodecsAreMissing)
{
	// As GST_PLUGIN_FEATURE_RANK=avdec_h264:NONE does, for every H.264 decoder here.
	std::vector<std::pair<GstPluginFeature*, guint> > lowered;
	GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
	GstCaps* h264 = gst_caps_from_string("video/x-h264");
	for (GList* l = decoders; l; l = l->next)
	{
		GstElementFactory* factory = GST_ELEMENT_FACTORY(l->data);
		if (gst_element_factory_can_sink_any_caps(factory, h264))
		{
			lowered.emplace_back(GST_PLUGIN_FEATURE(gst_object_ref(factory)), gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)));
			gst_plugin_feature_set_rank(GST_PLUGIN_FEATURE(factory), GST_RANK_NONE);
		}
	}
	gst_caps_unref(h264);
	gst_plugin_feature_list_free(decoders);
	std::string error;
	int unknown = 0;
	{
		// H.264 and AAC: the audio stream is exposed undecoded and refused,
		// so no chain exists (with nothing at all exposed decodebin reports
		// the missing plug-in itself and never signals no-more-pads).
		VideoOnlyOwner owner(Media::get().mp4);
		owner.create();
		owner.play();
		// decodebin reports the missing plug-in first; ours follows at no-more-pads.
		for (std::string text = owner.busError(20000); !text.empty(); text = owner.busError(3000))
			if (text == "All codecs are missing.")
				error = text;
		unknown = owner.unknownCount;
	}
	for (auto& feature : lowered)
	{
		gst_plugin_feature_set_rank(feature.first, feature.second);
		gst_object_unref(feature.first);
	}
	EXPECT_EQ("All codecs are missing.", error);
	EXPECT_EQ(1, unknown);
}

TEST_F(DecoderPeerTest, AdjustSeekTime)
{
	VideoOnlyOwner owner(Media::get().mp4);
	owner.create();
	EXPECT_EQ(0u, owner.decoder->adjustSeekTime(99999999));
	EXPECT_EQ(100000000u, owner.decoder->adjustSeekTime(100000000));
	owner.decoder->streamTimeOffset = 2000000000;
	EXPECT_EQ(0u, owner.decoder->adjustSeekTime(1500000000));
	EXPECT_EQ(1000000000u, owner.decoder->adjustSeekTime(3000000000));
	owner.decoder->streamTimeOffset = -2000000000;
	EXPECT_EQ(2100000000u, owner.decoder->adjustSeekTime(100000000));
}

TEST_F(DecoderPeerTest, RefusedOrImpossibleSeeksFail)
{
	// An audio-only start offers no chain: the owner hears of it at once.
	QuillonTest::TempDir dir("audio");
	const std::string m4a = QuillonTest::makeWithFfmpeg(dir.file("a.m4a"),
		{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "aac"});
	VideoOnlyOwner owner(m4a);
	owner.create();
	owner.decoder->startTime = owner.decoder->adjustSeekTime(ns(1.0));
	owner.play();
	EXPECT_EQ("No stream to decode was found.", owner.busError(20000));
	EXPECT_EQ(Decoder::SeekResultFailed, owner.decoder->doSeek(ns(0.5)));
}

namespace {

// The transport stream with its program changed halfway, as a broadcast
// recording may have it: from the middle on, the video (with the PCR)
// moves from PID 0x100 to 0x102 in a new PMT version; the audio stays on
// 0x101. The demuxer's pads of the new program are a new group for
// decodebin, which shows it after its no-more-pads.
std::string withProgramChange(const std::string& ts)
{
	const size_t packets = ts.size() / 188;
	std::string out;
	const QuillonTest::Bytes pmt = QuillonTest::pmtSection(1, 1, 0x102, {{0x02, 0x102}, {0x03, 0x101}});
	for (size_t i = 0; i < packets; ++i)
	{
		std::string p = ts.substr(i * 188, 188);
		const unsigned pid = ((p[1] & 0x1f) << 8) | static_cast<unsigned char>(p[2]);
		if (i >= packets / 2 && pid == 0x100)
		{
			p[1] = static_cast<char>((p[1] & 0xe0) | 0x01);
			p[2] = 0x02;
		}
		else if (i >= packets / 2 && pid == 0x1000 && (p[1] & 0x40))
		{
			// one packet: header, pointer field, the section, stuffing
			std::string section(188 - 5, '\xff');
			std::copy(pmt.begin(), pmt.end(), section.begin());
			p = p.substr(0, 4) + std::string(1, '\0') + section;
			p[3] = static_cast<char>(0x10 | (p[3] & 0x0f));
		}
		out += p;
	}
	return out;
}

class CountingOwner: public TopologyOwner
	/// Counts the buffers that reach each announced chain.
{
public:
	using TopologyOwner::TopologyOwner;

	void padAdded(GstPad* pad, AutoPtr<Topology::Branch> branch) override
	{
		gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, _count, this, nullptr);
		TopologyOwner::padAdded(pad, branch);
	}

	static GstPadProbeReturn _count(GstPad*, GstPadProbeInfo*, gpointer data)
	{
		++static_cast<CountingOwner*>(data)->buffers;
		return GST_PAD_PROBE_OK;
	}

	std::atomic<int> buffers{0};
};

} // namespace

TEST_F(DecoderPeerTest, AStreamGoesOnInItsChainWhenTheProgramChanges)
{
	QuillonTest::TempDir dir("program-change");
	const std::string plain = QuillonTest::makeWithFfmpeg(dir.file("plain.ts"), {"-f", "lavfi", "-i",
		"testsrc=size=160x120:rate=25:duration=6", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=6",
		"-c:v", "mpeg2video", "-g", "25", "-c:a", "mp2", "-f", "mpegts"});
	const std::string changed = dir.file("changed.ts");
	QuillonTest::writeFile(changed, withProgramChange(QuillonTest::readFile(plain)));

	AutoPtr<Topology> topology(new Topology);
	AutoPtr<Topology::Stream> audio(new Topology::AudioStream("audio_0101"));
	audio->addBranch(AutoPtr<Topology::Branch>(new Topology::Branch(AutoPtr<Profile>())));
	topology->addStream(audio);
	CountingOwner owner(changed);
	owner.create(topology);
	owner.play();
	ASSERT_TRUE(owner.waitNoMorePads(1));
	GstBus* bus = gst_element_get_bus(owner.pipeline);
	GstMessage* end = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
		static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
	gst_object_unref(bus);
	ASSERT_NE(nullptr, end);
	EXPECT_EQ(GST_MESSAGE_EOS, GST_MESSAGE_TYPE(end));
	gst_message_unref(end);
	// 6 s of MPEG audio frames of 24 ms: all of them, not the first half only.
	EXPECT_GT(owner.buffers.load(), 225);
	EXPECT_EQ(1, owner.padAddedCount);
}

