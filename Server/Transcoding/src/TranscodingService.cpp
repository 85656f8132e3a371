/*
 * Gives the scalar fields of a transcoding request and its response neutral starting values, so
 * one the caller never sets reads as zero or false instead of an undefined value, and defines the
 * two named profile strings.
 */
#include "Vornex/Tindral/Transcoding/TranscodingService.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

const Vornex::Foundation::String TranscodingService::InitRequest::PROFILE_PASSTHROUGH("passthrough");
const Vornex::Foundation::String TranscodingService::InitRequest::PROFILE_CELLULAR("32");

TranscodingService::InitRequest::InitRequest():
	deinterlacing(0),
	allowSoftSubtitles(false),
	audioGain(0.0),
	audioOffset(0.0),
	subtitleOffset(0.0),
	subtitleScaleAdjustment(0.0f),
	pixelAspectRatioOverrideNumerator(0),
	pixelAspectRatioOverrideDenominator(0),
	surroundAudioMode(0),
	encrypted(false),
	clientVersion(0.0)
{
}

TranscodingService::Response::Response(): segmentLength(0.0)
{
}

TranscodingService::~TranscodingService()
{
}

} } } // namespace Vornex::Tindral::Transcoding
