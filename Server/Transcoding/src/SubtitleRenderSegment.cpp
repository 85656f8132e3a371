/*
 * Builds the elements that draw subtitles onto a video: a bufferskip, a subtitletransformer and a
 * renderer picked by the source pad's caps. The constructor reads the caps, adds and links the
 * elements and then connects the source pad. connect() can be called again when the stream gets a
 * new pad, and getVideoSink() gives the pad through which the video enters the renderer.
 */
#include "Vornex/Tindral/Transcoding/SubtitleRenderSegment.h"
#include "Vornex/Tindral/Subtitles/ASSStyle.h"
#include "Vornex/Tindral/Subtitles/Color.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

SubtitleRenderSegment::SubtitleRenderSegment(GstBin* parent, GstPad* srcPad, AutoPtr<Topology::Branch> branch,
	const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch),
	_renderer(nullptr),
	_transformer(nullptr),
	_bufferSkip(nullptr),
	_pictureSubtitles(false)
{
	GstCaps* caps = srcPad ? gst_pad_get_current_caps(srcPad) : nullptr;
	const String capsName = GstUtils::getCapsName(caps);
	// A pad has no current caps before a format is agreed on, hence the check.
	if (caps)
		gst_caps_unref(caps);
	addElements(capsName, options);
	// Needs the bufferskip that addElements() creates.
	connect(srcPad);
}

SubtitleRenderSegment::~SubtitleRenderSegment()
{
}

void SubtitleRenderSegment::addElements(const String& capsName, const TranscodingOptions& options)
{
	_bufferSkip = createRequiredElement("bufferskip");
	if (_bufferSkip)
	{
		addElement(_bufferSkip);
		g_object_set(_bufferSkip, "delay", static_cast<gint64>(options.subtitleOffset), nullptr);
	}
	_transformer = createRequiredElement("subtitletransformer");
	if (_transformer)
		addElement(_transformer);

	Subtitles::ASSStyle style;
	Subtitles::Color color;
	// Parsed into a separate object, so a color that cannot be read leaves the style's default.
	// Likewise a scale of zero or less keeps the default size, while 1.5 would turn a size of 20
	// into 30.
	if (color.parse(options.subtitleColor))
		style.primaryColor = color;
	if (options.subtitleScaleAdjustment > 0)
		style.fontSize *= options.subtitleScaleAdjustment;
	// The element copies the style.
	if (_transformer)
		g_object_set(_transformer, "ass-style", &style, nullptr);

	// These two formats carry bitmaps, which dvdspu can blend; everything else goes to the text
	// renderer.
	_pictureSubtitles = capsName == "subpicture/x-dvd" || capsName == "subpicture/x-pgs";
	_renderer = createRequiredElement(_pictureSubtitles ? "dvdspu" : "assrenderer");
	if (_renderer)
		addElement(_renderer);
	link();
}

void SubtitleRenderSegment::link()
{
	linkElements(_bufferSkip, _transformer, true);
	GstPad* src = _transformer ? gst_element_get_static_pad(_transformer, "src") : nullptr;
	GstPad* sink = nullptr;
	if (_renderer)
	{
		// The two renderers name their subtitle input differently, so the second name is tried
		// when the first is missing.
		sink = gst_element_get_static_pad(_renderer, "subtitle_sink");
		if (!sink)
			sink = gst_element_get_static_pad(_renderer, "subpicture");
	}
	linkPads(src, sink, true);
	if (src)
		gst_object_unref(src);
	if (sink)
		gst_object_unref(sink);
}

void SubtitleRenderSegment::connect(GstPad* srcPad)
{
	GstPad* sink = _bufferSkip ? gst_element_get_static_pad(_bufferSkip, "sink") : nullptr;
	// A later pad of the same stream replaces the one that went with a seek.
	if (sink)
	{
		GstPad* old = gst_pad_get_peer(sink);
		// A linked sink refuses another link, so a different old pad is cut off first. If srcPad
		// is already the peer, the link stays and the step below is skipped.
		if (old && old != srcPad)
			gst_pad_unlink(old, sink);
		if (old)
			gst_object_unref(old);
	}
	if (!sink || !gst_pad_is_linked(sink))
		linkPads(srcPad, sink, true);
	if (sink)
		gst_object_unref(sink);
}

// The caller owns the returned reference. Null means that there is no renderer or that it has
// neither pad.
GstPad* SubtitleRenderSegment::getVideoSink()
{
	if (!_renderer)
		return nullptr;
	GstPad* pad = gst_element_get_static_pad(_renderer, "video_sink");
	return pad ? pad : gst_element_get_static_pad(_renderer, "video");
}

} } } // namespace Vornex::Tindral::Transcoding
