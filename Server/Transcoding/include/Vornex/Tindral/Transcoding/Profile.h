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
	/// second when positive, or a variable-quality code from -1 to -8.
{
public:
	VideoTranscodingProfile(int targetBitrate, int bitrate);

	static Vornex::Foundation::AutoPtr<VideoTranscodingProfile> forNameAndStream(
		const Vornex::Foundation::String& name, const Model::MediaInfo::Stream::Ptr& stream);
		/// A variable-quality name ("variable-720p"), or kbit/s as text;
		/// anything else gives 1024 kbit/s with a warning.

	static int guessAverageBitrateForVariableBitrate(int code, const Model::MediaInfo::Stream::Ptr& stream);
		/// Estimated bits per second of a variable-quality code for the
		/// stream's picture size.

	const int targetBitrate;
};

class VideoPassthroughProfile: public SimpleProfile
{
public:
	explicit VideoPassthroughProfile(int bitrate);

	static Vornex::Foundation::AutoPtr<VideoPassthroughProfile> forStream(const Model::MediaInfo::Stream::Ptr& stream);
};

class VideoIFrameProfile: public SimpleProfile
{
public:
	VideoIFrameProfile();
};

class VideoIFramePassthroughProfile: public SimpleProfile
{
public:
	VideoIFramePassthroughProfile();
};

class AudioTranscodingProfile: public SimpleProfile
{
public:
	AudioTranscodingProfile(const Vornex::Foundation::String& codec, int bitrate);

	static Vornex::Foundation::AutoPtr<AudioTranscodingProfile> forName(const Vornex::Foundation::String& name);
		/// "ac-3", or kbit/s of AAC as text; anything else gives 128 kbit/s
		/// with a warning.
};

class AudioPassthroughProfile: public SimpleProfile
{
public:
	AudioPassthroughProfile(const Vornex::Foundation::String& codec, int bitrate);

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
