#ifndef Vornex_Tindral_Model_PlaybackAdjustments_INCLUDED
#define Vornex_Tindral_Model_PlaybackAdjustments_INCLUDED

#include <Poco/Exception.h>

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Model {

namespace PlaybackAdjustments {

// A sound track moved by more than a minute, or subtitles by more than ten,
// is a mistake: refused. Subtitles drawn ten times their size fill the
// picture already.
const double MAX_AUDIO_OFFSET = 60.0;
const double MAX_SUBTITLE_OFFSET = 600.0;
const double MAX_SUBTITLE_SCALE = 10.0;
// A pixel aspect ratio override is a ratio of 16-bit terms (as H.264 stores
// it) between 1:10 and 10:1; a term of 0 or less means none.
const int MAX_ASPECT_TERM = 65535;
const int MAX_ASPECT_RATIO = 10;

inline double number(const Json::Value& params, const char* name)
	/// The member as a double; a value that is no finite number is refused.
{
	const double value = params[name].asDouble();
	if (!std::isfinite(value))
		throw Poco::InvalidArgumentException(std::string("\"") + name + "\" is not a finite number");
	return value;
}

inline double offset(const Json::Value& params, const char* name, double limit)
	/// Seconds within ±limit, else refused.
{
	const double value = number(params, name);
	if (std::fabs(value) > limit)
	{
		throw Poco::InvalidArgumentException(std::string("\"") + name + "\" must lie between -" +
			std::to_string(static_cast<int>(limit)) + " and " + std::to_string(static_cast<int>(limit)) + " seconds");
	}
	return value;
}

} // namespace PlaybackAdjustments

template <class Request>
void readPlaybackAdjustments(const Json::Value& params, Request& request)
	/// The viewer's adjustments that a playback and a conversion request
	/// both carry: audio gain and offset, subtitle offset, scale and colour,
	/// and the pixel aspect ratio override. Missing members read as zero
	/// (empty). Offsets beyond their bound, values that are no finite
	/// number and an absurd aspect ratio are refused
	/// (Poco::InvalidArgumentException); the scale is brought into its
	/// range.
{
	using namespace PlaybackAdjustments;
	request.audioGain = number(params, "audioGain");
	request.audioOffset = offset(params, "audioOffset", MAX_AUDIO_OFFSET);
	request.subtitleOffset = offset(params, "subtitleOffset", MAX_SUBTITLE_OFFSET);
	request.subtitleScaleAdjustment = static_cast<float>(
		std::min(std::max(number(params, "subtitleScaleAdjustment"), 0.0), MAX_SUBTITLE_SCALE));
	request.subtitleColor = params["subtitleColor"].asString();
	const int numerator = params["pixelAspectRatioOverrideNumerator"].asInt();
	const int denominator = params["pixelAspectRatioOverrideDenominator"].asInt();
	if (numerator > 0 && denominator > 0 && (numerator > MAX_ASPECT_TERM || denominator > MAX_ASPECT_TERM ||
		numerator > static_cast<long long>(MAX_ASPECT_RATIO) * denominator ||
		denominator > static_cast<long long>(MAX_ASPECT_RATIO) * numerator))
	{
		throw Poco::InvalidArgumentException("The pixel aspect ratio override must lie between 1:10 and 10:1, "
			"with terms up to 65535");
	}
	request.pixelAspectRatioOverrideNumerator = numerator;
	request.pixelAspectRatioOverrideDenominator = denominator;
}

} } } // namespace Vornex::Tindral::Model

#endif
