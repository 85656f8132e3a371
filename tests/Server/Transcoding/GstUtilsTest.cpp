/*
 * Tests the GstUtils helpers on real GStreamer objects: factories, caps, pads, tagged pipelines,
 * encoders, bus watches and bus messages. For the H.264 caps tests, sps() builds a parameter set,
 * h264CapsWith() wraps such sets into codec_data, and field() reads the completed caps back as
 * text. Some tests depend on installed plug-ins such as x264enc and avdec_h264, and the stream
 * name test also generates media files and plays them. The callbacks for added pads and bus
 * messages may run on other threads, so they share their results with the test under a mutex.
 */
#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include "EngineLoops.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/LogCapture.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Tindral::Logging::CategoryManager;
using Vornex::Tindral::Logging::Tag;
using Vornex::Tindral::Transcoding::GstUtils;

namespace {

class GstUtilsTest: public QuillonTest::GStreamerTest
{
};

// Gives null for a name that is not registered, so the checks for true need the named plug-in to
// be installed.
GstElementFactory* factory(const char* name)
{
	return gst_element_factory_find(name);
}

// An SPS NAL unit (header byte included): profile_idc, constraint flags,
// level_idc, then a small SPS of 3 reference frames, 320x240, no VUI (the
// high profile with its chroma and bit-depth fields).
std::vector<guint8> sps(guint8 profile, guint8 constraints, guint8 level)
{
	// 0x67 is a NAL header of type 7, an SPS. In the short form the bits after the level read:
	// four zero values (1111), 3 reference frames (00100), no frame number gaps (0), width 19 + 1
	// = 20 macroblocks (000010100) and height 14 + 1 = 15 (0001111), which is 320x240.
	std::vector<guint8> nal = {0x67, profile, constraints, level};
	// From profile 100 on, the syntax has extra fields before the frame number size. Here they say
	// 4:2:0 chroma, 8 bits and no scaling matrix, and the same values as in the short form follow.
	if (profile >= 100)
		nal.insert(nal.end(), {0xAC, 0xE4, 0x05, 0x07, 0xE4});
	else
		nal.insert(nal.end(), {0xF2, 0x02, 0x83, 0xF2});
	return nal;
}

// Builds an avcC record: version, profile, constraints, level and NAL length size come from the
// prefix, then the SPS count and each SPS behind a 16-bit big-endian length. No PPS section
// follows. The caller owns the returned caps.
GstCaps* h264CapsWith(const std::vector<std::vector<guint8>>& entries, std::vector<guint8> prefix = {0x01, 0x42, 0xC0, 0x1E, 0xFF})
{
	std::vector<guint8> record = prefix;
	// The count has the low five bits and the upper three are reserved ones, so this holds up to
	// 31 entries: one entry gives 0xE1.
	record.push_back(static_cast<guint8>(0xE0 | entries.size()));
	for (const auto& entry : entries)
	{
		record.push_back(static_cast<guint8>(entry.size() >> 8));
		record.push_back(static_cast<guint8>(entry.size() & 0xFF));
		record.insert(record.end(), entry.begin(), entry.end());
	}
	GstBuffer* buffer = gst_buffer_new_memdup(record.data(), record.size());
	GstCaps* caps = gst_caps_new_simple("video/x-h264", "stream-format", G_TYPE_STRING, "avc", "codec_data",
		GST_TYPE_BUFFER, buffer, nullptr);
	// The caps hold their own reference to the buffer, so the local one is dropped.
	gst_buffer_unref(buffer);
	return caps;
}

// Returns "-" for a missing field, which keeps it apart from a field that is present but empty.
// Numbers come back as text too, so a count of 3 is compared as "3".
std::string field(GstCaps* caps, const char* name)
{
	const GstStructure* s = gst_caps_get_structure(caps, 0);
	if (!gst_structure_has_field(s, name))
		return "-";
	const GValue* value = gst_structure_get_value(s, name);
	gchar* text = gst_value_serialize(value);
	std::string result(text ? text : "");
	g_free(text);
	return result;
}

} // namespace

TEST_F(GstUtilsTest, ClassifiesFactoriesByTheirKlass)
{
	EXPECT_TRUE(GstUtils::isDecoder(factory("avdec_h264")));
	EXPECT_FALSE(GstUtils::isDecoder(factory("h264parse")));
	EXPECT_TRUE(GstUtils::isParser(factory("h264parse")));
	EXPECT_FALSE(GstUtils::isParser(nullptr));
	EXPECT_FALSE(GstUtils::isHardwareAcceleratedDecoder(factory("avdec_h264")));
	EXPECT_FALSE(GstUtils::isDemuxer(nullptr));
	GstElement* demuxer = gst_element_factory_make("matroskademux", nullptr);
	GstElement* decoder = gst_element_factory_make("avdec_h264", nullptr);
	EXPECT_TRUE(GstUtils::isDemuxer(demuxer));
	EXPECT_FALSE(GstUtils::isDemuxer(decoder));
	EXPECT_TRUE(GstUtils::isDecoder(decoder));
	// The cast chooses the overload for elements, since a bare null would fit the one for
	// factories as well.
	EXPECT_FALSE(GstUtils::isDecoder(static_cast<GstElement*>(nullptr)));
	// A new element has a floating reference. Sinking it first makes it a normal one, and the
	// unref then destroys the element.
	gst_object_unref(gst_object_ref_sink(demuxer));
	gst_object_unref(gst_object_ref_sink(decoder));
	// A bin has no factory of its own.
	GstElement* bin = gst_bin_new(nullptr);
	EXPECT_FALSE(GstUtils::isDemuxer(bin));
	gst_object_unref(gst_object_ref_sink(bin));
}

TEST_F(GstUtilsTest, MediaTypesOfCaps)
{
	struct Case
	{
		const char* name;
		bool video;
		bool audio;
		bool subtitle;
	};
	// The rows mark the borders of the matching: JPEG counts as video but PNG does not, a bare
	// "video/" is enough, and an upper-case "Application" is not recognised.
	const Case cases[] = {
		{"video/x-h264", true, false, false},
		{"image/jpeg", true, false, false},
		{"image/png", false, false, false},
		{"audio/mpeg", false, true, false},
		{"text/x-web-vtt", false, false, true},
		{"subpicture/x-dvd", false, false, true},
		{"application/x-ass", false, false, true},
		{"Application/x-ass", false, false, false},
		{"video/", true, false, false},
		{"", false, false, false},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(c.video, GstUtils::isVideo(String(c.name))) << c.name;
		EXPECT_EQ(c.audio, GstUtils::isAudio(String(c.name))) << c.name;
		EXPECT_EQ(c.subtitle, GstUtils::isSubtitleType(c.name)) << c.name;
		// Caps cannot be made from an empty name, so that row is checked through the string
		// overloads only.
		if (*c.name)
		{
			GstCaps* caps = gst_caps_new_empty_simple(c.name);
			// The caps overloads have to agree with the ones that take a name.
			EXPECT_EQ(c.video, GstUtils::isVideo(caps)) << c.name;
			EXPECT_EQ(c.subtitle, GstUtils::isSubtitle(caps)) << c.name;
			gst_caps_unref(caps);
		}
	}
	EXPECT_EQ("", GstUtils::getCapsName(nullptr));
	GstCaps* empty = gst_caps_new_empty();
	EXPECT_EQ("", GstUtils::getCapsName(empty));
	EXPECT_FALSE(GstUtils::capsHasValidFrameRate(empty));
	gst_caps_unref(empty);

	// The second column is the expected answer, 1 for valid. A rate of 0/1, a missing rate and an
	// integer in place of a fraction all count as not valid.
	const char* rates[][2] = {{"video/x-raw,framerate=25/1", "1"}, {"video/x-raw,framerate=0/1", "0"},
		{"video/x-raw", "0"}, {"video/x-raw,framerate=(int)25", "0"}};
	for (const auto& rate : rates)
	{
		GstCaps* caps = gst_caps_from_string(rate[0]);
		EXPECT_EQ(rate[1][0] == '1', GstUtils::capsHasValidFrameRate(caps)) << rate[0];
		gst_caps_unref(caps);
	}
}

TEST_F(GstUtilsTest, ShortDebugTextOfCaps)
{
	GstCaps* caps = h264CapsWith({});
	// The text lists fields in the order they have in the structure, so these come after
	// codec_data.
	gst_caps_set_simple(caps, "width", G_TYPE_INT, 1280, "height", G_TYPE_INT, 720, "framerate", GST_TYPE_FRACTION,
		25, 1, nullptr);
	// Removed so that the expected text covers just the shortened names and the buffer
	// placeholder.
	gst_structure_remove_field(gst_caps_get_structure(caps, 0), "stream-format");
	EXPECT_EQ("video/x-h264,codec_data=buffer,w=1280,h=720,fps=25/1", GstUtils::capsToStringDebug(caps));
	// The argument keeps its codec_data.
	EXPECT_TRUE(GST_VALUE_HOLDS_BUFFER(gst_structure_get_value(gst_caps_get_structure(caps, 0), "codec_data")));
	gst_caps_unref(caps);

	GstCaps* raw = gst_caps_from_string("video/x-raw, format=(string)I420, pixel-aspect-ratio=(fraction)1/1, "
		"interlace-mode=(string)progressive");
	// Type names are dropped, and pixel-aspect-ratio and interlace-mode are shortened to PAR and
	// interlace.
	EXPECT_EQ("video/x-raw,format=I420,PAR=1/1,interlace=progressive", GstUtils::capsToStringDebug(raw));
	gst_caps_unref(raw);
	EXPECT_EQ("no caps", GstUtils::capsToStringDebug(static_cast<const GstCaps*>(nullptr)));
}

TEST_F(GstUtilsTest, CompletesH264CapsFromTheSps)
{
	struct Case
	{
		const char* what;
		std::vector<std::vector<guint8>> entries;
		const char* level;
		const char* profile;
		const char* refFrames;
	};
	// Each record header says profile 0x42 and level 30, so answers such as "high" and "4.1" must
	// come from the SPS itself. Constraint byte 0xC0 turns baseline into constrained-baseline, and
	// 0x10 turns level 11 of the main profile into 1b. Level 110 makes the search go on, and the
	// next entry then supplies the profile too. An unknown level with no further entry still
	// leaves profile and reference frames filled in.
	const Case cases[] = {
		{"level 3", {sps(66, 0xC0, 30)}, "3", "constrained-baseline", "3"},
		{"level 1b from constraint_set3", {sps(77, 0x10, 11)}, "1b", "main", "3"},
		{"level 1b from 9", {sps(100, 0x00, 9)}, "1b", "high", "3"},
		{"level 4.1", {sps(100, 0x00, 41)}, "4.1", "high", "3"},
		{"level 110 has none, next entry tried", {sps(66, 0x00, 110), sps(77, 0x00, 31)}, "3.1", "main", "3"},
		{"unknown level", {sps(66, 0x00, 33)}, "-", "baseline", "3"},
		{"empty entry", {{}}, "-", "-", "-"},
		{"header only", {{0x67}}, "-", "-", "-"},
	};
	for (const Case& c : cases)
	{
		GstCaps* caps = h264CapsWith(c.entries);
		GstCaps* fixed = GstUtils::fixH264Caps(caps);
		EXPECT_EQ(c.level, field(fixed, "level")) << c.what;
		EXPECT_EQ(c.profile, field(fixed, "profile")) << c.what;
		EXPECT_EQ(c.refFrames, field(fixed, "num-ref-frames")) << c.what;
		// The input caps were built without a level, so one found here would mean the helper wrote
		// into its argument.
		EXPECT_EQ("-", field(caps, "level")) << "the argument is not changed";
		gst_caps_unref(fixed);
		gst_caps_unref(caps);
	}
}

TEST_F(GstUtilsTest, H264CompletionNeverReadsPastCodecData)
{
	// Shorter than 8 bytes: an unchanged copy.
	GstCaps* tiny = h264CapsWith({}, {0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1});
	// Swaps the caps for a copy and releases the first object, so there is still one reference to
	// drop below.
	tiny = [&] { GstCaps* c = gst_caps_copy(tiny); gst_caps_unref(tiny); return c; }();
	GstCaps* fixed = GstUtils::fixH264Caps(tiny);
	EXPECT_TRUE(gst_caps_is_equal(fixed, tiny));
	gst_caps_unref(fixed);
	gst_caps_unref(tiny);

	// An entry whose length runs past the end, and every truncation of a
	// good record: no level read from outside, no crash.
	GstCaps* good = h264CapsWith({sps(66, 0xC0, 30)});
	// This buffer is borrowed from the caps, which is why good is released only after the loop.
	GstBuffer* record = gst_value_get_buffer(gst_structure_get_value(gst_caps_get_structure(good, 0), "codec_data"));
	const gsize size = gst_buffer_get_size(record);
	// The full record has 6 + 2 + 8 = 16 bytes, so the cuts run from 0 to 15. At 12 bytes and more
	// the level byte, at offset 11, is present, yet no level may be reported because the entry's
	// stated length still runs past the end.
	for (gsize cut = 0; cut < size; ++cut)
	{
		GstBuffer* part = gst_buffer_copy_region(record, GST_BUFFER_COPY_MEMORY, 0, cut);
		GstCaps* caps = gst_caps_new_simple("video/x-h264", "codec_data", GST_TYPE_BUFFER, part, nullptr);
		gst_buffer_unref(part);
		GstCaps* result = GstUtils::fixH264Caps(caps);
		EXPECT_EQ("-", field(result, "level")) << cut;
		gst_caps_unref(result);
		gst_caps_unref(caps);
	}
	gst_caps_unref(good);

	GstCaps* noCodecData = gst_caps_from_string("video/x-h264");
	// Without codec_data the result is equal to the input, but it is still a reference of its own
	// to release.
	GstCaps* copy = GstUtils::fixH264Caps(noCodecData);
	EXPECT_TRUE(gst_caps_is_equal(copy, noCodecData));
	gst_caps_unref(copy);
	gst_caps_unref(noCodecData);
}

TEST_F(GstUtilsTest, ShortCodecNames)
{
	// Whole names are replaced first, so "MPEG Audio" becomes AAC and not "MPEG". Otherwise a
	// trailing " video" or " audio" goes, whatever its case. The space is part of that ending: "
	// video" becomes empty while "video" stays. The whole-name match does look at case, so
	// "matroska" is left alone.
	const char* cases[][2] = {
		{"MPEG Audio", "AAC"}, {"Quicktime", "MP4"}, {"Matroska", "MKV"}, {"E-AC-3 (ATSC A/52B)", "E-AC3"},
		{"audio/x-private1-lpcm", "DVD LPCM"}, {"Sorenson Video", "Sorenson"}, {"Speex Audio", "Speex"},
		{"VP8 VIDEO", "VP8"}, {"matroska", "matroska"}, {"Opus", "Opus"}, {" video", ""}, {"video", "video"}, {"", ""}};
	for (const auto& c : cases)
		EXPECT_EQ(c[1], GstUtils::getShortCodecDescription(c[0])) << c[0];

	GstCaps* caps = gst_caps_from_string("audio/mpeg,mpegversion=4");
	EXPECT_EQ("MPEG-4 AAC", GstUtils::getLongCodecDescription(caps));
	gst_caps_unref(caps);
	EXPECT_EQ("", GstUtils::getLongCodecDescription(nullptr));
}

TEST_F(GstUtilsTest, AppliesSettingsStructuresAsProperties)
{
	GstElement* element = gst_element_factory_make("x264enc", nullptr);
	ASSERT_NE(nullptr, element);
	// The preset is given as a string although the property is an enum, so applying it has to
	// convert the text. The structure stays with the caller, who frees it below.
	GstStructure* settings = gst_structure_from_string(
		"settings, bitrate=(uint)900, speed-preset=(string)veryfast, key-int-max=(uint)50", nullptr);
	GstUtils::applyStructure(settings, GST_OBJECT(element));
	guint bitrate = 0;
	guint keyIntMax = 0;
	gint preset = 0;
	g_object_get(element, "bitrate", &bitrate, "key-int-max", &keyIntMax, "speed-preset", &preset, nullptr);
	EXPECT_EQ(900u, bitrate);
	EXPECT_EQ(50u, keyIntMax);
	EXPECT_EQ(3, preset); // "veryfast" by its nick
	gst_structure_free(settings);
	gst_object_unref(gst_object_ref_sink(element));

	EXPECT_TRUE(GstUtils::encoderAvailable(GstUtils::AC3Encoder));
	// Gives a floating element, like the factory call above, so it is sunk before release.
	GstElement* ac3 = GstUtils::createEncoder(GstUtils::AC3Encoder);
	ASSERT_NE(nullptr, ac3);
	// Debian's VLC is installed here: its AC-3 encoder comes first.
	EXPECT_STREQ("vlcaudioencoder_ac3", GST_OBJECT_NAME(gst_element_get_factory(ac3)));
	gst_object_unref(gst_object_ref_sink(ac3));

	// The length of 3 leaves out the terminating zero of the literal.
	GstBuffer* buffer = gst_buffer_new_memdup("abc", 3);
	const Vornex::Foundation::Buffer bytes = GstUtils::extractBuffer(buffer);
	EXPECT_EQ(3u, bytes.size());
	EXPECT_EQ('c', bytes.bytes()[2]);
	gst_buffer_unref(buffer);
}

TEST_F(GstUtilsTest, StreamNamesComeFromTheDemuxerOutput)
{
	if (!QuillonTest::MediaMaker::available())
		GTEST_SKIP() << "ffmpeg is not installed";
	QuillonTest::TempDir dir("stream-names");
	QuillonTest::MediaSpec spec;
	spec.seconds = 1;
	const std::string mkv = QuillonTest::MediaMaker::make(dir.file("a.mkv"), spec);
	// The same spec without audio makes a bare H.264 stream, so the second run has one pad and no
	// container to name it.
	spec.audioCodec.clear();
	const std::string elementary = QuillonTest::MediaMaker::make(dir.file("a.h264"), spec);

	struct Result
	{
		// Guards both lists, since pads can be added on a streaming thread while the test thread
		// owns the result.
		std::mutex mutex;
		std::vector<std::string> names;
		std::vector<std::string> decoders;
	};
	for (const std::string& file : {mkv, elementary})
	{
		Result result;
		GstElement* pipeline = gst_parse_launch(("filesrc location=" + file + " ! decodebin name=d").c_str(), nullptr);
		GstElement* decodebin = gst_bin_get_by_name(GST_BIN(pipeline), "d");
		// The plus sign turns the lambda, which captures nothing, into the plain function pointer
		// that G_CALLBACK can cast. The result therefore travels as user data.
		g_signal_connect(decodebin, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, Result* r)
		{
			std::lock_guard<std::mutex> lock(r->mutex);
			r->names.push_back(GstUtils::getStreamName(pad));
			r->names.push_back(GstUtils::getStreamName(pad)); // from the cache
			GstElement* decoder = GstUtils::getDecoder(pad);
			r->decoders.push_back(decoder ? GST_OBJECT_NAME(gst_element_get_factory(decoder)) : "");
			GstElement* sink = gst_element_factory_make("fakesink", nullptr);
			// The pad belongs to decodebin and decodebin to the pipeline, so two steps up lead to
			// the bin that takes the sink.
			GstBin* bin = GST_BIN(GST_OBJECT_PARENT(GST_OBJECT_PARENT(pad)));
			gst_bin_add(bin, sink);
			// The pipeline is already changing state at this point. A sink added now would stay in
			// the NULL state and refuse data unless it is brought to its parent's state before
			// linking.
			gst_element_sync_state_with_parent(sink);
			GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
			gst_pad_link(pad, sinkPad);
			gst_object_unref(sinkPad);
		}), &result);
		gst_object_unref(decodebin);
		const QuillonTest::PipelineResult run = QuillonTest::PipelineRunner::run(pipeline, 20000);
		EXPECT_TRUE(run.eos) << run.errorText;
		gst_object_unref(pipeline);
		std::lock_guard<std::mutex> lock(result.mutex);
		if (file == mkv)
		{
			// Two pads, each read twice, make four names. The assertion comes first so that a
			// missing pad shows up as a wrong count.
			ASSERT_EQ(4u, result.names.size());
			EXPECT_EQ((std::vector<std::string>{"video_0", "video_0", "audio_0", "audio_0"}), result.names);
			EXPECT_EQ((std::vector<std::string>{"avdec_h264", "avdec_aac"}), result.decoders);
		}
		else
		{
			// One pad read twice: an elementary stream has no demuxer, so the name is empty, while
			// its decoder is still found.
			EXPECT_EQ((std::vector<std::string>{"", ""}), result.names);
			EXPECT_EQ((std::vector<std::string>{"avdec_h264"}), result.decoders);
		}
	}
}

TEST_F(GstUtilsTest, EveryElementOfATaggedPipelineCarriesItsTag)
{
	GstElement* pipeline = gst_pipeline_new(nullptr);
	GstElement* inner = gst_bin_new(nullptr);
	GstElement* before = gst_element_factory_make("identity", nullptr);
	gst_bin_add_many(GST_BIN(pipeline), before, inner, nullptr);
	// Starts as true so that a lookup that leaves the flag untouched fails the check.
	bool found = true;
	GstUtils::getLoggingTag(GST_OBJECT(before), &found);
	EXPECT_FALSE(found);

	// Set on the pipeline once. The element added earlier reports it from then on without being
	// tagged itself.
	GstUtils::setLoggingTag(GST_PIPELINE(pipeline), Tag("live", 7));
	EXPECT_EQ(Tag("live", 7), GstUtils::getLoggingTag(GST_OBJECT(pipeline), &found));
	EXPECT_TRUE(found);
	EXPECT_EQ(Tag("live", 7), GstUtils::getLoggingTag(GST_OBJECT(before)));

	// Added later, at any depth; pads report their element's tag.
	GstElement* later = gst_element_factory_make("queue", nullptr);
	// The inner bin was in the pipeline before the tag was set, and an element put into it now
	// must still get the tag.
	gst_bin_add(GST_BIN(inner), later);
	EXPECT_EQ(Tag("live", 7), GstUtils::getLoggingTag(GST_OBJECT(later)));
	GstPad* pad = gst_element_get_static_pad(later, "src");
	EXPECT_EQ(Tag("live", 7), GstUtils::getLoggingTag(GST_OBJECT(pad)));

	// Replacing the tag reaches every element at once.
	GstUtils::setLoggingTag(GST_PIPELINE(pipeline), Tag("offline", 9));
	EXPECT_EQ(Tag("offline", 9), GstUtils::getLoggingTag(GST_OBJECT(later)));

	// Removed elements report none.
	gst_object_ref(later);
	gst_bin_remove(GST_BIN(inner), later);
	GstUtils::getLoggingTag(GST_OBJECT(later), &found);
	EXPECT_FALSE(found);
	// The pad is still held and follows its element: with the element out of the pipeline, the
	// default tag comes back.
	EXPECT_EQ(Tag(), GstUtils::getLoggingTag(GST_OBJECT(pad), &found));
	gst_object_unref(pad);
	gst_object_unref(later);
	gst_object_ref(inner);
	// The same holds when a whole bin leaves the pipeline, not just a single element.
	gst_bin_remove(GST_BIN(pipeline), inner);
	GstUtils::getLoggingTag(GST_OBJECT(inner), &found);
	EXPECT_FALSE(found);
	gst_object_unref(inner);

	EXPECT_EQ(Tag(), GstUtils::getLoggingTag(nullptr, &found));
	EXPECT_FALSE(found);
	gst_object_unref(pipeline);
}

TEST_F(GstUtilsTest, MultiqueuePadPairs)
{
	GstElement* multiqueue = gst_element_factory_make("multiqueue", nullptr);
	gst_object_ref_sink(multiqueue);
	GstPad* sink = nullptr;
	GstPad* src = nullptr;
	// Fills in both pads of one queue, and each comes with a reference that the test must drop.
	GstUtils::requestMultiQueuePads(multiqueue, sink, src);
	ASSERT_NE(nullptr, sink);
	ASSERT_NE(nullptr, src);
	EXPECT_EQ(GST_PAD_SRC, GST_PAD_DIRECTION(src));
	// Nothing outside is connected here: the linked pad of the source side is the sink pad of the
	// same queue inside the multiqueue.
	GstPad* linked = GstUtils::getLinkedPad(src);
	EXPECT_EQ(sink, linked);
	gst_object_unref(linked);
	gst_object_unref(src);
	// Releasing a request pad gives it back to the element but does not drop the caller's
	// reference, so the unref below is still needed.
	gst_element_release_request_pad(multiqueue, sink);
	gst_object_unref(sink);
	gst_object_unref(multiqueue);
	EXPECT_EQ(nullptr, GstUtils::getLinkedPad(nullptr));
	EXPECT_EQ(nullptr, GstUtils::getRealPad(nullptr));
}

namespace {

// Adds nothing to GstElement, which has to be the first member for GObject casts to work.
struct HardwareDecoderStub
{
	GstElement parent;
};

struct HardwareDecoderStubClass
{
	GstElementClass parent;
};

// Sets only the metadata, because the klass string with "Hardware" in it is what the helper is
// tested on.
void hardwareDecoderStubClassInit(gpointer klass, gpointer)
{
	gst_element_class_set_static_metadata(GST_ELEMENT_CLASS(klass), "stub", "Codec/Decoder/Video/Hardware", "stub",
		"Quillon");
}

} // namespace

TEST_F(GstUtilsTest, HardwareKlassMarksAHardwareDecoder)
{
	// As the VA-API decoders of this platform describe themselves.
	static const GTypeInfo info = {sizeof(HardwareDecoderStubClass), nullptr, nullptr, hardwareDecoderStubClassInit,
		nullptr, nullptr, sizeof(HardwareDecoderStub), 0, nullptr, nullptr};
	// Static because a type name can be registered only once in a process, so a repeated run of
	// the test reuses the type.
	static GType type = g_type_register_static(GST_TYPE_ELEMENT, "QuillonHardwareDecoderStub", &info, GTypeFlags(0));
	// With no rank the stub can be found by name but is not picked by automatic plugging, so it
	// stays out of other pipelines.
	ASSERT_TRUE(gst_element_register(nullptr, "quillonstubdec", GST_RANK_NONE, type));
	GstElementFactory* stub = gst_element_factory_find("quillonstubdec");
	ASSERT_TRUE(stub);
	EXPECT_TRUE(GstUtils::isHardwareAcceleratedDecoder(stub));
	gst_object_unref(stub);
}

namespace {

// Shared by the bus callback and the test thread, with every access under the mutex. The inside
// flag is true just while the callback runs.
struct WatchCalls
{
	std::mutex mutex;
	std::condition_variable changed;
	int count = 0;
	bool inside = false;
};

gboolean slowBusCall(GstBus*, GstMessage*, gpointer data)
{
	WatchCalls* calls = static_cast<WatchCalls*>(data);
	{
		std::lock_guard<std::mutex> lock(calls->mutex);
		++calls->count;
		calls->inside = true;
		calls->changed.notify_all();
	}
	// Sleeps without holding the lock, so the test can see the flag and start removing the watch
	// while this call is still under way.
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	std::lock_guard<std::mutex> lock(calls->mutex);
	calls->inside = false;
	// TRUE keeps the watch installed, so if the second message is not delivered, that is due to
	// the removal and not to this return value.
	return TRUE;
}

gboolean setFlag(gpointer data)
{
	std::promise<void>* done = static_cast<std::promise<void>*>(data);
	done->set_value();
	// Runs once only, since setting the promise a second time would throw.
	return G_SOURCE_REMOVE;
}

} // namespace

TEST_F(GstUtilsTest, ARemovedBusWatchWaitsForACallUnderWayAndCallsNoMore)
{
	// What lets a pipeline's owner go at once, with no turn of the main loop.
	QuillonTest::startEngineLoops();
	WatchCalls calls;
	GstPipeline* pipeline = GST_PIPELINE(gst_object_ref_sink(gst_pipeline_new(nullptr)));
	GstBus* bus = gst_pipeline_get_bus(pipeline);
	GSource* watch = GstUtils::addBusWatch(pipeline, slowBusCall, &calls);
	gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty("first")));
	{
		std::unique_lock<std::mutex> lock(calls.mutex);
		// Waits until the callback has been entered, so the removal below really meets a running
		// call. The time limit turns a lost message into a failure instead of a hang.
		ASSERT_TRUE(calls.changed.wait_for(lock, std::chrono::seconds(5), [&] { return calls.inside; }));
	}

	// Has to block until the callback returns, because the callback uses calls, which lives on
	// this stack. It also clears the caller's pointer.
	GstUtils::removeBusWatch(watch);
	EXPECT_EQ(nullptr, watch);
	{
		std::lock_guard<std::mutex> lock(calls.mutex);
		EXPECT_FALSE(calls.inside);
	}

	// A later message finds no watch: the loop has passed it once an idle
	// callback of lower priority has run.
	gst_bus_post(bus, gst_message_new_application(nullptr, gst_structure_new_empty("second")));
	std::promise<void> passed;
	g_idle_add(setFlag, &passed);
	ASSERT_EQ(std::future_status::ready, passed.get_future().wait_for(std::chrono::seconds(5)));
	{
		std::lock_guard<std::mutex> lock(calls.mutex);
		EXPECT_EQ(1, calls.count);
	}
	// The pointer is null by now, so this checks that a second removal does nothing.
	GstUtils::removeBusWatch(watch);
	gst_object_unref(bus);
	gst_object_unref(pipeline);
}

TEST_F(GstUtilsTest, ABusMessageIsReadOnceWithWhatItsOwnerActsOn)
{
	GstElement* sender = gst_element_factory_make("identity", "sender");
	ASSERT_NE(nullptr, sender);
	// Warnings name the sender and errors have no source, which covers both forms of the source
	// text. The message keeps its own copy of the error, so the local one is freed.
	const auto errorMessage = [&](bool warning, GQuark domain, int code, const char* text, const char* debug)
	{
		GError* error = g_error_new_literal(domain, code, text);
		GstMessage* message = warning ? gst_message_new_warning(GST_OBJECT(sender), error, debug)
			: gst_message_new_error(nullptr, error, debug);
		g_error_free(error);
		return message;
	};
	struct Case
	{
		const char* name;
		GstMessage* message;
		GstMessageType type;
		const char* source;
		const char* text;
		const char* debug;
		bool headersUnreadable;
		bool missingCodecMayCause;
	};
	// A missing codec is a possible cause for the codec-not-found, missing plug-in and resource
	// rows, but not for a decode error or a failed state change. That column is compared for
	// errors only. The two warnings share domain and code, so only the debug text can tell
	// unreadable headers apart.
	const Case cases[] = {
		{"eos", gst_message_new_eos(GST_OBJECT(sender)), GST_MESSAGE_EOS, "sender", "", "", false, true},
		{"error without a sender", errorMessage(false, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE, "broken", "d.c(1)"),
			GST_MESSAGE_ERROR, "(NULL)", "broken", "d.c(1)", false, false},
		{"codec not found", errorMessage(false, GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND, "no codec", nullptr),
			GST_MESSAGE_ERROR, "(NULL)", "no codec", "", false, true},
		{"missing plug-in", errorMessage(false, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "no plug-in", nullptr),
			GST_MESSAGE_ERROR, "(NULL)", "no plug-in", "", false, true},
		{"core failure", errorMessage(false, GST_CORE_ERROR, GST_CORE_ERROR_STATE_CHANGE, "stuck", nullptr),
			GST_MESSAGE_ERROR, "(NULL)", "stuck", "", false, false},
		{"resource error", errorMessage(false, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ, "unreadable", nullptr),
			GST_MESSAGE_ERROR, "(NULL)", "unreadable", "", false, true},
		{"unreadable headers", errorMessage(true, GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX, "bad file",
			"qtdemux.c(1): Failed to finish reading headers"), GST_MESSAGE_WARNING, "sender", "bad file",
			"qtdemux.c(1): Failed to finish reading headers", true, false},
		{"other warning", errorMessage(true, GST_STREAM_ERROR, GST_STREAM_ERROR_DEMUX, "late", nullptr),
			GST_MESSAGE_WARNING, "sender", "late", "", false, false},
	};
	Vornex::Tindral::Logging::Category& category = CategoryManager::instance().getCategory("test.busmessages");
	const Tag tag("pipeline-7", 7);
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// Throws away lines logged earlier, so the counts below belong to this row alone.
		QuillonTest::LogCapture::instance().take();
		const GstUtils::BusMessage bus = GstUtils::readBusMessage(c.message, category, tag, nullptr);
		// Released before the checks, so the values read from the message must not depend on it
		// any more.
		gst_message_unref(c.message);
		EXPECT_EQ(c.type, bus.type);
		EXPECT_EQ(c.source, bus.source);
		EXPECT_EQ(c.text, bus.text);
		EXPECT_EQ(c.debug, bus.debug);
		EXPECT_EQ(c.headersUnreadable, bus.headersUnreadable());
		if (c.type == GST_MESSAGE_ERROR)
		{
			EXPECT_EQ(c.missingCodecMayCause, bus.missingCodecMayCause());
		}
		// Warnings are logged for the owner; errors are the owner's to log.
		int warnings = 0;
		int errors = 0;
		for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("test.busmessages"))
		{
			EXPECT_EQ("pipeline-7", line.tagText);
			// Priority 1 is counted as an error and 2 as a warning, and a warning must also
			// contain the message text to count.
			if (line.priority == 1)
				++errors;
			if (line.priority == 2 && line.text.find(c.text) != std::string::npos)
				++warnings;
		}
		EXPECT_EQ(c.type == GST_MESSAGE_WARNING ? 1 : 0, warnings);
		EXPECT_EQ(0, errors);
	}

	GstMessage* change = gst_message_new_state_changed(GST_OBJECT(sender), GST_STATE_READY, GST_STATE_PAUSED,
		GST_STATE_VOID_PENDING);
	// A state change fills in the old and new state and leaves the text empty.
	const GstUtils::BusMessage bus = GstUtils::readBusMessage(change, category, tag, nullptr);
	gst_message_unref(change);
	EXPECT_EQ(GST_STATE_READY, bus.oldState);
	EXPECT_EQ(GST_STATE_PAUSED, bus.newState);
	EXPECT_TRUE(bus.text.empty());
	gst_object_unref(sender);
}
