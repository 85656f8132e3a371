#include "Vornex/Tindral/Transcoding/SessionOptions.h"

#include <cmath>
#include <limits>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

std::int64_t SessionOptions::nanoseconds(double seconds)
{
	// The values come from clients: converting a non-number or an
	// out-of-range double to an integer is undefined, so clamp first.
	const double value = seconds * 1e9;
	if (std::isnan(value))
		return 0;
	// 2^63 as a double; every double below it converts exactly.
	const double limit = 9223372036854775808.0;
	if (value >= limit)
		return std::numeric_limits<std::int64_t>::max();
	if (value < -limit)
		return std::numeric_limits<std::int64_t>::min();
	return static_cast<std::int64_t>(value);
}

TranscodingOptions SessionOptions::fromRequest(const TranscodingService::InitRequest& request, const Model::MediaInfo& mediaInfo)
{
	TranscodingOptions options;
	const double initialTime = mediaInfo.initialTime();
	options.streamTimeOffset = initialTime > 0.1 ? -nanoseconds(initialTime - 0.1) : 0;
	options.audioOffset = nanoseconds(request.audioOffset);
	options.audioGain = request.audioGain;
	options.subtitleOffset = nanoseconds(request.subtitleOffset);
	options.pixelAspectRatioOverrideNumerator = request.pixelAspectRatioOverrideNumerator;
	options.pixelAspectRatioOverrideDenominator = request.pixelAspectRatioOverrideDenominator;
	options.subtitleScaleAdjustment = request.subtitleScaleAdjustment;
	options.subtitleColor = request.subtitleColor;
	options.deinterlaceMode = request.deinterlacing >= 0 && request.deinterlacing <= 3 ? request.deinterlacing : 0;
	return options;
}

} } } // namespace Vornex::Tindral::Transcoding
