// The VLC elements against ffmpeg: every media row decoded by its VLC
// element matches ffmpeg's decode (audio by sample count, video frame for
// frame by PSNR), also when pictures go out in the decoder's own memory and
// an element downstream writes into them, the AC-3 encoder keeps each
// channel's tone on its channel, the AAC encoder feeds mp4mux, and VLC
// leaves the process after the last element and the release delay.

#include "VLC/Library/Instance.h"
#include "VLC/Library/SharedLibraryManager.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using QuillonTest::PipelineRunner;
using QuillonTest::TempDir;
using QuillonTest::runCommand;

// Far below the 10 seconds that the last test waits, so the delay itself cannot use up that wait.
const unsigned TEST_RELEASE_DELAY_MS = 50;

// The helpers below use fatal assertions, which return only from the helper itself. After a failed
// ffmpeg or run call the test body goes on, so its later checks must cope with an output that is
// missing or short.
class VLCElements: public QuillonTest::GStreamerTest
{
protected:
	static void SetUpTestSuite()
	{
		// Short, so that a test can watch VLC leave the process.
		VLC::Instance::setReleaseDelay(TEST_RELEASE_DELAY_MS);
		// The static function here hides the one of the base class, so the base setup runs only
		// through this explicit call.
		QuillonTest::GStreamerTest::SetUpTestSuite();
	}

	static void ffmpeg(const std::vector<std::string>& arguments)
	{
		// With -y ffmpeg overwrites an existing output without asking. The AC-3 test depends on
		// it, since both of its rounds write the same file names.
		std::vector<std::string> all = {"-hide_banner", "-loglevel", "error", "-y"};
		all.insert(all.end(), arguments.begin(), arguments.end());
		const QuillonTest::CommandResult result = runCommand("ffmpeg", all);
		ASSERT_EQ(0, result.exitCode) << result.err;
	}

	static void run(const std::string& launch)
	{
		const QuillonTest::PipelineResult result = PipelineRunner::run(launch, 60000);
		ASSERT_TRUE(result.eos) << launch << ": " << result.errorText;
	}

	// A plain member, so each test gets its own directory and file names may repeat between tests.
	TempDir dir{"vlcpeer"};
};

std::string readAll(const std::string& path)
{
	return QuillonTest::readFile(path);
}

// Both decoders read the same encoded file, and only lengths are compared, not sample values. Each
// source is 2 seconds at 48000 Hz, about 96000 samples per channel before codec padding.
TEST_F(VLCElements, AudioRowsMatchFFmpegInSampleCount)
{
	struct Row
	{
		const char* file;
		std::vector<std::string> encode; // ffmpeg arguments before the output
		const char* demux;               // launch text between filesrc and the decoder
		const char* element;
		int channels;
		// Added to our count before comparing. For AAC, if ffmpeg gives 96000 samples, ours should
		// be near 93952, and 92928 to 94976 passes with the tolerance of 1024.
		int skipped; // samples the element leaves out at the start
		// In samples per channel. For AC-3, MP3 and AAC it is one codec frame: 1536, 1152 and
		// 1024.
		int tolerance;
	} rows[] = {
		{"ac3_51.ac3", {"-ac", "6", "-c:a", "ac3"}, "ac3parse", "vlcaudiodecoder_ac3", 6, 0, 1536},
		{"mp3.mp3", {"-ac", "2", "-c:a", "libmp3lame"}, "mpegaudioparse", "vlcaudiodecoder_mp3_mp2", 2, 0, 1152},
		{"aac.m4a", {"-ac", "2", "-c:a", "aac"}, "qtdemux", "vlcaudiodecoder_aac", 2, 2 * 1024, 1024},
		{"vorbis.ogg", {"-ac", "2", "-c:a", "libvorbis"}, "oggdemux ! vorbisparse", "vlcaudiodecoder_vorbis", 2, 0, 1024},
		{"wma2.wma", {"-ac", "2", "-c:a", "wmav2", "-f", "asf"}, "asfdemux", "vlcaudiodecoder_wma2", 2, 0, 2048},
	};
	for (const Row& row : rows)
	{
		const std::string file = dir.file(row.file);
		std::vector<std::string> arguments = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2"};
		arguments.insert(arguments.end(), row.encode.begin(), row.encode.end());
		arguments.push_back(file);
		ffmpeg(arguments);
		const std::string ours = dir.file(std::string(row.file) + ".ours.raw");
		run("filesrc location=" + file + " ! " + row.demux + " ! " + row.element
			+ " ! audioconvert ! audio/x-raw,format=S16LE ! filesink location=" + ours);
		const std::string theirs = dir.file(std::string(row.file) + ".ffmpeg.raw");
		ffmpeg({"-i", file, "-f", "s16le", "-acodec", "pcm_s16le", theirs});
		// Two bytes for each S16 sample, times the channels: 12 bytes for the 5.1 row, 4 for
		// stereo. The launch text does not fix the channel count, so row.channels has to agree
		// with the -ac value of the same row.
		const long frameBytes = 2L * row.channels;
		const long ourSamples = static_cast<long>(readAll(ours).size()) / frameBytes;
		const long theirSamples = static_cast<long>(readAll(theirs).size()) / frameBytes;
		// Needed beside the difference check: two empty outputs would differ by 0 and pass
		// wherever skipped is 0.
		EXPECT_GT(ourSamples, 0) << row.element;
		EXPECT_LE(std::labs(ourSamples + row.skipped - theirSamples), row.tolerance)
			<< row.element << ": ours " << ourSamples << ", ffmpeg " << theirSamples;
	}
}

// Peak signal-to-noise ratio in dB over all bytes, luma and chroma together. If every byte is off
// by 1 the result is about 48.1, off by 2 about 42.1, off by 3 about 38.6. The limit of 40 used by
// the tests thus allows a mean squared error of about 6.5.
double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
{
	double sum = 0;
	for (std::size_t i = 0; i < size; ++i)
	{
		const double d = static_cast<double>(a[i]) - b[i];
		sum += d * d;
	}
	// Equal input would divide by zero below. 100 still ranks above any real difference in a
	// 320x240 frame, where a single byte off by 1 gives about 98.7.
	if (sum == 0)
		return 100.0;
	return 10.0 * std::log10(255.0 * 255.0 / (sum / size));
}

TEST_F(VLCElements, VideoRowsMatchFFmpegFrameForFrame)
{
	struct Row
	{
		const char* file;
		std::vector<std::string> encode;
		const char* demux;
		const char* element;
	} rows[] = {
		{"mpeg2.mpg", {"-c:v", "mpeg2video", "-q:v", "3", "-bf", "2"}, "mpegpsdemux ! mpegvideoparse",
			"vlcvideodecoder_mpeg1_mpeg2"},
		{"mpeg4.avi", {"-c:v", "mpeg4", "-q:v", "3"}, "avidemux ! mpeg4videoparse", "vlcvideodecoder_mpeg4_divx4_divx5"},
		{"msmpeg4v3.avi", {"-c:v", "msmpeg4", "-q:v", "3"}, "avidemux", "vlcvideodecoder_divx3_msmpeg3"},
		{"wmv2.wmv", {"-c:v", "wmv2", "-q:v", "3"}, "asfdemux", "vlcvideodecoder_wmv2"},
		{"rv20.rm", {"-c:v", "rv20", "-q:v", "3"}, "rmdemux", "vlcvideodecoder_rv2"},
	};
	const int width = 320;
	const int height = 240;
	// I420 has a full luma plane and two chroma planes of a quarter size: 76800 + 2 * 19200 =
	// 115200 bytes. Widths of 320 and 160 are multiples of 4, so GStreamer's default layout adds
	// no row padding and the file lines up with ffmpeg's packed output.
	const std::size_t frameSize = width * height * 3 / 2;
	for (const Row& row : rows)
	{
		const std::string file = dir.file(row.file);
		std::vector<std::string> arguments = {"-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25"};
		arguments.insert(arguments.end(), row.encode.begin(), row.encode.end());
		arguments.push_back(file);
		ffmpeg(arguments);
		const std::string ours = dir.file(std::string(row.file) + ".ours.yuv");
		run("filesrc location=" + file + " ! " + row.demux + " ! " + row.element
			+ " ! videoconvert ! video/x-raw,format=I420 ! filesink location=" + ours);
		const std::string theirs = dir.file(std::string(row.file) + ".ffmpeg.yuv");
		ffmpeg({"-i", file, "-f", "rawvideo", "-pix_fmt", "yuv420p", theirs});
		const std::string a = readAll(ours);
		const std::string b = readAll(theirs);
		// Fatal, because the loop below reads b at offsets that are checked against the size of a
		// only.
		ASSERT_EQ(b.size(), a.size()) << row.element;
		// 2 seconds at 25 frames per second.
		ASSERT_EQ(50u, a.size() / frameSize) << row.element;
		// The lowest score of all frames counts, not the mean, so one bad frame among 50 fails the
		// row. The start value is the highest that psnr gives for these frames.
		double worst = 100.0;
		for (std::size_t at = 0; at + frameSize <= a.size(); at += frameSize)
			worst = std::min(worst, psnr(reinterpret_cast<const std::uint8_t*>(a.data()) + at,
										reinterpret_cast<const std::uint8_t*>(b.data()) + at, frameSize));
		EXPECT_GE(worst, 40.0) << row.element;
	}
}

struct InPlaceWriter
	/// Downstream of a decoder: offers GstVideoMeta, keeps a packed copy of
	/// each frame and then, as an element that writes in place would,
	/// paints the frame over.
{
	// Planes of all frames one after another without row padding, the same layout as ffmpeg's
	// rawvideo file.
	std::string frames;
	int withMeta = 0;
	int count = 0;

	static GstPadProbeReturn offerVideoMeta(GstPad*, GstPadProbeInfo* info, gpointer)
	{
		GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
		// The probe sees every downstream query on the pad, but allocation metas can be added to
		// an allocation query only.
		if (GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION)
			gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
		return GST_PAD_PROBE_OK;
	}

	// The order matters: look for the meta and copy the picture first, then paint. Painting first
	// would leave nothing to compare with ffmpeg.
	static GstPadProbeReturn copyThenPaint(GstPad* pad, GstPadProbeInfo* info, gpointer data)
	{
		auto* writer = static_cast<InPlaceWriter*>(data);
		GstCaps* caps = gst_pad_get_current_caps(pad);
		GstVideoInfo video;
		const bool known = caps && gst_video_info_from_caps(&video, caps);
		if (caps)
			gst_caps_unref(caps);
		// A buffer without usable caps is neither counted nor copied, so it would show up later as
		// a size mismatch.
		if (!known)
			return GST_PAD_PROBE_OK;
		GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		// Checked on the buffer as the decoder sent it, before gst_buffer_make_writable may
		// replace it.
		writer->withMeta += gst_buffer_get_video_meta(buffer) != nullptr;
		++writer->count;
		GstVideoFrame frame;
		// Mapping follows the strides and offsets of a GstVideoMeta when the buffer has one, so
		// the copy is right for the decoder's own layout too.
		if (gst_video_frame_map(&frame, &video, buffer, GST_MAP_READ))
		{
			for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane)
			{
				// Copies the visible width of each row and steps by the stride. The plane index
				// also serves as the component index, which fits planar formats such as I420 with
				// one component in each plane.
				const auto* row = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
				for (int y = 0; y < GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane); ++y)
					writer->frames.append(row + y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane),
						GST_VIDEO_FRAME_COMP_WIDTH(&frame, plane));
			}
			gst_video_frame_unmap(&frame);
		}
		// Takes over the reference to the old buffer and returns the same buffer or a copy. Memory
		// that is still shared is replaced by a private copy when it is mapped for writing, and
		// that is what should shield the decoder's reference pictures here.
		buffer = gst_buffer_make_writable(buffer);
		if (gst_video_frame_map(&frame, &video, buffer, GST_MAP_WRITE))
		{
			// Unlike the copy above, this covers the whole stride, row padding included.
			for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane)
				std::memset(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane), 0x10,
					GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane) * GST_VIDEO_FRAME_COMP_HEIGHT(&frame, plane));
			gst_video_frame_unmap(&frame);
		}
		// The probe has to hand the new pointer back, since the old reference was given up above
		// and may no longer be valid.
		GST_PAD_PROBE_INFO_DATA(info) = buffer;
		return GST_PAD_PROBE_OK;
	}
};

TEST_F(VLCElements, PicturesInTheDecodersMemoryStayIntactWhenDownstreamWrites)
{
	// Downstream that reads GstVideoMeta gets each picture in the memory the
	// decoder predicts from; its writes must not reach the later pictures.
	const std::string file = dir.file("gop.mpg");
	// With groups of 12 and B pictures, most pictures are predicted from earlier ones. Paint that
	// reached a reference picture would spread into the pictures predicted from it and lower their
	// PSNR.
	ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=2:size=320x240:rate=25", "-c:v", "mpeg2video", "-q:v", "3", "-bf",
		"2", "-g", "12", file});
	// No videoconvert here: it could copy the pictures and hide whose memory they are in. The
	// decoder's output is therefore compared in the format it comes in.
	GstElement* pipeline = gst_parse_launch(("filesrc location=" + file
		+ " ! mpegpsdemux ! mpegvideoparse ! vlcvideodecoder_mpeg1_mpeg2 name=decoder ! fakesink").c_str(), nullptr);
	ASSERT_NE(nullptr, pipeline);
	GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "decoder");
	GstPad* pad = gst_element_get_static_pad(decoder, "src");
	// The buffer probe holds a pointer to this object, so it has to outlive the pipeline, which is
	// released below before the test ends.
	InPlaceWriter writer;
	// Both probes are in place before the pipeline starts, so they catch the first allocation
	// query and the first picture. The PUSH flag selects the query on its way downstream, before
	// the peer answers it.
	gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM | GST_PAD_PROBE_TYPE_PUSH),
		InPlaceWriter::offerVideoMeta, nullptr, nullptr);
	gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, InPlaceWriter::copyThenPaint, &writer, nullptr);
	gst_object_unref(pad);
	gst_object_unref(decoder);
	const QuillonTest::PipelineResult result = PipelineRunner::run(pipeline, 60000);
	gst_object_unref(pipeline);
	ASSERT_TRUE(result.eos) << result.errorText;
	// Of 50 pictures at least 26 must carry the meta. Without this check the test could pass on
	// plain copies, where painting has nothing to damage.
	EXPECT_GT(writer.withMeta, writer.count / 2) << "pictures did not go out in the decoder's memory";

	const std::string theirs = dir.file("gop.ffmpeg.yuv");
	ffmpeg({"-i", file, "-f", "rawvideo", "-pix_fmt", "yuv420p", theirs});
	const std::string b = readAll(theirs);
	const std::size_t frameSize = 320 * 240 * 3 / 2;
	ASSERT_EQ(b.size(), writer.frames.size());
	ASSERT_EQ(50u, writer.frames.size() / frameSize);
	// Checked frame by frame rather than by the worst one, so a failure shows where the damage
	// starts and how far it spreads.
	for (std::size_t at = 0; at + frameSize <= b.size(); at += frameSize)
		EXPECT_GE(psnr(reinterpret_cast<const std::uint8_t*>(writer.frames.data()) + at,
					  reinterpret_cast<const std::uint8_t*>(b.data()) + at, frameSize),
			40.0) << "frame " << at / frameSize;
}

TEST_F(VLCElements, AMidStreamSizeChangeDecodesBothSizes)
{
	const std::string first = dir.file("a.m2v");
	const std::string second = dir.file("b.m2v");
	ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=320x240:rate=25", "-c:v", "mpeg2video", "-f", "mpeg2video", first});
	ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=1:size=176x144:rate=25", "-c:v", "mpeg2video", "-f", "mpeg2video", second});
	// MPEG-2 elementary streams can simply be joined, as the second one starts with its own
	// sequence header, which announces the new size.
	QuillonTest::writeFile(dir.file("both.m2v"), readAll(first) + readAll(second));
	run("filesrc location=" + dir.file("both.m2v") + " ! mpegvideoparse ! vlcvideodecoder_mpeg1_mpeg2 ! multifilesink location="
		+ dir.file("frame%05d.raw"));
	int large = 0;
	int small = 0;
	// multifilesink writes one file for each buffer, numbered from 0, so the first name without a
	// file ends the count. A frame is 115200 bytes at 320x240 and 38016 at 176x144; a file of
	// another size counts for neither and leaves a total short of 25.
	for (int i = 0;; ++i)
	{
		char name[32];
		std::snprintf(name, sizeof(name), "frame%05d.raw", i);
		std::error_code error;
		const auto size = std::filesystem::file_size(dir.file(name), error);
		if (error)
			break;
		large += size == 320 * 240 * 3 / 2;
		small += size == 176 * 144 * 3 / 2;
	}
	EXPECT_EQ(25, large);
	EXPECT_EQ(25, small);
}

// Strength of one frequency in one channel of interleaved 48000 Hz samples, as a single Fourier
// term; a sine of amplitude A gives about A / 2. The caller must supply at least 19200 samples per
// channel.
double toneLevel(const std::vector<std::int16_t>& samples, int channels, int channel, double frequency)
{
	// Skips the first 0.2 seconds, away from the codec's start, and measures the next 0.2. In that
	// window every frequency that is a multiple of 5 Hz completes whole cycles (60 Hz makes 12,
	// 300 Hz makes 60), so the test's tones do not leak into each other's result. A new tone
	// should keep to such multiples.
	const int start = 9600;
	const int count = 9600;
	double real = 0;
	double imaginary = 0;
	for (int i = 0; i < count; ++i)
	{
		const double value = samples[static_cast<std::size_t>(start + i) * channels + channel];
		const double phase = 2 * M_PI * frequency * i / 48000.0;
		real += value * std::cos(phase);
		imaginary += value * std::sin(phase);
	}
	return std::hypot(real, imaginary) / count;
}

TEST_F(VLCElements, AC3EncoderKeepsEachToneOnItsChannel)
{
	// ffmpeg's channel order: FL FR FC LFE, then the surround pair.
	const double tones[] = {300, 500, 700, 60, 1100, 1300};
	// The two layouts differ in the names of the surround pair, back or side. The encoder must put
	// either pair on channels 4 and 5.
	for (const char* layout : {"5.1(side)", "5.1"})
	{
		const std::string input = dir.file("six.wav");
		std::vector<std::string> arguments;
		for (double tone : tones)
			arguments.insert(arguments.end(),
				{"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(static_cast<int>(tone)) + ":sample_rate=48000:duration=2"});
		// Split below at the bar: "BL|BR" gives the map entries 4.0-BL and 5.0-BR, where 4.0 means
		// input 4, its channel 0.
		const std::string surround = std::string(layout) == "5.1" ? "BL|BR" : "SL|SR";
		arguments.insert(arguments.end(), {"-filter_complex",
			"[0][1][2][3][4][5]join=inputs=6:channel_layout=" + std::string(layout)
				+ ":map=0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-" + surround.substr(0, 2) + "|5.0-" + surround.substr(3),
			"-c:a", "pcm_s16le", input});
		ffmpeg(arguments);
		const std::string output = dir.file("out.ac3");
		run("filesrc location=" + input + " ! wavparse ! audioconvert ! vlcaudioencoder_ac3 bitrate=448000 ! filesink location="
			+ output);

		const QuillonTest::CommandResult probe = runCommand("ffprobe", {"-v", "error", "-show_entries",
			"stream=codec_name,channels,sample_rate,bit_rate,duration_ts,duration", "-of", "default=nw=1", output});
		ASSERT_EQ(0, probe.exitCode) << probe.err;
		EXPECT_NE(std::string::npos, probe.out.find("codec_name=ac3")) << probe.out;
		EXPECT_NE(std::string::npos, probe.out.find("channels=6")) << probe.out;
		EXPECT_NE(std::string::npos, probe.out.find("sample_rate=48000")) << probe.out;
		EXPECT_NE(std::string::npos, probe.out.find("bit_rate=448000")) << probe.out;
		const std::string decoded = dir.file("decoded.raw");
		ffmpeg({"-i", output, "-f", "s16le", "-acodec", "pcm_s16le", decoded});
		const std::string bytes = readAll(decoded);
		std::vector<std::int16_t> samples(bytes.size() / 2);
		std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
		const long frames = static_cast<long>(samples.size() / 6);
		// The source has 2 * 48000 = 96000 samples per channel. AC-3 codes whole frames of 1536,
		// so 62.5 frames round up to 63, or 96768 samples, still within the one frame allowed.
		EXPECT_LE(std::labs(frames - 96000), 1536) << layout;
		for (int channel = 0; channel < 6; ++channel)
		{
			// Both levels are taken from the same channel. If two channels were swapped, own would
			// be near zero and the other tone strong, so the factor of 20, about 26 dB, would fail
			// for both.
			const double own = toneLevel(samples, 6, channel, tones[channel]);
			for (int other = 0; other < 6; ++other)
			{
				if (other != channel)
				{
					EXPECT_GT(own, 20 * toneLevel(samples, 6, channel, tones[other]))
						<< layout << ": channel " << channel << " carries the tone of " << other;
				}
			}
		}
	}
}

TEST_F(VLCElements, AACEncoderFeedsMp4Mux)
{
	const std::string output = dir.file("aac.mp4");
	// mp4mux completes the file's index at end of stream, so the probe below depends on the run
	// having reached it.
	run("audiotestsrc num-buffers=100 ! audio/x-raw,rate=44100,channels=2 ! audioconvert ! vlcaudioencoder_mp4 ! mp4mux ! "
		"filesink location=" + output);
	const QuillonTest::CommandResult probe = runCommand("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,profile,channels",
		"-of", "default=nw=1", output});
	ASSERT_EQ(0, probe.exitCode) << probe.err;
	EXPECT_NE(std::string::npos, probe.out.find("codec_name=aac")) << probe.out;
	EXPECT_NE(std::string::npos, probe.out.find("profile=LC")) << probe.out;
	EXPECT_NE(std::string::npos, probe.out.find("channels=2")) << probe.out;
}

TEST_F(VLCElements, VLCLeavesTheProcessAfterTheLastElement)
{
	const std::string file = dir.file("a.mp3");
	ffmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "libmp3lame", file});
	run("filesrc location=" + file + " ! mpegaudioparse ! vlcaudiodecoder_mp3_mp2 ! fakesink");
	// A limit, not a fixed wait: the loop ends as soon as VLC is gone.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	bool gone = false;
	while (!gone && std::chrono::steady_clock::now() < deadline)
	{
		// Dispatches what is ready on the default main context without blocking, so that work
		// queued there gets done while this thread waits.
		while (g_main_context_iteration(nullptr, FALSE))
			;
		// Two conditions, because a usage count of zero does not yet show that the library was
		// unloaded. The process's memory map, read anew on each pass, shows whether libvlccore is
		// still mapped.
		gone = VLC::SharedLibraryManager::instance().usageCount() == 0
			&& readAll("/proc/self/maps").find("libvlccore.so") == std::string::npos;
		if (!gone)
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	EXPECT_TRUE(gone);
}

} // namespace
