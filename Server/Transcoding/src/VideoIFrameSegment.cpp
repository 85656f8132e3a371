#include "Vornex/Tindral/Transcoding/VideoIFrameSegment.h"

#include <cmath>

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

VideoIFrameSegment::VideoIFrameSegment(GstBin* parent, GstPad* srcPad, AutoPtr<Topology::Branch> branch,
	const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch)
{
	double segmentDuration = 0;
	if (!liveTopology(&segmentDuration))
		throw Poco::NullPointerException("I-frame video needs a live topology");
	const int perPicture = std::max(1, static_cast<int>(std::floor(segmentDuration)));

	setAspectRatioOverride(*this, options.pixelAspectRatioOverrideNumerator, options.pixelAspectRatioOverrideDenominator);
	// Pictures are dropped first, so only one per segment is converted.
	GstElement* rate = createRequiredElement("videorate");
	if (rate)
		g_object_set(rate, "drop-only", TRUE, nullptr);
	GstCaps* rateCaps = gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, 1, perPicture, nullptr);
	addAndLinkElementFiltered(rate, rateCaps);
	gst_caps_unref(rateCaps);
	addAndLinkElement(createRequiredElement("yv12converter"));
	addAndLinkElement(createRequiredElement("videoconvert"));

	int width = 0;
	int height = 0;
	if (GstCaps* caps = srcPad ? gst_pad_get_current_caps(srcPad) : nullptr)
	{
		if (gst_caps_get_size(caps) > 0)
		{
			const GstStructure* s = gst_caps_get_structure(caps, 0);
			gst_structure_get_int(s, "width", &width);
			gst_structure_get_int(s, "height", &height);
		}
		gst_caps_unref(caps);
	}
	const float factor = static_cast<float>((static_cast<long long>(width) * height) / 360000);
	if (factor > 1.0f)
	{
		// Even sizes: the encoder's 4:2:0 pictures cannot have odd sides.
		const int scaledWidth = static_cast<int>(width / factor) & ~1;
		const int scaledHeight = static_cast<int>(height / factor) & ~1;
		GstCaps* scaleCaps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, scaledWidth, "height", G_TYPE_INT,
			scaledHeight, nullptr);
		addAndLinkElementFiltered(createRequiredElement("videoscale"), scaleCaps);
		gst_caps_unref(scaleCaps);
	}

	GstElement* encoder = createRequiredElement("grallis");
	if (encoder)
	{
		GstStructure* settings = gst_structure_new("settings", "threads", G_TYPE_UINT, 4u, "speed-preset", G_TYPE_UINT, 3u,
			"key-int-max", G_TYPE_UINT, 1u, "subme", G_TYPE_UINT, 2u, "cabac", G_TYPE_BOOLEAN, FALSE, "pass", G_TYPE_UINT, 4u,
			"quantizer", G_TYPE_UINT, 15u, nullptr);
		g_object_set(encoder, "settings", settings, nullptr);
		gst_structure_free(settings);
	}
	addAndLinkElement(encoder);
}

VideoIFrameSegment::~VideoIFrameSegment()
{
}

} } } // namespace Vornex::Tindral::Transcoding
