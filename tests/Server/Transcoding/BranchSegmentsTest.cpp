// The chains the branch kinds build, as tables: which elements in which
// order, with which properties, for the caps, profiles, topologies and
// options that decide them. The elements are only built, not run.

#include "Vornex/Tindral/Transcoding/BranchSegments.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"
#include "Vornex/Tindral/Subtitles/ASSStyle.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

GstPad* padWithCaps(const std::string& capsText)
	/// An unlinked source pad that carries these caps as its current caps.
{
	// The new pad has a floating reference and no parent, so the caller has to drop it; the
	// fixture's pad() records it for TearDown.
	GstPad* pad = gst_pad_new("src", GST_PAD_SRC);
	// The pad must be active before events are pushed: an inactive pad is flushing and refuses
	// them. Stream-start goes ahead of caps because GStreamer expects sticky events in that order.
	// With no peer linked the events stay stored on the pad, which is how the caps become its
	// current caps.
	gst_pad_set_active(pad, TRUE);
	gst_pad_push_event(pad, gst_event_new_stream_start("test"));
	GstCaps* caps = gst_caps_from_string(capsText.c_str());
	gst_pad_push_event(pad, gst_event_new_caps(caps));
	// The caps event took its own reference to the caps, and the push took the event, so this
	// reference is the last thing to give back here.
	gst_caps_unref(caps);
	return pad;
}

// A missing element and an element without a factory both come out as "(null)", so a wrong chain
// fails as a readable comparison instead of a crash.
std::string factoryName(GstElement* element)
{
	GstElementFactory* factory = element ? gst_element_get_factory(element) : nullptr;
	return factory ? GST_OBJECT_NAME(factory) : "(null)";
}

// Turns the segment's element list into factory names in list order, so that a whole chain can be
// compared with one table row.
std::vector<std::string> chainOf(BranchPipelineSegment& segment)
{
	std::vector<std::string> names;
	for (GstElement* element : segment.elements())
		names.push_back(factoryName(element));
	return names;
}

// Finds the element of this factory at the zero-based index, or null when there are too few. The
// pointer is borrowed from the segment and must not be unreferenced.
GstElement* nth(BranchPipelineSegment& segment, const std::string& factory, int index = 0)
{
	// The index counts down on matches alone, because && skips the decrement for other factories.
	// With index 1 and two bufferskips, the first compares 1 with 0 and leaves 0, the second
	// compares 0 with 0 and is returned.
	for (GstElement* element : segment.elements())
		if (factoryName(element) == factory && index-- == 0)
			return element;
	return nullptr;
}

// Takes the first element of the factory whose direct neighbour is a capsfilter and passes over
// those without one. "(no filter)" means that no such pair exists, "(none)" that the filter has no
// caps set.
std::string capsAfter(BranchPipelineSegment& segment, const std::string& factory)
	/// The caps of the capsfilter right behind the element.
{
	// One held list supplies both begin and end, so the two iterators belong to the same container
	// whether or not elements() returns by value.
	const auto list = segment.elements();
	std::vector<GstElement*> elements(list.begin(), list.end());
	// Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty
	// chain.
	for (std::size_t i = 0; i + 1 < elements.size(); ++i)
		if (factoryName(elements[i]) == factory && factoryName(elements[i + 1]) == "capsfilter")
		{
			// g_object_get hands out a reference to the caps, released below. Both ways of making
			// the text allocate it with GLib, so a single g_free fits either.
			GstCaps* caps = nullptr;
			g_object_get(elements[i + 1], "caps", &caps, nullptr);
			gchar* text = caps ? gst_caps_to_string(caps) : g_strdup("(none)");
			std::string result = text;
			g_free(text);
			if (caps)
				gst_caps_unref(caps);
			return result;
		}
	return "(no filter)";
}

std::string fraction(GstElement* element, const char* property)
{
	// The GValue has to be initialised with the fraction type before the property can be read into
	// it, and unset afterwards. A property of 16 over 9 gives "16/9", without any reduction here.
	GValue value = G_VALUE_INIT;
	g_value_init(&value, GST_TYPE_FRACTION);
	g_object_get_property(G_OBJECT(element), property, &value);
	const std::string text = std::to_string(gst_value_get_fraction_numerator(&value)) + "/"
		+ std::to_string(gst_value_get_fraction_denominator(&value));
	g_value_unset(&value);
	return text;
}

// Reads a plain property by value. T must have exactly the C type of the property, since
// g_object_get writes through an untyped pointer: gboolean and not bool, gint64 for a 64-bit
// delay. A smaller T would have its neighbours in memory overwritten. For an unknown name GLib
// warns and the zero from value{} is returned.
template <class T>
T property(GstElement* element, const char* name)
{
	T value{};
	g_object_get(element, name, &value, nullptr);
	return value;
}

// Owns what a test builds, so that the raw pointers and references the tests pass around stay
// valid until TearDown. GoogleTest makes a new fixture object for each test, so the lists start
// out empty.
class BranchSegments: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		pipeline = gst_pipeline_new("Test Pipeline");
		// A new pipeline has a floating reference. Sinking it makes the fixture the owner and
		// balances the unref in TearDown.
		gst_object_ref_sink(pipeline);
	}

	void TearDown() override
	{
		// The segments go first, while the bin and the pads they were built with still exist. The
		// topologies are plain members and are released later, when the fixture itself is
		// destroyed.
		for (AutoPtr<BranchPipelineSegment>& segment : segments)
			segment = nullptr;
		// GStreamer requires elements to be in the NULL state before their last reference goes.
		gst_element_set_state(pipeline, GST_STATE_NULL);
		gst_object_unref(pipeline);
		for (GstPad* pad : pads)
			gst_object_unref(pad);
	}

	GstBin* bin() { return GST_BIN(pipeline); }

	// Records the pad for TearDown and returns it borrowed. The newest pad is pads.back(), which
	// the subtitle test relies on to get at the pad it has just passed to a segment.
	GstPad* pad(const std::string& caps)
	{
		pads.push_back(padWithCaps(caps));
		return pads.back();
	}

	// Builds topology, stream and branch and joins them. The topology and the stream are passed as
	// raw new objects and taken over by AutoPtr here, so a caller must not delete them or pass the
	// same one twice. Without a stream a video stream is made. The profile may be null, as it is
	// for the passthrough tests.
	AutoPtr<Topology::Branch> branchOf(Topology* topology, AutoPtr<Profile> profile, Topology::Stream* stream = nullptr)
	{
		AutoPtr<Topology> owner(topology);
		// Kept in the fixture because the local owner ends with this method, while the returned
		// branch is used afterwards.
		topologies.push_back(owner);
		AutoPtr<Topology::Stream> s(stream ? stream : new Topology::VideoStream("video"));
		owner->addStream(s);
		AutoPtr<Topology::Branch> branch(new Topology::Branch(profile));
		s->addBranch(branch);
		return branch;
	}

	AutoPtr<Topology::Branch> offlineBranch(AutoPtr<Profile> profile = AutoPtr<Profile>())
	{
		return branchOf(new Topology, profile);
	}

	// A segment duration of 0 selects a SIMPLE live topology, any other value a REGULAR one. The
	// exact comparison works because the tests pass literals.
	AutoPtr<Topology::Branch> liveBranch(double segmentDuration, AutoPtr<Profile> profile = AutoPtr<Profile>())
	{
		return branchOf(new LiveTopology(segmentDuration == 0 ? LiveTopology::SIMPLE : LiveTopology::REGULAR,
			segmentDuration, 60.0, ""), profile);
	}

	// Takes over a newly made segment and returns it under its concrete type, so that tests can
	// still call methods the base class need not have, such as renderer() or scaler(). The
	// reference is valid until TearDown.
	template <class S>
	S& keep(S* segment)
	{
		segments.push_back(AutoPtr<BranchPipelineSegment>(segment));
		return *segment;
	}

	// Takes the oldest error message off the pipeline's bus and returns its text, or an empty
	// string when there is none. It doesn't wait, and the filtered pop discards messages of other
	// kinds that lie in front of the error.
	std::string busError()
	{
		GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
		GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
		gst_object_unref(bus);
		if (!message)
			return std::string();
		GError* error = nullptr;
		// The parsed error is a copy that must be freed separately from the message.
		gst_message_parse_error(message, &error, nullptr);
		const std::string text = error->message;
		g_error_free(error);
		gst_message_unref(message);
		return text;
	}

	GstElement* pipeline = nullptr;
	std::vector<GstPad*> pads;
	std::vector<AutoPtr<Topology> > topologies;
	std::vector<AutoPtr<BranchPipelineSegment> > segments;
};

// In the EXPECT macros the name is used as Chain({...}): the round brackets keep the commas of the
// list from splitting the macro's arguments, which braces alone would not do.
typedef std::vector<std::string> Chain;

TEST_F(BranchSegments, VideoPassthroughChainsFollowAspectOverrideCapsAndTopology)
{
	struct Case
	{
		int parNumerator, parDenominator;
		double segmentDuration;
		bool forced;
	};
	// The ratios 0/0, 16/0 and 0/9 are incomplete and must add no bufferskip; 16/9 must add one.
	// The last two rows have a segment duration of 0, hence a SIMPLE topology, and expect "force"
	// to be set. The third row has force without an override, which shows that the two are decided
	// independently.
	for (const Case& c : {Case{0, 0, 5.0, false}, Case{16, 0, 3.0, false}, Case{0, 9, 0.0, true}, Case{16, 9, 0.0, true}})
	{
		TranscodingOptions options;
		options.pixelAspectRatioOverrideNumerator = c.parNumerator;
		options.pixelAspectRatioOverrideDenominator = c.parDenominator;
		// The override counts when both parts are positive. "override" is a keyword in member
		// declarations alone, so it is a valid variable name here.
		const bool override = c.parNumerator > 0 && c.parDenominator > 0;
		auto& live = keep(new VideoPassthroughLiveSegment(bin(), pad("video/x-h264"), liveBranch(c.segmentDuration), options));
		EXPECT_EQ(override ? Chain({"bufferskip", "h264postprocessor"}) : Chain({"h264postprocessor"}), chainOf(live));
		EXPECT_EQ(c.forced, property<gboolean>(nth(live, "h264postprocessor"), "force") != FALSE);
		if (override)
		{
			EXPECT_EQ("16/9", fraction(nth(live, "bufferskip"), "pixel-aspect-ratio-override"));
		}

		// Built with null in place of the caps; this step passes as long as construction doesn't
		// throw.
		auto& offline = keep(new VideoPassthroughOfflineSegment(bin(), pad("video/x-h264"), nullptr, offlineBranch(), options));
		(void) offline;
	}
	GstCaps* h264 = gst_caps_from_string("video/x-h264");
	GstCaps* mpeg4 = gst_caps_from_string("video/mpeg,mpegversion=4");
	TranscodingOptions options;
	auto& a = keep(new VideoPassthroughOfflineSegment(bin(), pad("video/x-h264"), h264, offlineBranch(), options));
	// The pad's own caps carry no mpegversion, so version 4 is known from the caps argument alone.
	auto& b = keep(new VideoPassthroughOfflineSegment(bin(), pad("video/mpeg"), mpeg4, offlineBranch(), options));
	EXPECT_EQ(Chain({"h264postprocessor"}), chainOf(a));
	EXPECT_EQ(Chain({"mpeg4postprocessor"}), chainOf(b));
	// Released after both segments have been built from them, since the constructors are handed
	// these pointers.
	gst_caps_unref(h264);
	gst_caps_unref(mpeg4);

	auto& iframe = keep(new VideoIFramePassthroughSegment(bin(), pad("video/x-h264"), liveBranch(3.0), options));
	EXPECT_EQ(Chain({"h264postprocessor"}), chainOf(iframe));
	EXPECT_TRUE(property<gboolean>(nth(iframe, "h264postprocessor"), "no-queue"));
}

TEST_F(BranchSegments, LiveVideoPassthroughOutsideALiveTopologyThrowsBeforeBuildingAnything)
{
	// The offline branch belongs to a plain Topology, so there is no LiveTopology for the segment
	// to work with.
	EXPECT_THROW(AutoPtr<BranchPipelineSegment>(new VideoPassthroughLiveSegment(bin(), pad("video/x-h264"),
		offlineBranch(), TranscodingOptions())), Poco::NullPointerException);
	// An iterator that is done at its first step proves the bin empty: nothing was added before
	// the exception that would then stay behind in the pipeline. The item is not filled in that
	// case and needs no unset.
	GstIterator* it = gst_bin_iterate_elements(bin());
	GValue item = G_VALUE_INIT;
	EXPECT_EQ(GST_ITERATOR_DONE, gst_iterator_next(it, &item));
	gst_iterator_free(it);
}

TEST_F(BranchSegments, AudioPassthroughChainsByMpegVersion)
{
	struct Case
	{
		const char* caps;
		Chain live;
		Chain offline;
	};
	// Versions 2 and 4 of audio/mpeg are AAC and get an aactransform; version 1 layer 3 is MP3
	// and, like AC-3, goes through unparsed. The live chains start with a bufferskip in all four
	// rows, while offline MP3 and AC-3 need no element at all.
	const std::vector<Case> cases = {
		{"audio/mpeg,mpegversion=4", {"bufferskip", "aactransform", "buffermerge"}, {"aactransform"}},
		{"audio/mpeg,mpegversion=2", {"bufferskip", "aactransform", "buffermerge"}, {"aactransform"}},
		{"audio/mpeg,mpegversion=1,layer=3", {"bufferskip"}, {}},
		{"audio/x-ac3", {"bufferskip"}, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.caps);
		GstCaps* caps = gst_caps_from_string(c.caps);
		auto& live = keep(new AudioPassthroughLiveSegment(bin(), pad(c.caps), caps, liveBranch(5.0)));
		EXPECT_EQ(c.live, chainOf(live));
		EXPECT_TRUE(property<gboolean>(nth(live, "bufferskip"), "clip"));
		// Present in the AAC rows alone; the comparison of the chains above has already settled
		// whether it should be there.
		if (GstElement* merge = nth(live, "buffermerge"))
		{
			EXPECT_EQ(1, property<int>(merge, "amount"));
		}
		// Held in a variable because an empty chain has to offer this very pad as its tail, so
		// that whatever follows links straight to the source.
		GstPad* source = pad(c.caps);
		auto& offline = keep(new AudioPassthroughOfflineSegment(bin(), source, caps, offlineBranch()));
		EXPECT_EQ(c.offline, chainOf(offline));
		if (c.offline.empty())
		{
			EXPECT_EQ(source, offline.tailPad());
		}
		gst_caps_unref(caps);
	}
}

TEST_F(BranchSegments, SubtitlePassthroughDelaysOnlyWithAnOffset)
{
	TranscodingOptions options;
	auto& plain = keep(new SubtitlePassthroughSegment(bin(), pad("text/x-raw,format=utf8"), offlineBranch(), options));
	EXPECT_EQ(Chain({"subtitletransformer"}), chainOf(plain));
	// A negative offset counts as an offset too and must reach the bufferskip with its sign, so
	// the condition is "not zero" rather than "above zero".
	options.subtitleOffset = -500000000;
	auto& delayed = keep(new SubtitlePassthroughSegment(bin(), pad("text/x-raw,format=utf8"), offlineBranch(), options));
	EXPECT_EQ(Chain({"bufferskip", "subtitletransformer"}), chainOf(delayed));
	EXPECT_EQ(-500000000, property<gint64>(nth(delayed, "bufferskip"), "delay"));
}

TEST_F(BranchSegments, SubtitleRenderPicksRendererAndStyle)
{
	struct Case
	{
		const char* caps;
		const char* renderer;
		const char* videoPad;
		const char* subtitlePad;
	};
	// Picture subtitles go to dvdspu, text to assrenderer. The two name their pads differently,
	// hence the pad names in the table. Unlike in the passthrough, the bufferskip is there even
	// without an offset, with a delay of 0.
	for (const Case& c : {Case{"subpicture/x-pgs", "dvdspu", "video", "subpicture"},
			 Case{"text/x-raw,format=utf8", "assrenderer", "video_sink", "subtitle_sink"}})
	{
		SCOPED_TRACE(c.caps);
		TranscodingOptions options;
		auto& render = keep(new SubtitleRenderSegment(bin(), pad(c.caps), offlineBranch(), options));
		EXPECT_EQ(Chain({"bufferskip", "subtitletransformer", c.renderer}), chainOf(render));
		EXPECT_EQ(std::string(c.renderer) == "dvdspu", render.pictureSubtitles());
		EXPECT_EQ(0, property<gint64>(render.bufferSkip(), "delay"));
		// getVideoSink() gives the caller a reference, which is returned once the name has been
		// checked.
		GstPad* video = render.getVideoSink();
		ASSERT_TRUE(video);
		EXPECT_STREQ(c.videoPad, GST_OBJECT_NAME(video));
		gst_object_unref(video);
		// Asking the renderer's subtitle pad for its peer proves that the elements are really
		// linked, which their order in the list does not. The parent read from the peer is
		// borrowed, the peer itself is a reference.
		GstPad* subtitle = gst_element_get_static_pad(render.renderer(), c.subtitlePad);
		GstPad* peer = gst_pad_get_peer(subtitle);
		ASSERT_TRUE(peer);
		EXPECT_EQ(render.transformer(), GST_ELEMENT(GST_OBJECT_PARENT(peer)));
		gst_object_unref(peer);
		gst_object_unref(subtitle);
		// The decoder's pad feeds the head; the same pad connected again is no error.
		render.connect(pads.back());
		EXPECT_EQ("", busError());
	}

	struct StyleCase
	{
		const char* color;
		float scale;
		Vornex::Tindral::Subtitles::Color expectedColor;
		float expectedFactor;
	};
	// Expected values are taken from a default style, so they follow a change of the default
	// colour or font size.
	const Vornex::Tindral::Subtitles::ASSStyle defaults;
	// A colour may be a name or a hex value, and an unknown one keeps the default. A scale of 1.5
	// multiplies the default font size by 1.5, while 0 and -1 are not usable as factors and leave
	// it unchanged.
	for (const StyleCase& c : {StyleCase{"yellow", 1.5f, {255, 255, 0}, 1.5f}, StyleCase{"#FFFF00", 0.0f, {255, 255, 0}, 1.0f},
			 StyleCase{"no colour", -1.0f, defaults.primaryColor, 1.0f}})
	{
		SCOPED_TRACE(c.color);
		TranscodingOptions options;
		options.subtitleColor = c.color;
		options.subtitleScaleAdjustment = c.scale;
		options.subtitleOffset = 250000000;
		auto& render = keep(new SubtitleRenderSegment(bin(), pad("text/x-raw,format=utf8"), offlineBranch(), options));
		// The property is an untyped pointer, so the cast must name the type the transformer
		// stores; nothing checks it. The style is read while the fixture keeps the segment.
		const auto* style = static_cast<const Vornex::Tindral::Subtitles::ASSStyle*>(
			property<gpointer>(render.transformer(), "ass-style"));
		ASSERT_TRUE(style);
		EXPECT_EQ(c.expectedColor, style->primaryColor);
		EXPECT_FLOAT_EQ(defaults.fontSize * c.expectedFactor, style->fontSize);
		EXPECT_EQ(250000000, property<gint64>(render.bufferSkip(), "delay"));
	}
}

AutoPtr<Profile> videoProfile(int bitsPerSecond = 1500000)
{
	return AutoPtr<Profile>(new VideoTranscodingProfile(bitsPerSecond, bitsPerSecond));
}

TEST_F(BranchSegments, VideoChainDeinterlacesRateLimitsScalesAndEncodes)
{
	const std::string interlaced = "video/x-raw,format=I420,width=1920,height=1080,framerate=25/1,interlace-mode=interleaved";
	struct Case
	{
		std::string caps;
		int mode;
		Chain chain;
	};
	// Modes 1 and 2 use deinterlace with a capsfilter, 3 uses ivtc, and 0 leaves the fields alone.
	// The 1920x1080 rows are scaled; 1280x720 and 720x576 are not and so have no videoscale and no
	// second capsfilter.
	const std::vector<Case> cases = {
		{interlaced, 1, {"yv12converter", "videoconvert", "deinterlace", "capsfilter", "videorate", "videoscale", "capsfilter", "grallis"}},
		{interlaced, 2, {"yv12converter", "videoconvert", "deinterlace", "capsfilter", "videorate", "videoscale", "capsfilter", "grallis"}},
		{interlaced, 3, {"yv12converter", "videoconvert", "ivtc", "videorate", "videoscale", "capsfilter", "grallis"}},
		{interlaced, 0, {"yv12converter", "videoconvert", "videorate", "videoscale", "capsfilter", "grallis"}},
		// No frame rate: neither deinterlacing nor rate control, an aligning bufferskip instead.
		{"video/x-raw,format=I420,width=1280,height=720", 1, {"yv12converter", "videoconvert", "bufferskip", "grallis"}},
		// Mixed interlacing is declared variable rate in front of the encoder.
		{"video/x-raw,format=I420,width=1280,height=720,framerate=25/1,interlace-mode=mixed", 0,
			{"yv12converter", "videoconvert", "videorate", "bufferskip", "grallis"}},
		// PAL size: one deinterlaced field would be too few lines.
		{"video/x-raw,format=I420,width=720,height=576,framerate=25/1", 1,
			{"yv12converter", "videoconvert", "deinterlace", "capsfilter", "videorate", "grallis"}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.caps + " mode " + std::to_string(c.mode));
		TranscodingOptions options;
		options.deinterlaceMode = c.mode;
		auto& video = keep(new VideoSegment(bin(), pad(c.caps), offlineBranch(videoProfile()), options));
		EXPECT_EQ(c.chain, chainOf(video));
		EXPECT_EQ(nth(video, "grallis"), video.encoder());
		// For rows without scaling nth() gives null, so this also requires scaler() to be null
		// there.
		EXPECT_EQ(nth(video, "videoscale"), video.scaler());
		if (GstElement* deinterlace = nth(video, "deinterlace"))
		{
			// The method is compared by its nick rather than by its enum number. The property spec
			// and the enum value belong to the class and are not freed.
			GParamSpec* spec = g_object_class_find_property(G_OBJECT_GET_CLASS(deinterlace), "method");
			GEnumValue* method = g_enum_get_value(G_PARAM_SPEC_ENUM(spec)->enum_class, property<int>(deinterlace, "method"));
			ASSERT_TRUE(method);
			EXPECT_STREQ("greedyl", method->value_nick);
			// In deinterlace 1 means the top field alone and 0 means all fields. A field of 1080
			// lines still has 540, one of 576 has just 288, so the PAL row uses both.
			EXPECT_EQ(c.caps == interlaced ? 1 : 0, property<int>(deinterlace, "fields"));
			// Mode 2 forces interlaced treatment with the top field first; mode 1 leaves both
			// properties at 0, automatic detection.
			EXPECT_EQ(c.mode == 2 ? 1 : 0, property<int>(deinterlace, "mode"));
			EXPECT_EQ(c.mode == 2 ? 1 : 0, property<int>(deinterlace, "tff"));
			EXPECT_EQ("video/x-raw, format=(string){ YUY2, YV12, I420 }", capsAfter(video, "deinterlace"));
		}
		// Picks out the row without a frame rate, whose bufferskip is at index 2. In the mixed row
		// it is at index 3, behind videorate, and serves another purpose. The size test comes
		// first so that index 2 exists.
		if (GstElement* skip = c.chain.size() > 3 && c.chain[2] == "bufferskip" ? nth(video, "bufferskip") : nullptr)
		{
			EXPECT_TRUE(property<gboolean>(skip, "align-first-buffer"));
		}
		// GStreamer writes a variable frame rate as 0/1.
		if (c.caps.find("mixed") != std::string::npos)
		{
			EXPECT_EQ("0/1", fraction(nth(video, "bufferskip"), "framerate-override"));
		}
		GstStructure* settings = nullptr;
		// Reading the property gives the test its own copy of the structure, which it has to free.
		g_object_get(video.encoder(), "settings", &settings, nullptr);
		ASSERT_TRUE(settings);
		EXPECT_STREQ("settings", gst_structure_get_name(settings));
		gst_structure_free(settings);
	}
}

TEST_F(BranchSegments, TurnedPicturesAreMadeUprightBeforeTheyAreSized)
{
	// A phone's 1920x1080 pictures shown a quarter turn round: upright they
	// are 1080x1920, and that is what scaling and encoding see.
	const std::string caps = "video/x-raw,format=I420,width=1920,height=1080,framerate=25/1";
	// A method of -1 means that no videoflip is expected, which covers both a missing tag and
	// rotate-0. Sized to 720 lines, an upright 1080x1920 picture would be 405 wide; the expected
	// width is 408, a multiple of 8.
	const struct
	{
		const char* tag;
		int method; // GstVideoOrientationMethod
		const char* scaled;
	} cases[] = {{"rotate-90", GST_VIDEO_ORIENTATION_90R, "video/x-raw, width=(int)408, height=(int)720"},
		{"rotate-270", GST_VIDEO_ORIENTATION_90L, "video/x-raw, width=(int)408, height=(int)720"},
		{"rotate-180", GST_VIDEO_ORIENTATION_180, "video/x-raw, width=(int)1280, height=(int)720"},
		{"flip-rotate-90", GST_VIDEO_ORIENTATION_UR_LL, "video/x-raw, width=(int)408, height=(int)720"},
		{nullptr, -1, "video/x-raw, width=(int)1280, height=(int)720"},
		{"rotate-0", -1, "video/x-raw, width=(int)1280, height=(int)720"}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.tag ? c.tag : "no tag");
		// The tag is pushed before the segment is built, because the constructor decides on the
		// videoflip from what the pad carries at that moment.
		GstPad* source = pad(caps);
		if (c.tag)
			gst_pad_push_event(source, gst_event_new_tag(gst_tag_list_new(GST_TAG_IMAGE_ORIENTATION, c.tag, nullptr)));
		auto& video = keep(new VideoSegment(bin(), source, liveBranch(3.0, videoProfile()), TranscodingOptions()));
		Chain expected = {"yv12converter", "videoconvert"};
		if (c.method >= 0)
			expected.push_back("videoflip");
		expected.insert(expected.end(), {"videorate", "videoscale", "capsfilter", "grallis"});
		EXPECT_EQ(expected, chainOf(video));
		if (c.method >= 0)
		{
			EXPECT_EQ(c.method, property<int>(nth(video, "videoflip"), "video-direction"));
		}
		EXPECT_EQ(c.scaled, capsAfter(video, "videoscale"));

		// Key pictures too: about a third of a megapixel, upright.
		GstPad* keySource = pad(caps);
		if (c.tag)
			gst_pad_push_event(keySource, gst_event_new_tag(gst_tag_list_new(GST_TAG_IMAGE_ORIENTATION, c.tag, nullptr)));
		auto& iframe = keep(new VideoIFrameSegment(bin(), keySource, liveBranch(3.0, AutoPtr<Profile>(new VideoIFrameProfile)),
			TranscodingOptions()));
		EXPECT_EQ(c.method >= 0, nth(iframe, "videoflip") != nullptr);
		// The method can't tell this: rotate-180 needs a videoflip as well but keeps width and
		// height. Divided by 5, 1920x1080 gives 384x216, and the turned picture 216x384.
		const bool sideways = std::string(c.scaled).find("408") != std::string::npos;
		EXPECT_EQ(sideways ? "video/x-raw, width=(int)216, height=(int)384" : "video/x-raw, width=(int)384, height=(int)216",
			capsAfter(iframe, "videoscale"));
	}
}

TEST_F(BranchSegments, VideoRateOnlyDropsAbove30FramesPerSecond)
{
	// 30/1 is the boundary and behaves like 25/1: the property is turned on for 50/1 alone.
	for (const char* rate : {"50/1", "25/1", "30/1"})
	{
		SCOPED_TRACE(rate);
		auto& video = keep(new VideoSegment(bin(),
			pad(std::string("video/x-raw,format=I420,width=640,height=480,framerate=") + rate), offlineBranch(videoProfile()),
			TranscodingOptions()));
		GstElement* videorate = nth(video, "videorate");
		ASSERT_TRUE(videorate);
		// Checked before the probe runs, so that the change seen below can come from nothing but
		// the probe.
		EXPECT_FALSE(property<gboolean>(videorate, "drop-only"));
		// What the element announces downstream decides it.
		GstPad* src = gst_element_get_static_pad(videorate, "src");
		// The probe is called directly with a hand-made info, as no data flows in these tests.
		// Type and data must agree, because the probe finds the event through them.
		GstPadProbeInfo info = {};
		info.type = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM);
		GstCaps* caps = gst_caps_from_string((std::string("video/x-raw,framerate=") + rate).c_str());
		GstEvent* event = gst_event_new_caps(caps);
		info.data = event;
		EXPECT_EQ(GST_PAD_PROBE_PASS, VideoSegment::setDropOnlyProbeWhenFrameRateIsBelow30(src, &info, videorate));
		// The probe lets the event pass and doesn't take it over, so the test still owns it.
		gst_event_unref(event);
		gst_caps_unref(caps);
		gst_object_unref(src);
		EXPECT_EQ(std::string(rate) == "50/1", property<gboolean>(videorate, "drop-only") != FALSE);
	}
}

TEST_F(BranchSegments, HardwareEncoderThatDoesNotOpenLeavesGrallis)
{
	TranscodingPreferences* preferences = TranscodingPreferences::instance();
	preferences->setPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING, true);
	auto& video = keep(new VideoSegment(bin(), pad("video/x-raw,format=I420,width=640,height=480,framerate=25/1"),
		liveBranch(5.0, videoProfile()), TranscodingOptions()));
	// The preferences are one shared instance. The value is put back right after construction,
	// before an assertion or the skip can leave the test, so that later tests don't run with it.
	preferences->setPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING, false);
	// Where the hardware encoder does open there is no fallback to look at.
	if (factoryName(video.encoder()) == "vtenc_h264_hw")
		GTEST_SKIP() << "this machine has a hardware H.264 encoder";
	const Chain chain = chainOf(video);
	ASSERT_FALSE(chain.empty());
	EXPECT_EQ("grallis", chain.back());
	// Falling back must be silent: an error on the bus would count as a failure of the pipeline.
	EXPECT_EQ("", busError());
}

TEST_F(BranchSegments, SubtitleRendererIsSplicedOnceWhereTheKindWantsIt)
{
	// Text goes in front of the encoder, pictures in front of the scaler.
	struct Case
	{
		const char* subtitleCaps;
		const char* before;
	};
	for (const Case& c : {Case{"text/x-raw,format=utf8", "grallis"}, Case{"subpicture/x-pgs", "videoscale"}})
	{
		SCOPED_TRACE(c.subtitleCaps);
		// Held in an AutoPtr of its own instead of through keep(), because linkSubtitleSegment()
		// is given the pointer itself.
		AutoPtr<SubtitleRenderSegment> render(new SubtitleRenderSegment(bin(), pad(c.subtitleCaps), offlineBranch(),
			TranscodingOptions()));
		segments.push_back(render.cast<BranchPipelineSegment>());
		// The source is 1920x1080 so that the chain contains a videoscale for the picture
		// subtitles to be placed in front of.
		auto& video = keep(new VideoSegment(bin(), pad("video/x-raw,format=I420,width=1920,height=1080,framerate=25/1"),
			offlineBranch(videoProfile()), TranscodingOptions()));
		video.linkSubtitleSegment(render);
		// The second call is deliberate: linking the same renderer again must neither move it nor
		// report an error.
		video.linkSubtitleSegment(render);
		// The peer of this sink pad is the element directly in front, so the renderer must be next
		// to the encoder or the scaler and not just somewhere upstream.
		GstPad* sink = gst_element_get_static_pad(nth(video, c.before), "sink");
		GstPad* peer = gst_pad_get_peer(sink);
		ASSERT_TRUE(peer);
		EXPECT_EQ(render->renderer(), GST_ELEMENT(GST_OBJECT_PARENT(peer)));
		gst_object_unref(peer);
		gst_object_unref(sink);
		GstPad* videoSink = render->getVideoSink();
		EXPECT_TRUE(gst_pad_is_linked(videoSink));
		gst_object_unref(videoSink);
		EXPECT_EQ("", busError());
	}
}

TEST_F(BranchSegments, IFrameChainTakesOnePicturePerSegmentAtAboutAThirdOfAMegapixel)
{
	struct Case
	{
		int width, height;
		const char* scaledTo;
	};
	// 640x480 and 720x576 stay as they are, with 307200 and 414720 pixels. 1280x720 is halved to
	// 640x360. Half of 1366 is 683, and the expected width is the even 682.
	for (const Case& c : {Case{1280, 720, "640x360"}, Case{1920, 1080, "384x216"}, Case{1366, 768, "682x384"},
			 Case{720, 576, nullptr}, Case{640, 480, nullptr}})
	{
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
		const std::string caps = "video/x-raw,format=I420,width=" + std::to_string(c.width) + ",height="
			+ std::to_string(c.height) + ",framerate=25/1";
		auto& iframe = keep(new VideoIFrameSegment(bin(), pad(caps), liveBranch(3.0, AutoPtr<Profile>(new VideoIFrameProfile)),
			TranscodingOptions()));
		// The rate is cut first, so that dropped pictures are not converted or scaled for nothing.
		Chain expected = {"videorate", "capsfilter", "yv12converter", "videoconvert"};
		if (c.scaledTo)
			expected.insert(expected.end(), {"videoscale", "capsfilter"});
		expected.push_back("grallis");
		EXPECT_EQ(expected, chainOf(iframe));
		EXPECT_TRUE(property<gboolean>(nth(iframe, "videorate"), "drop-only"));
		// One picture per segment: a duration of 3.0 seconds becomes 1/3 picture per second, so of
		// 75 pictures at 25 per second one is left. With drop-only set, videorate doesn't repeat
		// pictures to fill gaps.
		EXPECT_EQ("video/x-raw, framerate=(fraction)1/3", capsAfter(iframe, "videorate"));
		if (c.scaledTo)
		{
			const std::string size = c.scaledTo;
			// Splits the size at the x, so "682x384" gives "682" and "384".
			const std::string w = size.substr(0, size.find('x'));
			const std::string h = size.substr(size.find('x') + 1);
			EXPECT_EQ("video/x-raw, width=(int)" + w + ", height=(int)" + h, capsAfter(iframe, "videoscale"));
		}
		GstStructure* settings = nullptr;
		g_object_get(nth(iframe, "grallis"), "settings", &settings, nullptr);
		ASSERT_TRUE(settings);
		// The settings are compared as one text, so an added, reordered or differently typed field
		// fails as well. A key-int-max of 1 makes every picture a key picture, and the buffer
		// capacity of 3000 is the segment of 3.0 seconds in milliseconds.
		gchar* text = gst_structure_to_string(settings);
		// Each picture within one segment of the maximum rate, at the level
		// the profile announces.
		EXPECT_STREQ("settings, threads=(uint)4, speed-preset=(uint)3, key-int-max=(uint)1, subme=(uint)2, "
			"cabac=(boolean)false, pass=(string)qual, quantizer=(uint)15, bitrate=(uint)900, vbv-buf-capacity=(uint)3000, "
			"option-string=(string)\"level\\=3.1\";", text);
		g_free(text);
		gst_structure_free(settings);
	}
	// This branch has neither a live topology, which would supply the segment duration, nor a
	// profile.
	EXPECT_THROW(AutoPtr<BranchPipelineSegment>(new VideoIFrameSegment(bin(), pad("video/x-raw,width=64,height=64"),
		offlineBranch(), TranscodingOptions())), Poco::NullPointerException);
}

AutoPtr<Profile> audioProfile(const char* name)
{
	return AudioTranscodingProfile::forName(name).cast<Profile>();
}

TEST_F(BranchSegments, AudioChainRepairsTimesAndShapesForTheEncoder)
{
	const Chain fileChain = {"bufferskip", "audiotimestampcorrector", "audiorate", "bufferskip", "audioconvert", "capsfilter",
		"audioresample", "capsfilter", "caaac", "aacparse", "aactransform"};
	TranscodingOptions options;
	// Goes to branchOf() directly because the offline and live helpers can't be given an audio
	// stream.
	auto& file = keep(new AudioSegment(bin(), pad("audio/x-raw,format=F32LE,rate=48000,channels=6,layout=interleaved"),
		branchOf(new Topology, audioProfile("128"), new Topology::AudioStream("audio")), options));
	EXPECT_EQ(fileChain, chainOf(file));
	EXPECT_TRUE(property<gboolean>(nth(file, "bufferskip"), "keep-original-segment"));
	EXPECT_TRUE(property<gboolean>(nth(file, "bufferskip"), "reset-segment-stop"));
	// Index 1 is the bufferskip behind audiorate, since no audio offset is set here.
	EXPECT_EQ(20833333, property<gint64>(nth(file, "bufferskip", 1), "delay"));
	EXPECT_TRUE(property<gboolean>(nth(file, "bufferskip", 1), "force-monotone-timestamps"));
	EXPECT_EQ(128000, property<int>(nth(file, "caaac"), "bitrate"));
	EXPECT_EQ(0, property<int>(nth(file, "audioconvert"), "dithering"));
	const std::string convertCaps = capsAfter(file, "audioconvert");
	EXPECT_NE(std::string::npos, convertCaps.find("channels=(int)2")) << convertCaps;
	// Bits 0 and 1 of the mask are front left and front right: the six source channels are mixed
	// down to plain stereo.
	EXPECT_NE(std::string::npos, convertCaps.find("channel-mask=(bitmask)0x0000000000000003")) << convertCaps;
	EXPECT_EQ("audio/x-raw, rate=(int)48000", capsAfter(file, "audioresample"));

	options.audioOffset = 200000000;
	options.audioGain = 0.2;
	auto& live = keep(new AudioSegment(bin(), pad("audio/x-raw,format=F32LE,rate=48000,channels=6,layout=interleaved"),
		branchOf(new LiveTopology(LiveTopology::REGULAR, 5.0, 60.0, ""), audioProfile("384"), new Topology::AudioStream("a")),
		options));
	EXPECT_EQ(Chain({"bufferskip", "bufferskip", "audiotimestampcorrector", "audiorate", "bufferskip", "audioconvert",
				  "capsfilter", "volume", "audioresample", "capsfilter", "caaac", "aacparse", "aactransform"}),
		chainOf(live));
	EXPECT_FALSE(property<gboolean>(nth(live, "bufferskip"), "reset-segment-stop"));
	// The offset adds a bufferskip of its own in second place, which moves the one behind
	// audiorate from index 1 to index 2.
	EXPECT_EQ(200000000, property<gint64>(nth(live, "bufferskip", 1), "delay"));
	EXPECT_EQ(50000000u, property<guint64>(nth(live, "bufferskip", 2), "duration"));
	// With the gain left at its default, as in the file chain above, there is no volume element. A
	// gain of 0.2 must arrive as a volume of 2.0.
	EXPECT_DOUBLE_EQ(2.0, property<double>(nth(live, "volume"), "volume"));
	// Above 320 kbit/s the source layout reaches the encoder.
	EXPECT_EQ(std::string::npos, capsAfter(live, "audioconvert").find("channels"));
}

TEST_F(BranchSegments, AudioChannelsAndRatesForTheEncoder)
{
	struct Case
	{
		const char* source;
		const char* profile;
		const char* channels; /// expected text in the caps after audioconvert, "" for none
		int rate;
	};
	// 44100 is kept, 24000 and 22050 are doubled to 48000 and 44100, and 32000 goes up to 44100.
	// Mono stays mono and is not widened to two channels.
	const std::vector<Case> cases = {
		{"audio/x-raw,format=S16LE,rate=44100,channels=1,layout=interleaved", "128", "channels=(int)1", 44100},
		{"audio/x-raw,format=S16LE,rate=24000,channels=2,layout=interleaved", "128", "channels=(int)2", 48000},
		{"audio/x-raw,format=S16LE,rate=22050,channels=2,layout=interleaved", "128", "channels=(int)2", 44100},
		{"audio/x-raw,format=S16LE,rate=32000,channels=2,layout=interleaved", "128", "channels=(int)2", 44100},
		// The encoder recommends a lower rate for a small bitrate.
		{"audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved", "16", "channels=(int)2", 32000},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::string(c.source) + " at " + c.profile);
		auto& audio = keep(new AudioSegment(bin(), pad(c.source),
			branchOf(new Topology, audioProfile(c.profile), new Topology::AudioStream("audio")), TranscodingOptions()));
		const std::string convertCaps = capsAfter(audio, "audioconvert");
		EXPECT_NE(std::string::npos, convertCaps.find(c.channels)) << convertCaps;
		// A channel mask is expected for stereo and must be absent for mono.
		EXPECT_EQ(std::string(c.channels) == "channels=(int)2", convertCaps.find("channel-mask") != std::string::npos);
		EXPECT_EQ("audio/x-raw, rate=(int)" + std::to_string(c.rate), capsAfter(audio, "audioresample"));
	}
	EXPECT_EQ(48000, AudioSegment::getDefaultRate(pad("audio/x-raw,rate=24000")));
	// The media type counts before the rate: caps that are not audio give 44100 although they say
	// 48000.
	EXPECT_EQ(44100, AudioSegment::getDefaultRate(pad("video/x-raw,rate=48000")));
}

TEST_F(BranchSegments, Ac3ProfileEncodesWithoutVolumeOrResampling)
{
	if (!GstUtils::encoderAvailable(GstUtils::AC3Encoder))
		GTEST_SKIP() << "no AC-3 encoder";
	TranscodingOptions options;
	// Set on purpose, so that the missing volume element shows the gain being left out for this
	// profile.
	options.audioGain = 0.5;
	AutoPtr<Profile> profile(new AudioTranscodingProfile("AC-3", 640000));
	auto& audio = keep(new AudioSegment(bin(), pad("audio/x-raw,format=F32LE,rate=48000,channels=6,layout=interleaved"),
		branchOf(new Topology, profile, new Topology::AudioStream("audio")), options));
	const Chain chain = chainOf(audio);
	// Ends the test on a wrong length, because the lines below index up to 5.
	ASSERT_EQ(6u, chain.size());
	EXPECT_EQ("audioconvert", chain[4]);
	EXPECT_TRUE(chain[5] == "vlcaudioencoder_ac3" || chain[5] == "avenc_ac3") << chain[5];
	EXPECT_EQ(640000, property<int>(nth(audio, chain[5]), "bitrate"));
}

TEST_F(BranchSegments, MissingAacEncoderEndsTheChainWithAnErrorNamingIt)
{
	GstRegistry* registry = gst_registry_get();
	std::vector<GstPluginFeature*> removed;
	// Both AAC encoders have to go, or the one left could still serve. A name that isn't
	// registered is skipped, so the test also runs where just one or neither is installed.
	for (const char* name : {"caaac", "fdkaac"})
		if (GstPluginFeature* feature = gst_registry_lookup_feature(registry, name))
		{
			// The lookup returned a reference of its own, which keeps the feature alive after the
			// registry has dropped it, so that it can be added again below.
			gst_registry_remove_feature(registry, feature);
			removed.push_back(feature);
		}
	auto& audio = keep(new AudioSegment(bin(), pad("audio/x-raw,format=S16LE,rate=48000,channels=2,layout=interleaved"),
		branchOf(new Topology, audioProfile("128"), new Topology::AudioStream("audio")), TranscodingOptions()));
	// The registry is shared by the whole process, so the encoders are put back before the
	// expectations. The registry takes its own reference again, and the one from the lookup is
	// then released.
	for (GstPluginFeature* feature : removed)
	{
		gst_registry_add_feature(registry, feature);
		gst_object_unref(feature);
	}
	// The chain stops in front of audioconvert, although the encoder's place is further back:
	// without an encoder the elements that prepare its input are not added either.
	EXPECT_EQ(Chain({"bufferskip", "audiotimestampcorrector", "audiorate", "bufferskip"}), chainOf(audio));
	EXPECT_EQ("Couldn't create element 'caaac'.", busError());
}

} // namespace
