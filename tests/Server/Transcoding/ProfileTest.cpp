// Profiles from the quality names clients send and from the file's streams.
#include "Vornex/Tindral/Transcoding/Profile.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;
using namespace Vornex::Tindral::Transcoding;

namespace {

// A zero size or rate, or a null interlace text, leaves that property unset, so a test can show
// what a profile does when the stream does not tell. A rate is stored as a fraction over 1 and is
// 30 unless given.
MediaInfo::Stream::Ptr stream(int width = 0, int height = 0, int framesPerSecond = 30, const char* interlace = nullptr)
{
	MediaInfo::Stream::Ptr result(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video"));
	if (width)
		result->setProperty(MediaInfo::PROP_WIDTH, width);
	if (height)
		result->setProperty(MediaInfo::PROP_HEIGHT, height);
	if (framesPerSecond)
		result->setProperty(MediaInfo::PROP_FRAMERATE, Vornex::Tindral::Model::Fraction(framesPerSecond, 1));
	if (interlace)
		result->setProperty(MediaInfo::PROP_INTERLACE, interlace);
	return result;
}

// As with stream(), null or 0 leaves the property out instead of storing a zero, so the profile
// has to fall back on its own default.
MediaInfo::Stream::Ptr audioStream(const char* mimeType, int mpegVersion, int averageBitrate)
{
	MediaInfo::Stream::Ptr result(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio"));
	if (mimeType)
		result->setProperty(MediaInfo::PROP_MIME_TYPE, mimeType);
	if (mpegVersion)
		result->setProperty(MediaInfo::PROP_MPEG_VERSION, mpegVersion);
	if (averageBitrate)
		result->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, averageBitrate);
	return result;
}

// Takes the captured lines of the profile log and keeps the texts of the warnings. The tests call
// it once per case and count on lines taken before not coming back, so that a case sees its own
// warnings alone.
std::vector<std::string> profileWarnings()
{
	std::vector<std::string> texts;
	for (const QuillonTest::LoggedLine& line : QuillonTest::LogCapture::instance().take("transcoding.profile"))
	{
		if (line.priority == static_cast<int>(Vornex::Tindral::Logging::Message::PRIO_WARNING))
			texts.push_back(line.text);
	}
	return texts;
}

// Codec texts are read from caps texts, which needs GStreamer.
class ProfileTest: public QuillonTest::GStreamerTest
{
};

} // namespace

TEST_F(ProfileTest, VideoQualityNames)
{
	// Drops what was logged before this test, which would otherwise count as a warning of the
	// first case.
	QuillonTest::LogCapture::instance().take();
	// The codec: High profile, at the level of the profile's largest
	// picture at the source's rate (an unknown rate counts as 60).
	const struct
	{
		// Names match by exact case: "Variable-720p" falls back to the default with a warning. A
		// positive number is taken as kbit/s, so "1500" gives 1500000; zero, negative numbers and
		// the empty name fall back too.
		const char* name;
		int width;
		int height;
		// Negative values are codes for variable quality, positive ones are bits per second.
		int target;
		// For a variable quality this is an estimate from the source's size. 720x576 has 414720
		// pixels, which lies (414720 - 243200) / 524800 = 0.327 of the way along its line: 1000000
		// + 0.327 * 9000000, cut to 3941463.
		int bitrate;
		bool warns;
		// The last two hex digits are the H.264 level times ten: 1e is 3.0, 1f is 3.1, 28 is 4.0.
		const char* codec;
		int rate;
		// 720x576 is 45 x 36 = 1620 macroblocks. At 25 pictures a second that makes 40500, the
		// most level 3.0 takes; the 50 of a deinterlaced source make 81000 and need level 3.1.
		const char* interlace;
	} cases[] = {
		{"variable-low", 0, 0, -1, 245000, false, "avc1.64001e", 30, nullptr},
		{"variable-high-hd", 1280, 720, -4, 1700000, false, "avc1.64001f", 30, nullptr},
		{"variable-high-hd", 640, 360, -4, 660000, false, "avc1.64001f", 25, nullptr},
		{"variable-low", 0, 0, -1, 245000, false, "avc1.640015", 25, nullptr},
		{"variable-high-hd", 1280, 720, -4, 1700000, false, "avc1.640020", 50, nullptr},
		{"variable-high-hd", 1280, 720, -4, 1700000, false, "avc1.640020", 0, nullptr},
		{"variable-1080p-hq", 1920, 1080, -8, 10000000, false, "avc1.640028", 24, nullptr},
		{"variable-1080p", 1920, 1080, -7, 10000000, false, "avc1.64002a", 60, nullptr},
		{"variable-576p", 720, 576, -5, 1000000 + int((414720.0 - 243200) / 524800 * 9000000), false, "avc1.64001e", 25,
			"progressive"},
		// Deinterlaced with both fields: twice the rate.
		{"variable-576p", 720, 576, -5, 1000000 + int((414720.0 - 243200) / 524800 * 9000000), false, "avc1.64001f", 25,
			"interleaved"},
		{"variable-med", 960, 540, -2, 400000 + int((518400.0 - 243200) / 524800 * 230000), false, "avc1.64001e", 30,
			nullptr},
		{"Variable-720p", 1280, 720, 1024000, 1024000, true, "avc1.64001f", 30, nullptr},
		{"1500", 0, 0, 1500000, 1500000, false, "avc1.64001f", 30, nullptr},
		{"32", 1280, 720, 32000, 32000, false, "avc1.640015", 30, nullptr}, // 2 pictures a second of 384x288
		{"0", 0, 0, 1024000, 1024000, true, "avc1.64001f", 30, nullptr},
		{"-3", 0, 0, 1024000, 1024000, true, "avc1.64001f", 30, nullptr},
		{"", 0, 0, 1024000, 1024000, true, "avc1.64001f", 30, nullptr},
	};
	for (const auto& c : cases)
	{
		AutoPtr<VideoTranscodingProfile> profile = VideoTranscodingProfile::forNameAndStream(c.name,
			stream(c.width, c.height, c.rate, c.interlace));
		EXPECT_EQ(c.target, profile->targetBitrate) << c.name;
		EXPECT_EQ(c.bitrate, profile->reportAverageBitrate()) << c.name;
		EXPECT_EQ(c.bitrate, profile->effectiveBitrate()) << c.name;
		EXPECT_EQ(c.bitrate, profile->peakBitrate()) << c.name;
		// -1 stands for no override, so effectiveBitrate() above comes from the name and the
		// stream.
		EXPECT_EQ(-1, profile->bitrateOverride);
		EXPECT_EQ(c.codec, profile->codec()) << c.name << " " << c.rate;
		EXPECT_FALSE(profile->passthrough());
		// Taken whether or not the case warns, so that nothing is left over for the next one.
		const std::vector<std::string> warnings = profileWarnings();
		if (c.warns)
			EXPECT_EQ(std::vector<std::string>{"Unknown video profile '" + std::string(c.name) + "', using default (1024kbit/s)"},
				warnings);
		else
			EXPECT_TRUE(warnings.empty()) << c.name;
	}
	// A code outside the table has no estimate.
	EXPECT_EQ(0, VideoTranscodingProfile::guessAverageBitrateForVariableBitrate(-9, stream(1920, 1080)));
	// The stream is required even when the name is a known one.
	EXPECT_THROW(VideoTranscodingProfile::forNameAndStream("variable-low", MediaInfo::Stream::Ptr()),
		Poco::NullPointerException);
}

TEST_F(ProfileTest, AudioQualityNames)
{
	QuillonTest::LogCapture::instance().take();
	const struct
	{
		const char* name;
		const char* codec;
		int bitrate;
		bool warns;
		// Rounded up to whole bits. For 128000: 130560 with the 2%, plus 74 * 8 / 3 = 197.3 for
		// the tag, plus 2625 for ADTS, gives 133383. AC-3 has no ADTS part: 652800 + 197.3 gives
		// 652998.
		int peak;
	} cases[] = {
		// 2% for a frame more than the segment, an ID3 tag of 74 bytes every 3 s,
		// and for AAC the ADTS headers of 48 kHz audio (2625 b/s).
		{"ac-3", "ac-3", 640000, false, 652998},
		{"AC-3", "mp4a.40.2", 128000, true, 133383},
		{"96", "mp4a.40.2", 96000, false, 100743},
		{"-96", "mp4a.40.2", 128000, true, 133383},
		{"aac", "mp4a.40.2", 128000, true, 133383},
		{"0", "mp4a.40.2", 128000, true, 133383}};
	for (const auto& c : cases)
	{
		AutoPtr<AudioTranscodingProfile> profile = AudioTranscodingProfile::forName(c.name);
		EXPECT_EQ(c.codec, profile->codec()) << c.name;
		EXPECT_EQ(c.bitrate, profile->effectiveBitrate()) << c.name;
		EXPECT_EQ(c.peak, profile->peakBitrate()) << c.name;
		EXPECT_FALSE(profile->passthrough());
		const std::vector<std::string> warnings = profileWarnings();
		if (c.warns)
			EXPECT_EQ(std::vector<std::string>{"Unknown audio profile '" + std::string(c.name) + "', using default (128kbit/s)"},
				warnings);
		else
			EXPECT_TRUE(warnings.empty()) << c.name;
	}
}

// Covers the profiles that copy a stream, the key picture profiles and the subtitles. None of
// these is chosen by a quality name; the codec and bitrate come from the source's properties, or
// from defaults where those are unset.
TEST_F(ProfileTest, PassthroughAndFixedProfiles)
{
	const struct
	{
		const char* mimeType;
		int mpegVersion;
		// 0 leaves the average unknown, and the profile then counts on 128000.
		int averageBitrate;
		const char* codec;
		int bitrate;
		const char* caps;
		// The 10% and the 2% are added, not multiplied: 256000 * 1.12 = 286720, and with 197.3 for
		// the tag and 2625 for ADTS that is 289543. The MP3 and AC-3 rows go without the ADTS
		// part.
		int peak;
	} audio[] = {{"audio/mpeg", 1, 0, "mp4a.40.34", 128000, nullptr, 143558},
		{"audio/mpeg", 4, 256000, "mp4a.40.2", 256000, nullptr, 289543},
		{"audio/mpeg", 4, 64000, "mp4a.40.5", 64000, "audio/mpeg, mpegversion=(int)4, codec_data=(buffer)2b92", 74503},
		{"audio/mpeg", 0, 0, "mp4a.40.2", 128000, nullptr, 146183},
		{"audio/x-ac3", 0, 448000, "ac-3", 448000, nullptr, 501958},
		{"audio/x-flac", 0, 0, "", 128000, nullptr, 165091}, // into MPEG-TS
		{nullptr, 0, 0, "", 128000, nullptr, 165091}};
	for (const auto& c : audio)
	{
		MediaInfo::Stream::Ptr source = audioStream(c.mimeType, c.mpegVersion, c.averageBitrate);
		if (c.caps)
			source->setProperty(MediaInfo::PROP_CAPS, c.caps);
		AutoPtr<AudioPassthroughProfile> profile = AudioPassthroughProfile::forStream(source);
		EXPECT_EQ(c.codec, profile->codec());
		EXPECT_EQ(c.bitrate, profile->effectiveBitrate());
		// 10% more for a source's own variation.
		EXPECT_EQ(c.peak, profile->peakBitrate()) << c.codec;
		EXPECT_TRUE(profile->passthrough());
	}

	MediaInfo::Stream::Ptr video = stream(1920, 1080);
	EXPECT_EQ(204800, VideoPassthroughProfile::forStream(video)->reportAverageBitrate());
	// A stored average of 0 counts as unknown, just like a missing one.
	video->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 0);
	EXPECT_EQ(204800, VideoPassthroughProfile::forStream(video)->reportAverageBitrate());
	// The property may hold a fraction; the profile reports whole bits per second.
	video->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 3000000.4);
	AutoPtr<VideoPassthroughProfile> passthrough = VideoPassthroughProfile::forStream(video);
	EXPECT_EQ(3000000, passthrough->reportAverageBitrate());
	// The peak of copied video is twice its average.
	EXPECT_EQ(6000000, passthrough->peakBitrate());
	EXPECT_EQ("avc1.4d001f", passthrough->codec()); // nothing tells
	EXPECT_TRUE(passthrough->passthrough());
	// The stream's own profile and level, from its avcC.
	video->setProperty(MediaInfo::PROP_CAPS, "video/x-h264, stream-format=(string)avc, codec_data=(buffer)01640028ffe1");
	EXPECT_EQ("avc1.640028", VideoPassthroughProfile::forStream(video)->codec());
	EXPECT_EQ("avc1.640028", VideoIFramePassthroughProfile::forStream(video)->codec());
	// A key picture of up to 3/4 s of the 3 Mb/s average every 3 s.
	EXPECT_EQ(1000000, VideoIFramePassthroughProfile::forStream(video)->peakBitrate());
	// 20 Mb/s for 3/4 s is 15 Mbit, spread over 3 s 5 Mb/s. For the 3 Mb/s above the same sum
	// gives 750000, which is raised to 1000000.
	video->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 20000000);
	EXPECT_EQ(5000000, VideoIFramePassthroughProfile::forStream(video)->peakBitrate());

	// Encoded key pictures: High (intra), at the level of their size.
	EXPECT_EQ("avc1.64101f", VideoIFrameProfile::forStream(stream())->codec());
	EXPECT_EQ(31, VideoIFrameProfile::forStream(stream(1920, 1080))->level);
	// 256 x 11 macroblocks are 2816, within the 3600 of level 3.1, but a level also bounds the
	// width: 169 macroblocks at 3.1, 202 at 3.2 and 256 at 4.0.
	EXPECT_EQ(40, VideoIFrameProfile::forStream(stream(4096, 170))->level); // 256 macroblocks wide
	AutoPtr<Profile> iframe(new VideoIFrameProfile);
	AutoPtr<Profile> iframePassthrough(new VideoIFramePassthroughProfile);
	EXPECT_EQ("avc1.64101f", iframe->codec());
	EXPECT_EQ(1000000, iframe->effectiveBitrate());
	EXPECT_EQ(1000000, iframe->peakBitrate());
	EXPECT_FALSE(iframe->passthrough());
	EXPECT_EQ("avc1.4d001f", iframePassthrough->codec());
	EXPECT_TRUE(iframePassthrough->passthrough());
	// An override changes what is encoded, not the average that is reported.
	iframe->bitrateOverride = 300000;
	EXPECT_EQ(300000, iframe->effectiveBitrate());
	EXPECT_EQ(1000000, iframe->reportAverageBitrate());

	// One class serves both uses; the factory function decides the codec text.
	EXPECT_EQ("vtt", SubtitlePassthroughProfile::forLiveTranscoding()->codec());
	EXPECT_EQ("utf8", SubtitlePassthroughProfile::forOfflineTranscoding()->codec());
	EXPECT_EQ(0, SubtitlePassthroughProfile::forLiveTranscoding()->effectiveBitrate());
	EXPECT_TRUE(SubtitlePassthroughProfile::forOfflineTranscoding()->passthrough());
}
