/*
 * Builds the stretch of pipeline that turns a live video branch into a sparse stream of small key
 * frames, about one per segment. The constructor does the work in link order: drop pictures,
 * convert, turn upright, shrink, encode. The picture size is worked out alongside, from the caps
 * on the source pad, because both the scaler and the encoder level depend on it.
 */
#include "Vornex/Tindral/Transcoding/VideoIFrameSegment.h"
#include "Vornex/Tindral/Transcoding/VideoOrientation.h"
#include "Vornex/Tindral/Transcoding/VideoSettings.h"

#include <cmath>
#include <utility>

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

VideoIFrameSegment::VideoIFrameSegment(GstBin* parent, GstPad* srcPad, AutoPtr<Topology::Branch> branch,
	const TranscodingOptions& options):
	BranchPipelineSegment(parent, srcPad, branch)
{
	// Asked for before the first element is added, so a missing live topology throws with nothing
	// built yet.
	double segmentDuration = 0;
	if (!liveTopology(&segmentDuration))
		throw Poco::NullPointerException("I-frame video needs a live topology");
	// From one second up, rounding down keeps the interval within a segment: 3.9 seconds gives 1/3
	// frames per second, where 1/4 could leave a segment without a picture. Below one second the
	// floor would be 0, which cannot be a frame rate's denominator, so 1 is used.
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
	const GstVideoOrientationMethod orientation = VideoOrientation::addStage(*this, srcPad);

	int width = 0;
	int height = 0;
	// Without current caps both sides stay 0, iFrameSize hands them back unchanged and no scaler
	// is added.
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
	// The caps describe the picture before addStage turned it: a quarter turn makes 1920x1080 into
	// 1080x1920 here.
	if (VideoOrientation::swapsSides(orientation))
		std::swap(width, height);
	int scaledWidth = width;
	int scaledHeight = height;
	VideoSettings::iFrameSize(width, height, scaledWidth, scaledHeight);
	if (scaledWidth != width || scaledHeight != height)
	{
		GstCaps* scaleCaps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, scaledWidth, "height", G_TYPE_INT,
			scaledHeight, nullptr);
		addAndLinkElementFiltered(createRequiredElement("videoscale"), scaleCaps);
		gst_caps_unref(scaleCaps);
	}

	// The level the playlist announced; a stream larger than its analysis
	// said still gets it, and the log tells.
	AutoPtr<VideoIFrameProfile> profile = _branch->profile.cast<VideoIFrameProfile>();
	const int level = profile ? profile->level : VideoSettings::iFrameLevel(scaledWidth, scaledHeight);
	if (VideoSettings::iFrameLevel(scaledWidth, scaledHeight) > level)
		VXF_LOG_WARN("I-frame pictures of %ix%i exceed the announced level %i", scaledWidth, scaledHeight, level);
	GstElement* encoder = createRequiredElement("grallis");
	if (encoder)
	{
		GstStructure* settings = VideoSettings::newIFrameX264Settings(level);
		g_object_set(encoder, "settings", settings, nullptr);
		gst_structure_free(settings);
	}
	addAndLinkElement(encoder);
}

VideoIFrameSegment::~VideoIFrameSegment()
{
}

} } } // namespace Vornex::Tindral::Transcoding
