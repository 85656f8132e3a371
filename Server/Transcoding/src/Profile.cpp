#include "Vornex/Tindral/Transcoding/Profile.h"

#include <Poco/Exception.h>

#include <algorithm>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Model::MediaInfo;

namespace {

struct VariableQuality
{
	const char* name;
	int code;
};

const VariableQuality VARIABLE_QUALITIES[] = {
	{"variable-low", -1}, {"variable-med", -2}, {"variable-high-sd", -3}, {"variable-high-hd", -4},
	{"variable-576p", -5}, {"variable-720p", -6}, {"variable-1080p", -7}, {"variable-1080p-hq", -8}};

// kbit/s at the two ends of the estimate, indexed by code + 8.
const double LOW_END[] = {1000, 1000, 1000, 1000, 660, 600, 400, 245};
const double HIGH_END[] = {10000, 10000, 10000, 10000, 1700, 970, 630, 450};

const MediaInfo::Stream& checked(const MediaInfo::Stream::Ptr& stream)
{
	if (!stream)
		throw Poco::NullPointerException("media stream");
	return *stream;
}

// A name that reads as a negative number selects nothing sensible, so it
// counts as no number at all.
int positiveNumber(const String& name)
{
	return std::max(name.toInt(0), 0);
}

} // namespace

Profile::Profile(): bitrateOverride(-1)
{
}

Profile::~Profile()
{
}

int Profile::effectiveBitrate() const
{
	return bitrateOverride != -1 ? bitrateOverride : reportAverageBitrate();
}

SimpleProfile::SimpleProfile(const String& codec, int bitrate, bool passthrough):
	_codec(codec),
	_bitrate(bitrate),
	_passthrough(passthrough)
{
}

SimpleProfile::~SimpleProfile()
{
}

String SimpleProfile::codec() const
{
	return _codec;
}

bool SimpleProfile::passthrough() const
{
	return _passthrough;
}

int SimpleProfile::reportAverageBitrate() const
{
	return _bitrate;
}

VideoTranscodingProfile::VideoTranscodingProfile(int targetBitrate, int bitrate):
	SimpleProfile("avc1.42001f", bitrate, false),
	targetBitrate(targetBitrate)
{
}

AutoPtr<VideoTranscodingProfile> VideoTranscodingProfile::forNameAndStream(const String& name,
	const MediaInfo::Stream::Ptr& stream)
{
	for (const VariableQuality& quality : VARIABLE_QUALITIES)
	{
		if (name == quality.name)
		{
			return AutoPtr<VideoTranscodingProfile>(new VideoTranscodingProfile(quality.code,
				guessAverageBitrateForVariableBitrate(quality.code, stream)));
		}
	}
	const int kbits = positiveNumber(name);
	if (kbits == 0)
	{
		VXF_LOG_WARN_STATIC("Unknown video profile '%s', using default (1024kbit/s)", name.c_str());
		return AutoPtr<VideoTranscodingProfile>(new VideoTranscodingProfile(1024000, 1024000));
	}
	return AutoPtr<VideoTranscodingProfile>(new VideoTranscodingProfile(kbits * 1000, kbits * 1000));
}

int VideoTranscodingProfile::guessAverageBitrateForVariableBitrate(int code, const MediaInfo::Stream::Ptr& stream)
{
	const MediaInfo::Stream& info = checked(stream);
	const double width = info.property(MediaInfo::PROP_WIDTH).numberValue();
	const double height = info.property(MediaInfo::PROP_HEIGHT).numberValue();
	const double pixels = std::max(width * height, 243200.0);
	double low = 0;
	double high = 0;
	if (code >= -8 && code <= -1)
	{
		low = LOW_END[code + 8];
		high = HIGH_END[code + 8];
	}
	const double factor = pixels > 768000 ? 1.0 : (pixels - 243200) / 524800;
	return static_cast<int>(((high - low) * factor + low) * 1000);
}

VideoPassthroughProfile::VideoPassthroughProfile(int bitrate): SimpleProfile("avc1.4d001f", bitrate, true)
{
}

AutoPtr<VideoPassthroughProfile> VideoPassthroughProfile::forStream(const MediaInfo::Stream::Ptr& stream)
{
	const int bitrate = checked(stream).property(MediaInfo::PROP_AVERAGE_BITRATE).intValue();
	return AutoPtr<VideoPassthroughProfile>(new VideoPassthroughProfile(bitrate > 0 ? bitrate : 204800));
}

VideoIFrameProfile::VideoIFrameProfile(): SimpleProfile("avc1.4d001f", 1000000, false)
{
}

VideoIFramePassthroughProfile::VideoIFramePassthroughProfile(): SimpleProfile("avc1.4d001f", 1000000, true)
{
}

AudioTranscodingProfile::AudioTranscodingProfile(const String& codec, int bitrate): SimpleProfile(codec, bitrate, false)
{
}

AutoPtr<AudioTranscodingProfile> AudioTranscodingProfile::forName(const String& name)
{
	if (name == "ac-3")
		return AutoPtr<AudioTranscodingProfile>(new AudioTranscodingProfile("ac-3", 640000));
	int kbits = positiveNumber(name);
	if (kbits == 0)
	{
		VXF_LOG_WARN_STATIC("Unknown audio profile '%s', using default (128kbit/s)", name.c_str());
		kbits = 128;
	}
	return AutoPtr<AudioTranscodingProfile>(new AudioTranscodingProfile("mp4a.40.2", kbits * 1000));
}

AudioPassthroughProfile::AudioPassthroughProfile(const String& codec, int bitrate): SimpleProfile(codec, bitrate, true)
{
}

AutoPtr<AudioPassthroughProfile> AudioPassthroughProfile::forStream(const MediaInfo::Stream::Ptr& stream)
{
	const MediaInfo::Stream& info = checked(stream);
	const String& mimeType = info.property(MediaInfo::PROP_MIME_TYPE).stringValue();
	String codec;
	if (mimeType == "audio/x-ac3")
		codec = "ac-3";
	else if (mimeType == "audio/mpeg")
		codec = info.property(MediaInfo::PROP_MPEG_VERSION).intValue() == 1 ? "mp4a.40.34" : "mp4a.40.2";
	const int bitrate = info.property(MediaInfo::PROP_AVERAGE_BITRATE).intValue();
	return AutoPtr<AudioPassthroughProfile>(new AudioPassthroughProfile(codec, bitrate != 0 ? bitrate : 128000));
}

SubtitlePassthroughProfile::SubtitlePassthroughProfile(const String& codec): SimpleProfile(codec, 0, true)
{
}

AutoPtr<SubtitlePassthroughProfile> SubtitlePassthroughProfile::forLiveTranscoding()
{
	return AutoPtr<SubtitlePassthroughProfile>(new SubtitlePassthroughProfile("vtt"));
}

AutoPtr<SubtitlePassthroughProfile> SubtitlePassthroughProfile::forOfflineTranscoding()
{
	return AutoPtr<SubtitlePassthroughProfile>(new SubtitlePassthroughProfile("utf8"));
}

} } } // namespace Vornex::Tindral::Transcoding
