#ifndef QuillonTest_CodecPeerSupport_INCLUDED
#define QuillonTest_CodecPeerSupport_INCLUDED

// What the codec peer tests share: ffprobe fields and ffmpeg's decode of a
// file into raw samples or frames.

#include "QuillonTest/Command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace CodecPeer {

inline std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream,
	const std::string& entries)
	/// key=value of the first stream selected (ffprobe -select_streams).
{
	const QuillonTest::CommandResult r = QuillonTest::runCommand("ffprobe", {"-v", "error", "-select_streams", stream,
		"-show_entries", entries, "-of", "default=nw=1", file});
	EXPECT_EQ(0, r.exitCode) << r.err;
	std::map<std::string, std::string> values;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);)
	{
		const size_t eq = line.find('=');
		if (eq != std::string::npos && !values.count(line.substr(0, eq)))
			values[line.substr(0, eq)] = line.substr(eq + 1);
	}
	return values;
}

inline std::vector<float> ffmpegDecodeAudio(const std::string& file)
	/// Interleaved float samples of the first audio stream, as ffmpeg decodes them.
{
	const QuillonTest::CommandResult r = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-nostdin", "-i", file,
		"-map", "0:a:0", "-f", "f32le", "-"});
	EXPECT_EQ(0, r.exitCode) << r.err;
	std::vector<float> samples(r.out.size() / sizeof(float));
	std::memcpy(samples.data(), r.out.data(), samples.size() * sizeof(float));
	return samples;
}

inline double toneEnergy(const std::vector<float>& samples, int channels, int channel, double frequency, int rate)
	/// Goertzel power of one frequency in one channel.
{
	const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequency / rate);
	double s1 = 0, s2 = 0;
	for (size_t i = channel; i < samples.size(); i += channels)
	{
		const double s0 = samples[i] + coefficient * s1 - s2;
		s2 = s1;
		s1 = s0;
	}
	return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

} // namespace CodecPeer

#endif
