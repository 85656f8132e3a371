#include "Vornex/Tindral/Transcoding/VideoSegment.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/SegmentKeyFrames.h"
#include "Vornex/Tindral/Transcoding/TranscodingPreferences.h"
#include "Vornex/Tindral/Transcoding/VideoOrientation.h"

#include "Vornex/Platform/Processors.h"

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

bool hardwareEncodingEnabled()
{
	try
	{
		TranscodingPreferences* preferences = TranscodingPreferences::instance();
		return preferences
			&& preferences->getPreferenceValue(TranscodingPreferences::KEY_ENABLE_HARDWARE_ACCELERATED_ENCODING).boolValue;
	}
	catch (const std::exception&)
	{
		return false;
	}
}

guint scalerThreads()
{
	const int cores = Vornex::Platform::Processors::usable();
	return cores >= 4 ? 4u : (cores >= 2 ? 2u : 1u);
}

struct FrameGrid
	/// videorate's output rate, 0/0 for its input's; whether the next
	/// segment is the first since the start or a flush.
{
	int numerator;
	int denominator;
	bool pending;
};

GstPadProbeReturn frameGridProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
	// videorate lays its pictures on a grid that begins at its segment's
	// start. Played from the beginning that is stream time 0; after a seek
	// the target, which at 29.97 or 23.976 fps falls inside a picture: the
	// grid moved, and the sought segment began with the picture before its
	// start and lost the next. The first segment after a flush starts at
	// the first point of the grid from 0 at or after its own start.
	FrameGrid* grid = static_cast<FrameGrid*>(data);
	const GstSegment* segment = GstUtils::firstSegmentSinceFlush(info, grid->pending);
	if (!segment)
		return GST_PAD_PROBE_PASS;
	if (segment->format != GST_FORMAT_TIME || segment->rate <= 0 || !GST_CLOCK_TIME_IS_VALID(segment->time)
		|| segment->time == 0 || !GST_CLOCK_TIME_IS_VALID(segment->start))
		return GST_PAD_PROBE_PASS;
	int inNumerator = 0;
	int inDenominator = 0;
	const bool input = GstUtils::currentFrameRate(pad, inNumerator, inDenominator);
	const auto pictureAt = [](int rateNumerator, int rateDenominator)
	{
		return gst_util_uint64_scale(GST_SECOND, static_cast<guint64>(rateDenominator), static_cast<guint64>(rateNumerator));
	};
	int numerator = grid->numerator;
	int denominator = grid->denominator;
	if (numerator <= 0 || denominator <= 0)
	{
		if (input && inNumerator > 30 * inDenominator)
		{
			// Above 30 frames per second videorate only drops and keeps each
			// picture's time: a segment holds the pictures that begin in it,
			// and the one cut to begin at the target began before it (less
			// than a millisecond before cannot be told from rounding).
			const GstClockTime picture = pictureAt(inNumerator, inDenominator);
			if (picture > GST_MSECOND)
				GstUtils::dropBuffersEndingBy(pad, segment->start + picture - GST_MSECOND - 1);
			return GST_PAD_PROBE_PASS;
		}
		numerator = input ? inNumerator : 0;
		denominator = inDenominator;
	}
	if (numerator <= 0)
		return GST_PAD_PROBE_PASS;
	const guint64 frames = gst_util_uint64_scale_ceil(segment->time, static_cast<guint64>(numerator),
		static_cast<guint64>(denominator) * GST_SECOND);
	const GstClockTime onGrid = gst_util_uint64_scale(frames, static_cast<guint64>(denominator) * GST_SECOND,
		static_cast<guint64>(numerator));
	const GstClockTime shift = onGrid > segment->time ? onGrid - segment->time : 0;
	// The decoder hands on the picture that spans the seek's target cut to
	// begin there; in playback order videorate puts the nearer of it and
	// the next on the grid point, the earlier at a tie, so it goes when the
	// next one begins less than half a picture after that point (a file
	// whose pictures lie off the grid, as WebM's after the audio's delay).
	// Times in milliseconds (Matroska, FLV, ASF) cannot tell distances
	// within a millisecond apart: those are ties.
	const GstClockTime picture = input ? pictureAt(inNumerator, inDenominator) : pictureAt(numerator, denominator);
	if (picture > GST_MSECOND)
		GstUtils::dropBuffersEndingBy(pad, segment->start + shift + (picture - GST_MSECOND) / 2 - 1);
	if (shift == 0)
		return GST_PAD_PROBE_PASS;
	GstSegment moved;
	gst_segment_copy_into(segment, &moved);
	moved.start += shift;
	// Each picture keeps its running time, by which the subtitle renderer
	// matches it with the cues, whose segment starts at the target.
	moved.base += shift;
	moved.time = onGrid;
	if (!GST_CLOCK_TIME_IS_VALID(moved.position) || moved.position < moved.start)
		moved.position = moved.start;
	GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
	GstEvent* replacement = gst_event_new_segment(&moved);
	gst_event_set_seqnum(replacement, gst_event_get_seqnum(event));
	gst_event_unref(event);
	GST_PAD_PROBE_INFO_DATA(info) = replacement;
	return GST_PAD_PROBE_PASS;
}

void alignFrameGrid(GstElement* videorate, int numerator, int denominator)
{
	if (!videorate)
		return;
	GstPad* sink = gst_element_get_static_pad(videorate, "sink");
	gst_pad_add_probe(sink, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH),
		frameGridProbe, new FrameGrid{numerator, denominator, true}, [](gpointer data) { delete static_cast<FrameGrid*>(data); });
	gst_object_unref(sink);
}

} // namespace

VideoSegment::VideoSegment(GstBin* parent, GstPad* srcPad, AutoPtr<Topology::Branch> branch,
	const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch),
	_encoder(nullptr),
	_scaler(nullptr)
{
	double segmentDuration = -1;
	const bool live = liveTopology(&segmentDuration);
	const bool continuous = live && segmentDuration == 0.0;

	setAspectRatioOverride(*this, options.pixelAspectRatioOverrideNumerator, options.pixelAspectRatioOverrideDenominator);
	addAndLinkElement(createRequiredElement("yv12converter"));
	bool hardwareEncoder = false;
	createVideoEncoder(hardwareEncoder);
	addAndLinkElement(createRequiredElement("videoconvert"));

	GstCaps* caps = srcPad ? gst_pad_get_current_caps(srcPad) : nullptr;
	const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
	int numerator = -1;
	int denominator = -1;
	int width = 0;
	int height = 0;
	if (s)
	{
		if (!gst_structure_get_fraction(s, "framerate", &numerator, &denominator))
			numerator = denominator = -1;
		gst_structure_get_int(s, "width", &width);
		gst_structure_get_int(s, "height", &height);
	}

	if (numerator > 0 && denominator > 0)
	{
		if (options.deinterlaceMode == 3)
			addAndLinkElement(createRequiredElement("ivtc"));
		else if (options.deinterlaceMode == 1 || options.deinterlaceMode == 2)
		{
			GstElement* deinterlace = createRequiredElement("deinterlace");
			if (deinterlace)
			{
				gst_util_set_object_arg(G_OBJECT(deinterlace), "method", "greedyl");
				// Above PAL size one field is enough for the software encoder.
				if (static_cast<long long>(width) * height > 414720 && !hardwareEncoder)
					gst_util_set_object_arg(G_OBJECT(deinterlace), "fields", "1");
				if (options.deinterlaceMode == 2)
				{
					gst_util_set_object_arg(G_OBJECT(deinterlace), "mode", "1");
					gst_util_set_object_arg(G_OBJECT(deinterlace), "tff", "1");
				}
			}
			GstCaps* filter = gst_caps_from_string("video/x-raw,format={YUY2,YV12,I420}");
			addAndLinkElementFiltered(deinterlace, filter);
			gst_caps_unref(filter);
		}
	}

	// Pictures from a turned source are made upright before anything sizes
	// them; the settings see the size they then have.
	const GstVideoOrientationMethod orientation = VideoOrientation::addStage(*this, srcPad);
	if (caps && VideoOrientation::swapsSides(orientation))
	{
		GstCaps* turned = VideoOrientation::turnedCaps(caps, orientation);
		gst_caps_unref(caps);
		caps = turned;
	}

	VideoSettings settings(caps, _branch->profile.cast<VideoTranscodingProfile>(), live, continuous, hardwareEncoder);

	if (GstCaps* rateCaps = settings.videoRateCaps(numerator, denominator))
	{
		GstElement* rate = createRequiredElement("videorate");
		int forcedNumerator = 0;
		int forcedDenominator = 0;
		const GstStructure* forced = gst_caps_get_size(rateCaps) > 0 ? gst_caps_get_structure(rateCaps, 0) : nullptr;
		if (forced && gst_structure_get_fraction(forced, "framerate", &forcedNumerator, &forcedDenominator))
			alignFrameGrid(rate, forcedNumerator, forcedDenominator);
		addAndLinkElementFiltered(rate, rateCaps);
		VXF_LOG_INFO("Forcing framerate to %s", GstUtils::capsToStringDebug(rateCaps).c_str());
		gst_caps_unref(rateCaps);
	}
	else if (numerator < 1 || denominator < 1)
	{
		GstElement* align = createRequiredElement("bufferskip");
		if (align)
			g_object_set(align, "align-first-buffer", TRUE, nullptr);
		addAndLinkElement(align);
	}
	else
	{
		GstElement* rate = createRequiredElement("videorate");
		if (rate)
		{
			GstPad* src = gst_element_get_static_pad(rate, "src");
			gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, setDropOnlyProbeWhenFrameRateIsBelow30, rate,
				nullptr);
			gst_object_unref(src);
			alignFrameGrid(rate, 0, 0);
		}
		addAndLinkElement(rate);
	}

	if (GstCaps* scaleCaps = settings.videoScaleCaps())
	{
		// A picture's lines are shared among a few threads: the same pixels,
		// sooner; the decoding thread waits for the scaler.
		_scaler = createRequiredElement("videoscale");
		if (_scaler)
			g_object_set(_scaler, "add-borders", FALSE, "n-threads", scalerThreads(), nullptr);
		addAndLinkElementFiltered(_scaler, scaleCaps);
		VXF_LOG_INFO("Rescaling video to %s", GstUtils::capsToStringDebug(scaleCaps).c_str());
		gst_caps_unref(scaleCaps);
	}

	addAndConfigureEncoder(settings, caps, live ? segmentDuration : 0.0);
	if (live && segmentDuration > 0.0 && _encoder)
		SegmentKeyFrames::attach(_encoder, static_cast<GstClockTime>(segmentDuration * GST_SECOND));
	if (caps)
		gst_caps_unref(caps);
}

VideoSegment::~VideoSegment()
{
}

void VideoSegment::createVideoEncoder(bool& hardwareEncoder)
{
	if (hardwareEncodingEnabled())
	{
		if (GstElement* hardware = gst_element_factory_make("vtenc_h264_hw", nullptr))
		{
			// The element exists everywhere but opens only with hardware.
			gst_object_ref_sink(hardware);
			if (gst_element_set_state(hardware, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE)
			{
				_encoder = hardware;
				hardwareEncoder = true;
				return;
			}
			gst_element_set_state(hardware, GST_STATE_NULL);
			gst_object_unref(hardware);
		}
	}
	_encoder = createRequiredElement("grallis");
	if (_encoder)
		gst_object_ref_sink(_encoder);
}

void VideoSegment::addAndConfigureEncoder(VideoSettings& settings, const GstCaps* sourceCaps, double segmentDuration)
{
	const GstStructure* s = sourceCaps && gst_caps_get_size(sourceCaps) > 0 ? gst_caps_get_structure(sourceCaps, 0)
		: nullptr;
	const char* interlaceMode = s ? gst_structure_get_string(s, "interlace-mode") : nullptr;
	if (interlaceMode && String(interlaceMode) == "mixed")
	{
		GstElement* vfr = createRequiredElement("bufferskip");
		if (vfr)
			g_object_set(vfr, "framerate-override", 0, 1, nullptr);
		addAndLinkElement(vfr);
	}
	if (!_encoder)
		return;
	// createVideoEncoder took a reference of its own; the segment takes another.
	GstElement* encoder = _encoder;
	addAndLinkElement(encoder);
	gst_object_unref(encoder);

	GstElementFactory* factory = gst_element_get_factory(encoder);
	const String factoryName = factory ? GST_OBJECT_NAME(factory) : "";
	if (factoryName == "vtenc_h264_hw")
	{
		GstStructure* structure = settings.newVideoToolboxSettings();
		GstUtils::applyStructure(structure, GST_OBJECT(encoder));
		gst_structure_free(structure);
		if (!settings.unsegmented)
			g_object_set(encoder, "fugly-workaround", TRUE, nullptr);
		GstElement* post = createRequiredElement("h264postprocessor");
		if (post)
			g_object_set(post, "no-queue", TRUE, "force", TRUE, nullptr);
		addAndLinkElement(post);
	}
	else if (factoryName == "grallis")
	{
		GstStructure* structure = settings.newX264Settings();
		// The first segment is what a player waits for; the settings
		// proper take over at the first key-frame boundary after it.
		if (segmentDuration > 0.0)
			gst_structure_set(structure, "fast-start-duration", G_TYPE_UINT64,
				static_cast<guint64>(segmentDuration * GST_SECOND), nullptr);
		g_object_set(encoder, "settings", structure, nullptr);
		gst_structure_free(structure);
	}
}

GstPadProbeReturn VideoSegment::setDropOnlyProbeWhenFrameRateIsBelow30(GstPad*, GstPadProbeInfo* info, void* videorate)
{
	if (!(GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM))
		return GST_PAD_PROBE_PASS;
	GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
	if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
		return GST_PAD_PROBE_PASS;
	GstCaps* caps = nullptr;
	gst_event_parse_caps(event, &caps);
	const GstStructure* s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
	int numerator = 0;
	int denominator = 0;
	if (s && gst_structure_get_fraction(s, "framerate", &numerator, &denominator) && denominator != 0
		&& static_cast<float>(numerator) / static_cast<float>(denominator) > 30.0f)
		g_object_set(videorate, "drop-only", TRUE, nullptr);
	return GST_PAD_PROBE_PASS;
}

void VideoSegment::linkSubtitleSegment(AutoPtr<SubtitleRenderSegment> renderSegment)
{
	if (!renderSegment)
		return;
	GstElement* insertion = _scaler && renderSegment->pictureSubtitles() ? _scaler : _encoder;
	GstElement* renderer = renderSegment->renderer();
	if (!insertion)
		return;
	GstPad* sink = gst_element_get_static_pad(insertion, "sink");
	GstPad* peer = sink ? gst_pad_get_peer(sink) : nullptr;
	GstPad* rendererSrc = renderer ? gst_element_get_static_pad(renderer, "src") : nullptr;
	if (sink && !(peer && peer == rendererSrc))
	{
		if (peer)
			gst_pad_unlink(peer, sink);
		GstPad* videoSink = renderSegment->getVideoSink();
		linkPads(peer, videoSink, true);
		linkPads(rendererSrc, sink, true);
		if (videoSink)
			gst_object_unref(videoSink);
	}
	if (rendererSrc)
		gst_object_unref(rendererSrc);
	if (peer)
		gst_object_unref(peer);
	if (sink)
		gst_object_unref(sink);
}

} } } // namespace Vornex::Tindral::Transcoding
