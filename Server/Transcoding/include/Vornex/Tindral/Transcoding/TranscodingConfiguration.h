#ifndef Vornex_Tindral_Transcoding_TranscodingConfiguration_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingConfiguration_INCLUDED

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingConfiguration
	/// Encoder values for the quality profiles named by resolution, from a
	/// table keyed by pixel count.
{
public:
	enum Field
	{
		X264_QUANTIZER = 0,
		X264_QUANTIZER_HQ = 1,
		X264_BITRATE = 2,         /// kbit/s
		X264_BITRATE_HQ = 3,      /// kbit/s
		VIDEOTOOLBOX_BITRATE = 4, /// kbit/s
		VIDEOTOOLBOX_BITRATE_HQ = 5,
		QUICKSYNC_QP = 6,
		QUICKSYNC_QP_HQ = 7
	};

	static int fieldForResolution(int width, int height, Field field);
		/// The row's value for a row of exactly that many pixels, else
		/// interpolated between the neighbouring rows; the first or last
		/// row's value outside the table.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingConfiguration_INCLUDED
