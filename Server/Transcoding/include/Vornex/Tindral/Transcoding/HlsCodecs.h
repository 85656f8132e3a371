#ifndef Vornex_Tindral_Transcoding_HlsCodecs_INCLUDED
#define Vornex_Tindral_Transcoding_HlsCodecs_INCLUDED

#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class HlsCodecs
	/// The codec texts of a master playlist's CODECS attribute (RFC 6381)
	/// and the H.264 levels they name: what the encoder is told to write
	/// and what a stream passed through already carries.
	///
	///     int level = HlsCodecs::h264Level(1280, 720, 30, 1700, 1700, 4);  // 31
	///     String codec = HlsCodecs::avc1(HlsCodecs::H264_HIGH, 0, level);   // "avc1.64001f"
{
public:
	enum
	{
		H264_BASELINE = 66,
		H264_MAIN = 77,
		H264_HIGH = 100
	};

	static int h264Level(int width, int height, double framesPerSecond, int maxBitrateKbit, int bufferKbit,
		int referenceFrames);
		/// The lowest High-profile level_idc (10 to 52; 1b is never chosen)
		/// whose limits hold a stream of that picture size, rate, VBV and
		/// decoded-picture buffer; 52 when none does.

	static Vornex::Foundation::String levelText(int levelIdc);
		/// "3.1" for 31, as the encoder's option text takes it.

	static Vornex::Foundation::String avc1(int profileIdc, int constraintFlags, int levelIdc);
		/// "avc1." and the three bytes in lower-case hexadecimal.

	static Vornex::Foundation::String avc1FromCaps(const Vornex::Foundation::String& capsText,
		const Vornex::Foundation::String& fallback);
		/// The codec text of an H.264 stream from its caps text: the bytes
		/// of "codec_data" (avcC) when present, else its "profile" and
		/// "level" fields; fallback when neither can be read.

	static Vornex::Foundation::String mp4aFromCaps(const Vornex::Foundation::String& capsText,
		const Vornex::Foundation::String& fallback);
		/// "mp4a.40." and the AAC object type of the caps' "profile" field
		/// (2 for LC, 5 for HE, 29 for HE v2); fallback for other fields.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_HlsCodecs_INCLUDED
