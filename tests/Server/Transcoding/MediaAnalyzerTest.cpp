// The analyzer's file duration and bit rate, without a pipeline.

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/TempDir.h"

#include "Vornex/Tindral/Transcoding/GstMediaAnalyzer.h"

#include <gtest/gtest.h>

using namespace Vornex::Tindral;
using Model::MediaInfo;
using Model::Value;
using Transcoding::GstMediaAnalyzer;

namespace {

class TestAnalyzer: public GstMediaAnalyzer
{
public:
	explicit TestAnalyzer(const std::string& path): GstMediaAnalyzer(path, false, true)
	{
	}
	~TestAnalyzer() override {}
};

class MediaAnalyzerTest: public QuillonTest::GStreamerTest
{
};

} // namespace

TEST_F(MediaAnalyzerTest, DurationGivesTheFileBitrateOnlyWhenItCanBeComputed)
{
	QuillonTest::TempDir dir("analyzer-duration");
	QuillonTest::writeFile(dir.file("a.bin"), std::string(1000, 'x'));
	struct Case
	{
		std::string path;
		GstClockTime duration;
		double seconds;
		int bitrate; /// -1: none
	};
	const Case cases[] = {
		{dir.file("a.bin"), 2 * GST_SECOND, 2.0, 4000},
		// No division by zero, no bit rate for a file that vanished.
		{dir.file("a.bin"), 0, 0.0, -1},
		{dir.file("gone.bin"), 2 * GST_SECOND, 2.0, -1},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.path + " " + std::to_string(c.duration));
		TestAnalyzer analyzer(c.path);
		analyzer.durationAvailable(c.duration);
		const MediaInfo& info = *analyzer.getMediaInfo();
		EXPECT_DOUBLE_EQ(c.seconds, info.property(MediaInfo::PROP_DURATION).numberValue());
		if (c.bitrate < 0)
		{
			EXPECT_FALSE(info.hasProperty(MediaInfo::PROP_BITRATE));
			EXPECT_FALSE(info.hasProperty(MediaInfo::PROP_AVERAGE_BITRATE));
		}
		else
		{
			EXPECT_EQ(c.bitrate, info.property(MediaInfo::PROP_BITRATE).intValue());
			EXPECT_EQ(c.bitrate, info.property(MediaInfo::PROP_AVERAGE_BITRATE).intValue());
		}
	}

	// A bit rate the file states itself is kept; the average is computed.
	TestAnalyzer stated(dir.file("a.bin"));
	stated.getMediaInfo()->setProperty(MediaInfo::PROP_BITRATE, Value(5));
	stated.durationAvailable(GST_SECOND);
	EXPECT_EQ(5, stated.getMediaInfo()->property(MediaInfo::PROP_BITRATE).intValue());
	EXPECT_EQ(8000, stated.getMediaInfo()->property(MediaInfo::PROP_AVERAGE_BITRATE).intValue());
}
