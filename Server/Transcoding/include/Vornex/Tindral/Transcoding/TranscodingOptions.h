#ifndef Vornex_Tindral_Transcoding_TranscodingOptions_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingOptions_INCLUDED

#include "Vornex/Foundation/String.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

struct TranscodingOptions
	/// The options of one transcode, copied into the transcoder and handed
	/// to every branch. Times are nanoseconds.
{
	std::int64_t streamTimeOffset = 0;
		/// Becomes the decoder's stream time offset: -(initial time - 0.1 s)
		/// for media that starts later than 0.1 s, else 0.
	std::int64_t audioOffset = 0;
	double audioGain = 0.0;
		/// Above 0 the audio gets louder (volume 1 + 5 × gain).
	std::int64_t subtitleOffset = 0;
	std::int32_t pixelAspectRatioOverrideNumerator = 0;
	std::int32_t pixelAspectRatioOverrideDenominator = 0;
		/// An override applies only when both are positive.
	float subtitleScaleAdjustment = 1.0f;
	Vornex::Foundation::String subtitleColor;
		/// Empty, "#" and hex digits, or a colour name.
	std::int32_t deinterlaceMode = 0;
		/// 0 none, 1 deinterlace, 2 forced with top field first, 3 inverse telecine.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingOptions_INCLUDED
