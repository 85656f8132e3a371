#ifndef Vornex_Tindral_Transcoding_VideoSettings_INCLUDED
#define Vornex_Tindral_Transcoding_VideoSettings_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Transcoding/Profile.h"

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class VideoSettings
	/// Output size, frame rate and H.264 encoder settings for one video
	/// branch, from the decoded source caps and the branch's profile.
	///
	///     VideoSettings settings(caps, profile, true, false, false);
	///     GstStructure* x264 = settings.newX264Settings();
	///     VideoSettings::applyToElement(encoder, x264);
	///     gst_structure_free(x264);
{
	VXF_LOGGING_CATEGORY("transcoding.profile")

public:
	VideoSettings(const GstCaps* sourceCaps, const Vornex::Foundation::AutoPtr<VideoTranscodingProfile>& profile,
		bool live, bool unsegmented, bool hardwareEncoder);
		/// Caps without a readable size leave the size 0 and ask for no
		/// scaling or rate change; caps without a frame rate (denominator
		/// left 0) ask for no rate change. Both are logged.

	int maxWidth() const;
	int maxHeight() const;
	int alignment() const;
		/// 4 for live streams, 16 for offline conversions.
	int scaledWidth() const;
	int scaledHeight() const;

	GstCaps* videoScaleCaps() const;
		/// Raw video caps with the output size, or null when the source
		/// needs no scaling. The caller unrefs them.
	GstCaps* videoRateCaps(int numerator, int denominator) const;
		/// Raw video caps with a lower frame rate for small bitrates, or
		/// null when the given rate stays. The caller unrefs them.

	int getBitrateForNominalBitrate(int bitsPerSecond) const;
		/// Encoder bitrate in kbit/s.
	int scaleQuantizer(int low, int high) const;
		/// high for small pictures, low at the profile's maximum size.

	double outputFrameRate() const;
		/// Pictures per second that reach the encoder: the forced rate, else
		/// the source's (twice that where deinterlacing keeps both fields),
		/// else 30.
	int maxRate() const;
		/// The x264 VBV maximum in kbit/s (the buffer holds one second of
		/// it): what keeps the profile's effective bitrate a peak that no
		/// segment exceeds, transport-stream overhead included.

	static void maximumSize(int targetBitrate, bool hardwareEncoder, int& width, int& height);
		/// The largest output picture of a profile.
	static int forcedFrameRate(int targetBitrate);
		/// Pictures per second forced for small bitrates, else 0.
	static int maxRateForPeak(int peakBitsPerSecond, double framesPerSecond);
		/// The VBV maximum (kbit/s) whose segments of SEGMENT_SECONDS or
		/// more, muxed into MPEG-TS, stay within peakBitsPerSecond.

	static void iFrameSize(int width, int height, int& pictureWidth, int& pictureHeight);
		/// The size of an I-frame playlist's encoded pictures: scaled down
		/// by the whole number of times it holds 360000 pixels, sides even.
	static int iFrameLevel(int pictureWidth, int pictureHeight);
		/// The level of those pictures, one a segment, within IFRAME_MAX_RATE.
	static GstStructure* newIFrameX264Settings(int level);
		/// The x264 set of the I-frame encoder: every picture a key
		/// picture, quality mode within IFRAME_MAX_RATE.

	static const int IFRAME_MAX_RATE;        /// kbit/s; its buffer holds one segment of it
	static const int IFRAME_CONSTRAINT_FLAGS; /// what x264 writes for intra-only High (constraint_set3)
	static const double SEGMENT_SECONDS; /// shortest segment a peak is measured over
	static const int BUFFER_MILLISECONDS; /// VBV buffer in milliseconds of the maximum rate
	static const int REFERENCE_FRAMES;   /// decoded pictures x264 keeps with these settings

	GstStructure* newX264Settings() const;
	GstStructure* newVideoToolboxSettings() const;
	GstStructure* newQuickSyncSettings() const;
		/// Structures named "settings" whose fields are encoder property
		/// names. The caller frees them.

	static bool applyToElement(GstElement* encoder, const GstStructure* settings);
		/// Sets each field as the element property of the same name,
		/// converting numbers to the property's type and texts by the
		/// property's own parser. False (logged) when a field has no
		/// property or cannot be converted; the other fields are still set.

	int sourceWidth;
	int sourceHeight;
	int frameRateNumerator;
	int frameRateDenominator;
	bool live;
	bool unsegmented;
	bool hardwareEncoder;
	Vornex::Foundation::AutoPtr<VideoTranscodingProfile> profile;

private:
	int targetBitrate() const;
	bool hasSize() const;

	bool bothFields; ///< deinterlacing doubles the source's rate
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_VideoSettings_INCLUDED
