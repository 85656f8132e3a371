#ifndef Vornex_Tindral_Model_PlaybackAdjustments_INCLUDED
#define Vornex_Tindral_Model_PlaybackAdjustments_INCLUDED

#include <json/value.h>

namespace Vornex {
namespace Tindral {
namespace Model {

template <class Request>
void readPlaybackAdjustments(const Json::Value& params, Request& request)
	/// The viewer's adjustments that a playback and a conversion request
	/// both carry: audio gain and offset, subtitle offset, scale and colour,
	/// and the pixel aspect ratio override. Missing members read as zero
	/// (empty).
{
	request.audioGain = params["audioGain"].asDouble();
	request.audioOffset = params["audioOffset"].asDouble();
	request.subtitleOffset = params["subtitleOffset"].asDouble();
	request.subtitleScaleAdjustment = params["subtitleScaleAdjustment"].asFloat();
	request.subtitleColor = params["subtitleColor"].asString();
	request.pixelAspectRatioOverrideNumerator = params["pixelAspectRatioOverrideNumerator"].asInt();
	request.pixelAspectRatioOverrideDenominator = params["pixelAspectRatioOverrideDenominator"].asInt();
}

} } } // namespace Vornex::Tindral::Model

#endif
