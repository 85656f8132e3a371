#ifndef QuillonTest_CutMatroska_INCLUDED
#define QuillonTest_CutMatroska_INCLUDED

// A Matroska file of H.264 and AC-3 cut some bytes into its first cluster:
// its tracks are known, no frame is whole, and the AC-3 parser never learns
// its format, so decodebin hands over the video pad without caps at its end.

#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace QuillonTest {

inline std::string matroskaCutIntoItsFirstCluster(const TempDir& dir, std::size_t into)
{
	const std::string whole = readFile(makeWithFfmpeg(dir.file("whole.mkv"),
		{"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-f", "lavfi", "-i",
			"sine=duration=2:sample_rate=48000", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "ac3"}));
	const std::size_t cluster = whole.find("\x1F\x43\xB6\x75");
	EXPECT_NE(std::string::npos, cluster);
	const std::string path = dir.file("cut-" + std::to_string(into) + ".mkv");
	writeFile(path, whole.substr(0, cluster == std::string::npos ? 0 : cluster + into));
	return path;
}

} // namespace QuillonTest

#endif
