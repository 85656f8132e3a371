/*
 * Makes media files for tests by running ffmpeg or gst-launch-1.0 as child programs. Both makers
 * return the path they were given, and throw std::runtime_error with the program's own output when
 * its exit status is not 0.
 */
#include "QuillonTest/Gst/MediaMaker.h"

#include "QuillonTest/Command.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace QuillonTest {

std::string MediaMaker::make(const std::string& path, const MediaSpec& spec)
{
	std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
	std::ostringstream seconds;
	seconds << spec.seconds;
	if (!spec.videoCodec.empty())
	{
		std::ostringstream source;
		source << "testsrc=size=" << spec.width << "x" << spec.height << ":rate=" << spec.frameRate
			<< ":duration=" << seconds.str();
		args.insert(args.end(), {"-f", "lavfi", "-i", source.str()});
	}
	if (!spec.audioCodec.empty())
		args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + seconds.str()});
	// Both inputs must be listed before the codec options, because ffmpeg applies an option to the
	// next file named after it.
	if (!spec.videoCodec.empty())
		args.insert(args.end(), {"-c:v", spec.videoCodec, "-pix_fmt", "yuv420p"});
	if (!spec.audioCodec.empty())
		args.insert(args.end(), {"-c:a", spec.audioCodec});
	args.insert(args.end(), spec.extraArguments.begin(), spec.extraArguments.end());
	// The turn is written while copying, as it reaches the display matrix.
	const std::string made = spec.rotation ? path + ".unturned" + path.substr(path.rfind('.')) : path;
	// With a rotation, "a.mp4" is first made as "a.mp4.unturned.mp4": the repeated extension lets
	// ffmpeg choose the same container. The path therefore needs a dot.
	args.push_back(made);
	CommandResult result = runCommand("ffmpeg", args);
	if (result.exitCode == 0 && spec.rotation)
	{
		result = runCommand("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y", "-i", made, "-map", "0", "-c", "copy",
			"-metadata:s:v:0", "rotate=" + std::to_string(spec.rotation), path});
		// The unturned file goes whether or not the copy succeeded.
		std::remove(made.c_str());
	}
	if (result.exitCode != 0)
		throw std::runtime_error("ffmpeg could not make " + path + ": " + result.err);
	return path;
}

std::string MediaMaker::makeWithGstLaunch(const std::string& path, const std::string& pipelineToSink)
{
	std::vector<std::string> args = {"-q"};
	// Words are split at white space only and quotes have no meaning, so no property value may
	// hold a blank.
	std::istringstream words(pipelineToSink);
	for (std::string word; words >> word;)
		args.push_back(word);
	args.insert(args.end(), {"!", "filesink", "location=" + path});
	const CommandResult result = runCommand("gst-launch-1.0", args);
	if (result.exitCode != 0)
		throw std::runtime_error("gst-launch-1.0 could not make " + path + ": " + result.err + result.out);
	return path;
}

bool MediaMaker::available()
{
	return runCommand("ffmpeg", {"-version"}).exitCode == 0;
}

} // namespace QuillonTest
