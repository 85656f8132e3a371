#ifndef Vornex_Tindral_Transcoding_Profile_INCLUDED
#define Vornex_Tindral_Transcoding_Profile_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class Profile: public Vornex::Foundation::RefCountedObject
	/// What a branch produces: the HLS codec text, the bitrate to announce
	/// and whether the stream passes through unchanged. The class tells the
	/// pipeline which kind of branch stage to build.
{
public:
	VXF_LOGGING_CATEGORY("transcoding.profile")

public:
	Profile();

	virtual Vornex::Foundation::String codec() const = 0;
	virtual bool passthrough() const = 0;
	virtual int reportAverageBitrate() const = 0;

	int effectiveBitrate() const;
		/// bitrateOverride when set, else reportAverageBitrate().

	virtual int peakBitrate() const;
		/// What the rendition's segments reach at most, container included:
		/// the bits per second a playlist's BANDWIDTH counts for it. The
		/// effective bitrate here; more where a container or encoder adds to
		/// the bitrate asked for.

	int bitrateOverride;
		/// -1 when not set.

protected:
	~Profile() override;
};

class SimpleProfile: public Profile
	/// A profile with fixed codec, bitrate and pass-through flag.
{
public:
	SimpleProfile(const Vornex::Foundation::String& codec, int bitrate, bool passthrough);

	Vornex::Foundation::String codec() const override;
	bool passthrough() const override;
	int reportAverageBitrate() const override;

protected:
	~SimpleProfile() override;

private:
	Vornex::Foundation::String _codec;
	int _bitrate;
	bool _passthrough;
};

class VideoTranscodingProfile: public SimpleProfile
	/// H.264 encoding. targetBitrate is a constant target in bits per
	/// second when positive, or a variable-quality code from -1 to -8. The
	/// effective bitrate is the peak the encoder keeps to; the codec names
	/// High profile at the level the encoder is told to write.
{
public:
	VideoTranscodingProfile(int targetBitrate, int bitrate, double framesPerSecond = 30);
		/// framesPerSecond: the source's, for the level.

	static Vornex::Foundation::AutoPtr<VideoTranscodingProfile> forNameAndStream(
		const Vornex::Foundation::String& name, const Model::MediaInfo::Stream::Ptr& stream);
		/// A variable-quality name ("variable-720p"), or kbit/s as text;
		/// anything else gives 1024 kbit/s with a warning.

	static int guessAverageBitrateForVariableBitrate(int code, const Model::MediaInfo::Stream::Ptr& stream);
		/// Estimated bits per second of a variable-quality code for the
		/// stream's picture size.

	static Vornex::Foundation::String sourceBitrateName(const Model::MediaInfo::Stream::Ptr& stream);
		/// The name (kbit/s) of an encoding at the stream's own bitrate, in
		/// place of a pass-through that would not show it upright.

	static double encodedFrameRate(const Model::MediaInfo::Stream& stream);
		/// The pictures per second a stream gives the encoder at most: its
		/// own rate, twice that where deinterlacing keeps both fields, 60
		/// when unknown.

	const int targetBitrate;
	const int level;
		/// H.264 level_idc for the profile's largest picture at the rate.
};

class VideoPassthroughProfile: public SimpleProfile
	/// The codec names the stream's own profile and level.
{
public:
	explicit VideoPassthroughProfile(int bitrate, const Vornex::Foundation::String& codec = "avc1.4d001f");

	int peakBitrate() const override;
		/// Twice the average: how far a source's segments stray above it is
		/// not known without reading all of it.

	static Vornex::Foundation::AutoPtr<VideoPassthroughProfile> forStream(const Model::MediaInfo::Stream::Ptr& stream);

	static bool keepsUpright(const Model::MediaInfo::Stream::Ptr& stream);
		/// False for a stream whose pictures are turned for display: passed
		/// through they would be shown sideways, since neither MPEG-TS nor our
		/// MP4 muxer carries the turn.
	static bool fitsMp4(const Model::MediaInfo::Stream::Ptr& stream);
		/// True for H.264 and MPEG-4 Part 2 (also under its DivX 4/5, XviD and
		/// 3ivx names), what a conversion writes into its MP4 file as it is:
		/// any other video would go in labelled as MPEG-4 that nothing decodes.
};

class VideoIFrameProfile: public SimpleProfile
	/// Key pictures encoded anew, one a segment: High profile (intra only)
	/// at level, the peak that its encoder keeps each picture within.
{
public:
	explicit VideoIFrameProfile(int level = 31);

	static Vornex::Foundation::AutoPtr<VideoIFrameProfile> forStream(const Model::MediaInfo::Stream::Ptr& stream);
		/// The level for the stream's picture size (31 when unknown).

	const int level;
};

class VideoIFramePassthroughProfile: public SimpleProfile
	/// The stream's own key pictures; the codec names its profile and level.
{
public:
	explicit VideoIFramePassthroughProfile(const Vornex::Foundation::String& codec = "avc1.4d001f",
		int sourceBitrate = 0);

	int peakBitrate() const override;
		/// A key picture of up to three quarters of a second of the source's
		/// average, one a segment; at least the bitrate.

	const int sourceBitrate; ///< the stream's average, 0 when unknown

	static Vornex::Foundation::AutoPtr<VideoIFramePassthroughProfile> forStream(
		const Model::MediaInfo::Stream::Ptr& stream);
};

class AudioTranscodingProfile: public SimpleProfile
	/// The encoder aims at the effective bitrate; the peak adds what the
	/// segments carry besides.
{
public:
	AudioTranscodingProfile(const Vornex::Foundation::String& codec, int bitrate);

	int peakBitrate() const override;

	static Vornex::Foundation::AutoPtr<AudioTranscodingProfile> forName(const Vornex::Foundation::String& name);
		/// "ac-3", or kbit/s of AAC as text; anything else gives 128 kbit/s
		/// with a warning.
};

class AudioPassthroughProfile: public SimpleProfile
{
public:
	AudioPassthroughProfile(const Vornex::Foundation::String& codec, int bitrate);

	int peakBitrate() const override;
		/// As for encoded audio, with room for a source whose rate varies.

	static Vornex::Foundation::AutoPtr<AudioPassthroughProfile> forStream(const Model::MediaInfo::Stream::Ptr& stream);
		/// The codec follows the stream's media type; the empty text for
		/// types a playlist cannot name.
};

class SubtitlePassthroughProfile: public SimpleProfile
{
public:
	explicit SubtitlePassthroughProfile(const Vornex::Foundation::String& codec);

	static Vornex::Foundation::AutoPtr<SubtitlePassthroughProfile> forLiveTranscoding();
		/// WebVTT for live playlists.
	static Vornex::Foundation::AutoPtr<SubtitlePassthroughProfile> forOfflineTranscoding();
		/// UTF-8 text for MP4 files.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Profile_INCLUDED
