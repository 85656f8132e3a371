// ffprobe reads a video through "/itemDirectStream" with a mapped id over
// plain HTTP, seeking with range requests as players do.

#include "ItemServingTestSupport.h"

#include "QuillonTest/Command.h"

namespace NetworkTest {
namespace {

// Fills the output even when the command fails, so that a failed check can print it.
int run(const std::string& command, const std::vector<std::string>& arguments, std::string& output)
{
	QuillonTest::CommandResult result = QuillonTest::runCommand(command, arguments);
	output = result.out;
	return result.exitCode;
}

class DirectStreamPeerTest: public ItemServingFixture
{
};

TEST_F(DirectStreamPeerTest, FfprobeReadsAVideoThroughAMappedId)
{
	const std::string video = files.path() + "/clip.mp4";
	std::string ignored;
	// Makes a two-second clip of 160x120 pixels; the checks at the end look for these same values.
	ASSERT_EQ(0, run("/usr/bin/ffmpeg", {"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
		"testsrc=duration=2:size=160x120:rate=10", "-pix_fmt", "yuv420p", "-c:v", "mpeg4", "-y", video}, ignored));

	Json::Value params;
	params["itemId"] = TestFileLoader::idFor(video).serialize();
	const std::string mappedId = call("mapItem", params)["result"].asString();
	// The length of a UUID text, 32 hex digits and 4 hyphens. Stops here if the mapping failed,
	// before a player is started on a useless URL.
	ASSERT_EQ(36u, mappedId.size());

	std::string output;
	const std::string url = "http://127.0.0.1:" + std::to_string(servers.plainPort()) + "/itemDirectStream?mappedId=" + mappedId;
	// The -rw_timeout value is in microseconds, so ffprobe gives up after 10 seconds without data.
	ASSERT_EQ(0, run("/usr/bin/ffprobe", {"-v", "error", "-rw_timeout", "10000000", "-show_entries",
		"stream=codec_name,width,height:format=duration", "-of", "default=noprint_wrappers=1", url}, output)) << output;
	EXPECT_NE(std::string::npos, output.find("codec_name=mpeg4")) << output;
	EXPECT_NE(std::string::npos, output.find("width=160")) << output;
	EXPECT_NE(std::string::npos, output.find("height=120")) << output;
	// Matches only the start of the number, since ffprobe prints more decimals.
	EXPECT_NE(std::string::npos, output.find("duration=2.0")) << output;
}

} // namespace
} // namespace NetworkTest
