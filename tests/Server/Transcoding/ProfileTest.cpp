// Profiles from the quality names clients send and from the file's streams.
#include "Vornex/Tindral/Transcoding/Profile.h"

#include "QuillonTest/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::MediaInfo;
using namespace Vornex::Tindral::Transcoding;

namespace {

MediaInfo::Stream::Ptr stream(int width = 0, int height = 0)
{
	MediaInfo::Stream::Ptr result(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video"));
	if (width)
		result->setProperty(MediaInfo::PROP_WIDTH, width);
	if (height)
		result->setProperty(MediaInfo::PROP_HEIGHT, height);
	return result;
}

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

} // namespace

TEST(ProfileTest, VideoQualityNames)
{
	QuillonTest::LogCapture::instance().take();
	const struct
	{
		const char* name;
		int width;
		int height;
		int target;
		int bitrate;
		bool warns;
	} cases[] = {
		{"variable-low", 0, 0, -1, 245000, false},
		{"variable-high-hd", 1280, 720, -4, 1700000, false},
		{"variable-high-hd", 640, 360, -4, 660000, false},
		{"variable-1080p-hq", 1920, 1080, -8, 10000000, false},
		{"variable-med", 960, 540, -2, 400000 + int((518400.0 - 243200) / 524800 * 230000), false},
		{"Variable-720p", 1280, 720, 1024000, 1024000, true},
		{"1500", 0, 0, 1500000, 1500000, false},
		{"0", 0, 0, 1024000, 1024000, true},
		{"-3", 0, 0, 1024000, 1024000, true},
		{"", 0, 0, 1024000, 1024000, true},
	};
	for (const auto& c : cases)
	{
		AutoPtr<VideoTranscodingProfile> profile = VideoTranscodingProfile::forNameAndStream(c.name, stream(c.width, c.height));
		EXPECT_EQ(c.target, profile->targetBitrate) << c.name;
		EXPECT_EQ(c.bitrate, profile->reportAverageBitrate()) << c.name;
		EXPECT_EQ(c.bitrate, profile->effectiveBitrate()) << c.name;
		EXPECT_EQ(-1, profile->bitrateOverride);
		EXPECT_EQ("avc1.42001f", profile->codec());
		EXPECT_FALSE(profile->passthrough());
		const std::vector<std::string> warnings = profileWarnings();
		if (c.warns)
			EXPECT_EQ(std::vector<std::string>{"Unknown video profile '" + std::string(c.name) + "', using default (1024kbit/s)"},
				warnings);
		else
			EXPECT_TRUE(warnings.empty()) << c.name;
	}
	// A code outside the table has no estimate.
	EXPECT_EQ(0, VideoTranscodingProfile::guessAverageBitrateForVariableBitrate(-9, stream(1920, 1080)));
	EXPECT_THROW(VideoTranscodingProfile::forNameAndStream("variable-low", MediaInfo::Stream::Ptr()),
		Poco::NullPointerException);
}

TEST(ProfileTest, AudioQualityNames)
{
	QuillonTest::LogCapture::instance().take();
	const struct
	{
		const char* name;
		const char* codec;
		int bitrate;
		bool warns;
	} cases[] = {{"ac-3", "ac-3", 640000, false}, {"AC-3", "mp4a.40.2", 128000, true}, {"96", "mp4a.40.2", 96000, false},
		{"-96", "mp4a.40.2", 128000, true}, {"aac", "mp4a.40.2", 128000, true}, {"0", "mp4a.40.2", 128000, true}};
	for (const auto& c : cases)
	{
		AutoPtr<AudioTranscodingProfile> profile = AudioTranscodingProfile::forName(c.name);
		EXPECT_EQ(c.codec, profile->codec()) << c.name;
		EXPECT_EQ(c.bitrate, profile->effectiveBitrate()) << c.name;
		EXPECT_FALSE(profile->passthrough());
		const std::vector<std::string> warnings = profileWarnings();
		if (c.warns)
			EXPECT_EQ(std::vector<std::string>{"Unknown audio profile '" + std::string(c.name) + "', using default (128kbit/s)"},
				warnings);
		else
			EXPECT_TRUE(warnings.empty()) << c.name;
	}
}

TEST(ProfileTest, PassthroughAndFixedProfiles)
{
	const struct
	{
		const char* mimeType;
		int mpegVersion;
		int averageBitrate;
		const char* codec;
		int bitrate;
	} audio[] = {{"audio/mpeg", 1, 0, "mp4a.40.34", 128000}, {"audio/mpeg", 4, 256000, "mp4a.40.2", 256000},
		{"audio/mpeg", 0, 0, "mp4a.40.2", 128000}, {"audio/x-ac3", 0, 448000, "ac-3", 448000},
		{"audio/x-flac", 0, 0, "", 128000}, {nullptr, 0, 0, "", 128000}};
	for (const auto& c : audio)
	{
		AutoPtr<AudioPassthroughProfile> profile = AudioPassthroughProfile::forStream(audioStream(c.mimeType, c.mpegVersion,
			c.averageBitrate));
		EXPECT_EQ(c.codec, profile->codec());
		EXPECT_EQ(c.bitrate, profile->effectiveBitrate());
		EXPECT_TRUE(profile->passthrough());
	}

	MediaInfo::Stream::Ptr video = stream(1920, 1080);
	EXPECT_EQ(204800, VideoPassthroughProfile::forStream(video)->reportAverageBitrate());
	video->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 0);
	EXPECT_EQ(204800, VideoPassthroughProfile::forStream(video)->reportAverageBitrate());
	video->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 3000000.4);
	AutoPtr<VideoPassthroughProfile> passthrough = VideoPassthroughProfile::forStream(video);
	EXPECT_EQ(3000000, passthrough->reportAverageBitrate());
	EXPECT_EQ("avc1.4d001f", passthrough->codec());
	EXPECT_TRUE(passthrough->passthrough());

	AutoPtr<Profile> iframe(new VideoIFrameProfile);
	AutoPtr<Profile> iframePassthrough(new VideoIFramePassthroughProfile);
	EXPECT_EQ("avc1.4d001f", iframe->codec());
	EXPECT_EQ(1000000, iframe->effectiveBitrate());
	EXPECT_FALSE(iframe->passthrough());
	EXPECT_EQ("avc1.4d001f", iframePassthrough->codec());
	EXPECT_TRUE(iframePassthrough->passthrough());
	iframe->bitrateOverride = 300000;
	EXPECT_EQ(300000, iframe->effectiveBitrate());
	EXPECT_EQ(1000000, iframe->reportAverageBitrate());

	EXPECT_EQ("vtt", SubtitlePassthroughProfile::forLiveTranscoding()->codec());
	EXPECT_EQ("utf8", SubtitlePassthroughProfile::forOfflineTranscoding()->codec());
	EXPECT_EQ(0, SubtitlePassthroughProfile::forLiveTranscoding()->effectiveBitrate());
	EXPECT_TRUE(SubtitlePassthroughProfile::forOfflineTranscoding()->passthrough());
}
