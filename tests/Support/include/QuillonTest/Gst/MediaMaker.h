#ifndef QuillonTest_Gst_MediaMaker_INCLUDED
#define QuillonTest_Gst_MediaMaker_INCLUDED

#include <string>
#include <vector>

namespace QuillonTest {

struct MediaSpec
	/// A small test file: ffmpeg's test sources, a few seconds long.
{
	double seconds = 2.0;
	int width = 320;
	int height = 240;
	int frameRate = 25;
	std::string videoCodec = "libx264"; /// "" for no video
	std::string audioCodec = "aac";     /// "" for no audio
	std::vector<std::string> extraArguments; /// before the output path
	int rotation = 0; /// a turn for display (90, 180, 270), as a phone records it in MP4/MOV
};

class MediaMaker
	/// Makes media files at test time with ffmpeg or gst-launch-1.0; no
	/// media file of unknown origin is needed.
	///
	///     std::string file = MediaMaker::make(dir.file("a.mkv"));   // H.264 + AAC, 2 s
{
public:
	static std::string make(const std::string& path, const MediaSpec& spec = MediaSpec());
		/// The file at path (the container follows its extension); throws
		/// std::runtime_error with ffmpeg's output when it fails.

	static std::string makeWithGstLaunch(const std::string& path, const std::string& pipelineToSink);
		/// gst-launch-1.0 with the text followed by "! filesink location=path".

	static bool available();
		/// Whether ffmpeg can be run.
};

} // namespace QuillonTest

#endif
