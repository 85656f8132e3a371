#ifndef ModelTest_AudioTestSupport_INCLUDED
#define ModelTest_AudioTestSupport_INCLUDED

// Music files made by ffmpeg for the audio analysis tests: a few seconds of
// pink noise (so that the encoders spend their nominal bit rates) with the
// same tags everywhere, and a small JPEG cover.

#include "QuillonTest/Command.h"

#include <Poco/Types.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace AudioTest {

const char* const TITLE = "Song Title";
const char* const ARTIST = "Zo\xC3\xAB Artist"; // UTF-8 in every tag format
const char* const ALBUM = "The Album";
const char* const ALBUM_ARTIST = "Album Artist";
const char* const GENRE = "Rock";
const char* const COMMENT = "Nice one";

inline std::vector<std::string> tagArguments()
{
	return {"-metadata", std::string("title=") + TITLE, "-metadata", std::string("artist=") + ARTIST,
		"-metadata", std::string("album=") + ALBUM, "-metadata", std::string("album_artist=") + ALBUM_ARTIST,
		"-metadata", std::string("genre=") + GENRE, "-metadata", "date=2009", "-metadata", "track=7/10",
		"-metadata", "disc=1/2", "-metadata", std::string("comment=") + COMMENT};
}

inline ::testing::AssertionResult ffmpeg(const std::vector<std::string>& arguments)
{
	std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
	all.insert(all.end(), arguments.begin(), arguments.end());
	const QuillonTest::CommandResult result = QuillonTest::runCommand("/usr/bin/ffmpeg", all);
	if (result.exitCode != 0)
		return ::testing::AssertionFailure() << "ffmpeg failed: " << result.err;
	return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult makeCover(const std::string& path)
{
	return ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", path});
}

inline ::testing::AssertionResult makeMusic(const std::string& path, const std::vector<std::string>& codec,
	const std::string& cover = std::string(), double seconds = 3)
	/// Stereo noise at 44.1 kHz with the common tags, encoded with the codec
	/// arguments; with a cover, the picture goes along as attached picture.
{
	std::vector<std::string> arguments = {"-f", "lavfi", "-i",
		"anoisesrc=d=" + std::to_string(seconds) + ":c=pink:r=44100:a=0.3:seed=7"};
	if (!cover.empty())
	{
		arguments.insert(arguments.end(), {"-i", cover, "-map", "0:a", "-map", "1:v", "-c:v", "copy"});
	}
	arguments.insert(arguments.end(), {"-ac", "2"});
	arguments.insert(arguments.end(), codec.begin(), codec.end());
	const std::vector<std::string> tags = tagArguments();
	arguments.insert(arguments.end(), tags.begin(), tags.end());
	arguments.push_back(path);
	return ffmpeg(arguments);
}

inline std::string fileBytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ffmpeg's ALAC encoder puts its worst-case rate into the decoder cookie's
// average-bitrate field, which is what a reader reports; real files carry the
// true average. Write that in, so the figure can be judged.
inline ::testing::AssertionResult setAlacAverageBitrate(const std::string& path, Poco::UInt32 bitrate)
{
	std::string bytes = fileBytes(path);
	const std::size_t stsd = bytes.find("stsd");
	const std::size_t entry = stsd == std::string::npos ? stsd : bytes.find("alac", stsd);
	const std::size_t cookie = entry == std::string::npos ? entry : bytes.find("alac", entry + 4);
	// box type, version and flags, frame length, six bytes, max run, max frame bytes
	const std::size_t field = cookie + 4 + 4 + 4 + 6 + 2 + 4;
	if (cookie == std::string::npos || field + 4 > bytes.size())
		return ::testing::AssertionFailure() << "no ALAC cookie in " << path;
	for (int i = 0; i < 4; ++i)
		bytes[field + i] = static_cast<char>((bitrate >> (24 - 8 * i)) & 0xFF);
	std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
	return ::testing::AssertionSuccess();
}

} // namespace AudioTest

#endif
