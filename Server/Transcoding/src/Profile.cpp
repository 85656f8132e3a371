/*
 * Describes the outputs a media stream can be turned into: a codec string, an average and a peak
 * bitrate, and whether the source is passed through or encoded anew. The static factories read the
 * properties of a stream or a profile name and fill in defaults where these say nothing. Average
 * rates go through effectiveBitrate(), so an override also moves the peaks derived from it. Rates
 * are in bit/s unless a name says otherwise.
 */
#include "Vornex/Tindral/Transcoding/Profile.h"

#include "Vornex/Tindral/Transcoding/AudioMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/HlsCodecs.h"
#include "Vornex/Tindral/Transcoding/VideoSettings.h"

#include <Poco/Exception.h>

#include <algorithm>
#include <cmath>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Model::MediaInfo;

namespace {

// Ties a profile name to a negative code. The code travels in place of a target bitrate, and being
// negative it cannot be mistaken for a real rate.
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
// The order runs from code -8 to -1, the reverse of the names above: variable-low (-1) is index 7
// and spans 245 to 450, variable-high-hd (-4) is index 4 and spans 660 to 1700.
const double HIGH_END[] = {10000, 10000, 10000, 10000, 1700, 970, 630, 450};

// Turns a null stream into an exception before a property is read.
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

int transcodingLevel(int targetBitrate, int bitrate, double framesPerSecond)
{
	// The largest picture at the rate and the peak as VBV bound: no output
	// of the profile needs more, so the level holds for any source size.
	int width = 0;
	int height = 0;
	VideoSettings::maximumSize(targetBitrate, false, width, height);
	// A forced rate other than 0 replaces the source's, so the level has to be worked out from it.
	const int forced = VideoSettings::forcedFrameRate(targetBitrate);
	const double rate = forced ? forced : framesPerSecond;
	// Rounded up so that the bound is never below the real rate: 1500001 bit/s gives 1501. Without
	// a known bitrate 20000 is assumed.
	const int peakKbit = bitrate > 0 ? (bitrate + 999) / 1000 : 20000;
	return HlsCodecs::h264Level(width, height, rate, peakKbit, peakKbit * VideoSettings::BUFFER_MILLISECONDS / 1000,
		VideoSettings::REFERENCE_FRAMES);
}

// Beyond the coded frames an audio segment carries an ID3 timestamp, up to
// a frame more than its length, and for AAC a 7-byte ADTS header on every
// 1024 samples (at up to 48 kHz); audio that no playlist codec names goes
// into MPEG-TS.
const double AUDIO_FRAME_SLACK = 0.02;
// One tag per segment, spread over the segment's seconds.
const double ID3_BITS_PER_SECOND = AudioMuxerSegment::TAG_SIZE * 8 / VideoSettings::SEGMENT_SECONDS;
// Comes to 2625 bit/s: 56 bits for each of 46.875 frames per second.
const double ADTS_BITS_PER_SECOND = 7 * 8 * 48000 / 1024.0;
const double TS_AUDIO_FACTOR = 1.15;
// How far a source's own rate may stray above its average.
const double SOURCE_AUDIO_VARIATION = 0.1;
// The share of a second of the average that one key picture may take.
const double PASSTHROUGH_KEY_PICTURE_SECONDS = 0.75;

// AAC at 128000 without variation gives 130560 for the frames plus 2625 for the headers, and the
// ID3 share on top. With a variation of 0.1 the frames alone take 143360.
int audioPeak(const String& codec, int bitrate, double variation)
{
	double peak = bitrate * (1 + AUDIO_FRAME_SLACK + variation) + ID3_BITS_PER_SECOND;
	// An empty codec stands for audio that goes into MPEG-TS; the factor covers the ID3 share as
	// well.
	if (codec.empty())
		peak *= TS_AUDIO_FACTOR;
	else if (codec.find("mp4a.") == 0 && codec != "mp4a.40.34")
		peak += ADTS_BITS_PER_SECOND;
	return static_cast<int>(std::ceil(peak));
}

} // namespace

Profile::Profile(): bitrateOverride(-1)
{
}

Profile::~Profile()
{
}

// Only -1 means that there is no override; 0 is a valid one and is returned as such.
int Profile::effectiveBitrate() const
{
	return bitrateOverride != -1 ? bitrateOverride : reportAverageBitrate();
}

// The default for profiles without a peak of their own: peak and average are the same.
int Profile::peakBitrate() const
{
	return effectiveBitrate();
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

// The level is computed twice because the base class, which needs it for the codec string, is
// initialised before the members. Both calls must get the same arguments, or the string would
// promise another level than the one in the field.
VideoTranscodingProfile::VideoTranscodingProfile(int targetBitrate, int bitrate, double framesPerSecond):
	SimpleProfile(HlsCodecs::avc1(HlsCodecs::H264_HIGH, 0, transcodingLevel(targetBitrate, bitrate, framesPerSecond)),
		bitrate, false),
	targetBitrate(targetBitrate),
	level(transcodingLevel(targetBitrate, bitrate, framesPerSecond))
{
}

// Names the source's own rate as a numeric profile in kbit/s: 2500000 gives "2500". At least 1,
// since forNameAndStream() takes "0" for an unknown name.
String VideoTranscodingProfile::sourceBitrateName(const MediaInfo::Stream::Ptr& stream)
{
	return String::number(std::max(VideoPassthroughProfile::forStream(stream)->effectiveBitrate() / 1000, 1));
}

// The rate to expect from the encoder: the source's, or twice that for small interlaced pictures.
// An interlaced 720x576 stream at 25 gives 50, the same rate at 1920x1080 stays 25.
double VideoTranscodingProfile::encodedFrameRate(const MediaInfo::Stream& stream)
{
	const Model::Value& value = stream.property(MediaInfo::PROP_FRAMERATE);
	const Model::Fraction& fraction = value.fractionValue();
	// Without a usable fraction 60 is assumed; the sign tests also rule out a division by zero.
	if (value.type() != Model::Value::TYPE_FRACTION || fraction.numerator <= 0 || fraction.denominator <= 0)
		return 60;
	const double rate = static_cast<double>(fraction.numerator) / static_cast<double>(fraction.denominator);
	const String& interlace = stream.property(MediaInfo::PROP_INTERLACE).stringValue();
	const double area = stream.property(MediaInfo::PROP_WIDTH).numberValue() *
		stream.property(MediaInfo::PROP_HEIGHT).numberValue();
	// 414720 is 720 times 576. An empty interlace property counts as progressive.
	return !interlace.empty() && interlace != "progressive" && area <= 414720 ? rate * 2 : rate;
}

// Tries the variable names first, then reads the name as kbit/s. The variable ones need a stream
// and throw without it; a number works with a null stream too, at an assumed 60 frames per second.
AutoPtr<VideoTranscodingProfile> VideoTranscodingProfile::forNameAndStream(const String& name,
	const MediaInfo::Stream::Ptr& stream)
{
	for (const VariableQuality& quality : VARIABLE_QUALITIES)
	{
		if (name == quality.name)
		{
			// The code goes in as target, the estimate as average bitrate; with a numeric name
			// both are the same rate.
			return AutoPtr<VideoTranscodingProfile>(new VideoTranscodingProfile(quality.code,
				guessAverageBitrateForVariableBitrate(quality.code, stream), encodedFrameRate(checked(stream))));
		}
	}
	const double rate = stream ? encodedFrameRate(*stream) : 60;
	const int kbits = positiveNumber(name);
	if (kbits == 0)
	{
		VXF_LOG_WARN_STATIC("Unknown video profile '%s', using default (1024kbit/s)", name.c_str());
		return AutoPtr<VideoTranscodingProfile>(new VideoTranscodingProfile(1024000, 1024000, rate));
	}
	return AutoPtr<VideoTranscodingProfile>(new VideoTranscodingProfile(kbits * 1000, kbits * 1000, rate));
}

// Interpolates between the two ends of the table by picture area. For variable-med (-2), 505600
// pixels lie halfway, so 400 and 630 give 515000 bit/s. A code outside -8 to -1 gives 0.
int VideoTranscodingProfile::guessAverageBitrateForVariableBitrate(int code, const MediaInfo::Stream::Ptr& stream)
{
	const MediaInfo::Stream& info = checked(stream);
	const double width = info.property(MediaInfo::PROP_WIDTH).numberValue();
	const double height = info.property(MediaInfo::PROP_HEIGHT).numberValue();
	// The lower bound keeps the factor from going negative, so small or unknown sizes get the low
	// end.
	const double pixels = std::max(width * height, 243200.0);
	double low = 0;
	double high = 0;
	if (code >= -8 && code <= -1)
	{
		low = LOW_END[code + 8];
		high = HIGH_END[code + 8];
	}
	// The ramp reaches 1 at exactly 768000 pixels (243200 + 524800), so the estimate does not jump
	// there.
	const double factor = pixels > 768000 ? 1.0 : (pixels - 243200) / 524800;
	return static_cast<int>(((high - low) * factor + low) * 1000);
}

VideoPassthroughProfile::VideoPassthroughProfile(int bitrate, const String& codec): SimpleProfile(codec, bitrate, true)
{
}

// Full turns count as upright, so 0, 360 and -360 all pass.
bool VideoPassthroughProfile::keepsUpright(const MediaInfo::Stream::Ptr& stream)
{
	return checked(stream).property(MediaInfo::PROP_ROTATION).intValue() % 360 == 0;
}

// Decides by MIME type; MPEG video also has to be version 4 and DivX version 4 or later.
bool VideoPassthroughProfile::fitsMp4(const MediaInfo::Stream::Ptr& stream)
{
	const MediaInfo::Stream& info = checked(stream);
	const String& type = info.property(MediaInfo::PROP_MIME_TYPE).stringValue();
	return type == "video/x-h264" || type == "video/x-xvid" || type == "video/x-3ivx"
		|| (type == "video/mpeg" && info.property(MediaInfo::PROP_MPEG_VERSION).intValue() == 4)
		|| (type == "video/x-divx" && info.property(MediaInfo::PROP_DIVX_VERSION).intValue() >= 4);
}

int VideoPassthroughProfile::peakBitrate() const
{
	// Doubled as a double, because an int would overflow from 1073741824 on; the result is capped
	// at the largest int.
	return static_cast<int>(std::min(2.0 * effectiveBitrate(), 2147483647.0));
}

AutoPtr<VideoPassthroughProfile> VideoPassthroughProfile::forStream(const MediaInfo::Stream::Ptr& stream)
{
	const MediaInfo::Stream& info = checked(stream);
	const int bitrate = info.property(MediaInfo::PROP_AVERAGE_BITRATE).intValue();
	// An unknown average is taken as 204800, and the codec string falls back to the given one if
	// the caps yield none.
	return AutoPtr<VideoPassthroughProfile>(new VideoPassthroughProfile(bitrate > 0 ? bitrate : 204800,
		HlsCodecs::avc1FromCaps(info.property(MediaInfo::PROP_CAPS).stringValue(), "avc1.4d001f")));
}

// The average is a fixed 1000000 whatever the picture size; only the level depends on the source.
VideoIFrameProfile::VideoIFrameProfile(int level):
	SimpleProfile(HlsCodecs::avc1(HlsCodecs::H264_HIGH, VideoSettings::IFRAME_CONSTRAINT_FLAGS, level), 1000000, false),
	level(level)
{
}

AutoPtr<VideoIFrameProfile> VideoIFrameProfile::forStream(const MediaInfo::Stream::Ptr& stream)
{
	const MediaInfo::Stream& info = checked(stream);
	const int width = info.property(MediaInfo::PROP_WIDTH).intValue();
	const int height = info.property(MediaInfo::PROP_HEIGHT).intValue();
	// Without a size there is nothing to scale, so the constructor's default level applies.
	if (width <= 0 || height <= 0)
		return AutoPtr<VideoIFrameProfile>(new VideoIFrameProfile);
	int pictureWidth = 0;
	int pictureHeight = 0;
	VideoSettings::iFrameSize(width, height, pictureWidth, pictureHeight);
	// The level follows from the scaled picture, not the source's, and does not go below 31.
	return AutoPtr<VideoIFrameProfile>(new VideoIFrameProfile(std::max(31, VideoSettings::iFrameLevel(pictureWidth,
		pictureHeight))));
}

VideoIFramePassthroughProfile::VideoIFramePassthroughProfile(const String& codec, int sourceBitrate):
	SimpleProfile(codec, 1000000, true),
	sourceBitrate(sourceBitrate)
{
}

// Assumes one key picture per segment that takes 0.75 s worth of the source's average. At 8000000
// that is 6000000 bits, spread over the segment's seconds. The result is never below the average.
int VideoIFramePassthroughProfile::peakBitrate() const
{
	const double picture = sourceBitrate * PASSTHROUGH_KEY_PICTURE_SECONDS / VideoSettings::SEGMENT_SECONDS;
	return std::max(effectiveBitrate(), static_cast<int>(std::ceil(picture)));
}

AutoPtr<VideoIFramePassthroughProfile> VideoIFramePassthroughProfile::forStream(const MediaInfo::Stream::Ptr& stream)
{
	const MediaInfo::Stream& info = checked(stream);
	// A negative source rate becomes 0, and the peak is then simply the average.
	return AutoPtr<VideoIFramePassthroughProfile>(new VideoIFramePassthroughProfile(HlsCodecs::avc1FromCaps(
		info.property(MediaInfo::PROP_CAPS).stringValue(), "avc1.4d001f"),
		std::max(info.property(MediaInfo::PROP_AVERAGE_BITRATE).intValue(), 0)));
}

AudioTranscodingProfile::AudioTranscodingProfile(const String& codec, int bitrate): SimpleProfile(codec, bitrate, false)
{
}

int AudioTranscodingProfile::peakBitrate() const
{
	return audioPeak(codec(), effectiveBitrate(), 0);
}

// "ac-3" has a fixed rate; other names are read as kbit/s for AAC, so "192" gives 192000.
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

int AudioPassthroughProfile::peakBitrate() const
{
	// The source's encoder is not under control here, so its rate gets a margin that our own audio
	// does without.
	return audioPeak(codec(), effectiveBitrate(), SOURCE_AUDIO_VARIATION);
}

AutoPtr<AudioPassthroughProfile> AudioPassthroughProfile::forStream(const MediaInfo::Stream::Ptr& stream)
{
	const MediaInfo::Stream& info = checked(stream);
	const String& mimeType = info.property(MediaInfo::PROP_MIME_TYPE).stringValue();
	// Stays empty for types not listed below, which audioPeak() reads as audio for MPEG-TS.
	String codec;
	if (mimeType == "audio/x-ac3")
		codec = "ac-3";
	else if (mimeType == "audio/mpeg" && info.property(MediaInfo::PROP_MPEG_VERSION).intValue() == 1)
		codec = "mp4a.40.34";
	else if (mimeType == "audio/mpeg")
		codec = HlsCodecs::mp4aFromCaps(info.property(MediaInfo::PROP_CAPS).stringValue(), "mp4a.40.2");
	const int bitrate = info.property(MediaInfo::PROP_AVERAGE_BITRATE).intValue();
	return AutoPtr<AudioPassthroughProfile>(new AudioPassthroughProfile(codec, bitrate != 0 ? bitrate : 128000));
}

// The bitrate is 0: subtitles add nothing to a sum of stream rates.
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
