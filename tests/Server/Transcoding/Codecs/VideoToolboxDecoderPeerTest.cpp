// The vtdec_ family in real pipelines against ffmpeg's decode of the same
// files (as UYVY), frame by frame in presentation order, and the element
// list against the layer's table and ffmpeg's decoders.

#include "CodecPeerSupport.h"

#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include "Vornex/Platform/DecompressionSession.h"
#include "Vornex/Tindral/Transcoding/CodecTable.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using QuillonTest::PipelineResult;
using QuillonTest::PipelineRunner;
using QuillonTest::runCommand;

namespace {

// Compares the vtdec_ elements with ffmpeg on the same encoded files, picture by picture as UYVY
// bytes. The first test runs whole files through pipelines, the second matches the registered
// elements against the codec table, and the third feeds hand-cut MPEG-2 pieces through
// ElementHarness. Both picture comparisons take the mean absolute difference per byte, with 1.0 as
// the limit, and first establish that the picture counts agree, because they index both outputs by
// the same frame number.
class VideoToolboxDecoderPeerTest: public QuillonTest::GStreamerTest
{
};

// Binary mode and a string that carries its length keep zero bytes intact. A file that cannot be
// opened gives an empty string, which the size and count checks in the callers then catch.
std::string readAll(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST_F(VideoToolboxDecoderPeerTest, EachFamilyDecodesLikeFfmpegInPresentationOrder)
{
	QuillonTest::TempDir dir("vtdec");
	const int width = 320, height = 240;
	const struct
	{
		const char* name;
		// B-frames (-bf) make coded order differ from presentation order, so a decoder that hands
		// out pictures as decoded would fail the comparison; the h263 row has none.
		std::vector<std::string> encode; // ffmpeg output options
		// ffmpeg picks the container from the extension, so it has to suit the demuxer in parse.
		// The rows share one directory, so the names must differ.
		const char* file;
		const char* parse; // demuxer and parser in front of the decoder
		const char* element;
	} cases[] = {
		{"h264", {"-c:v", "libx264", "-bf", "3", "-refs", "3", "-pix_fmt", "yuv420p"}, "a.mp4",
			"qtdemux ! h264parse", "vtdec_h264_avc"},
		{"mpeg1", {"-c:v", "mpeg1video", "-bf", "2", "-q:v", "3"}, "a.mkv", "matroskademux ! mpegvideoparse",
			"vtdec_mpeg1"},
		{"mpeg2", {"-c:v", "mpeg2video", "-bf", "2", "-q:v", "3"}, "b.mkv", "matroskademux ! mpegvideoparse",
			"vtdec_mpeg2"},
		{"mpeg4", {"-c:v", "mpeg4", "-bf", "2", "-q:v", "3"}, "b.mp4", "qtdemux ! mpeg4videoparse", "vtdec_mpeg4"},
		{"h263", {"-c:v", "h263", "-s", "352x288", "-q:v", "3"}, "a.3gp", "qtdemux", "vtdec_h263"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string file = dir.file(c.file);
		std::vector<std::string> args = {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
			"testsrc2=size=320x240:rate=25:duration=2"};
		args.insert(args.end(), c.encode.begin(), c.encode.end());
		args.push_back(file);
		const auto made = runCommand("ffmpeg", args);
		ASSERT_EQ(0, made.exitCode) << made.err;
		const int w = std::string(c.name) == "h263" ? 352 : width;
		const int h = std::string(c.name) == "h263" ? 288 : height;

		const std::string raw = dir.file(std::string(c.name) + ".uyvy");
		const PipelineResult result = PipelineRunner::run("filesrc location=" + file + " ! " + c.parse + " ! "
			+ c.element + " ! video/x-raw,format=UYVY ! filesink location=" + raw, 60000);
		ASSERT_TRUE(result.eos) << result.errorText;
		const std::string ours = readAll(raw);
		// passthrough keeps ffmpeg from repeating or dropping pictures to even out the timing,
		// which would shift the later pairs.
		const auto theirs = runCommand("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-fps_mode", "passthrough",
			"-f", "rawvideo", "-pix_fmt", "uyvy422", "-"});
		ASSERT_EQ(0, theirs.exitCode) << theirs.err;

		// UYVY takes two bytes a pixel: 320 * 240 * 2 = 153600, or 202752 for the 352x288 h263
		// pictures.
		const size_t frameSize = static_cast<size_t>(w) * h * 2;
		ASSERT_EQ(0u, theirs.out.size() % frameSize);
		ASSERT_EQ(50u, theirs.out.size() / frameSize);
		ASSERT_EQ(theirs.out.size(), ours.size()) << ours.size() / frameSize << " frames";
		// Frame by frame: the moving test picture makes a frame out of order
		// differ by far more than the conversions do.
		const auto difference = [&](const std::string& a, size_t frameA, const std::string& b, size_t frameB)
		{
			// The casts matter where char is signed: 0x80 would read as -128 and end up 255 away
			// from 0x7F instead of 1.
			double sum = 0;
			for (size_t i = 0; i < frameSize; ++i)
				sum += std::abs(static_cast<unsigned char>(a[frameA * frameSize + i])
					- static_cast<unsigned char>(b[frameB * frameSize + i]));
			return sum / frameSize;
		};
		// The worst picture counts, not the average: two swapped pictures among 50 would move a
		// mean far less.
		double worst = 0;
		for (size_t frame = 0; frame < ours.size() / frameSize; ++frame)
			worst = std::max(worst, difference(ours, frame, theirs.out, frame));
		EXPECT_LT(worst, 1.0);
		// Neighbouring pictures differ by far more than that.
		EXPECT_GT(difference(theirs.out, 20, theirs.out, 21), 2.0);
	}
}

TEST_F(VideoToolboxDecoderPeerTest, ElementListFollowsTheLayersTableAndFfmpegsDecoders)
{
	const auto decoders = runCommand("ffmpeg", {"-hide_banner", "-decoders"});
	ASSERT_EQ(0, decoders.exitCode);
	int rows = 0, elements = 0;
	for (const vx_codec_entry* entry = vx_get_all_codec_entries(); entry->kind != VX_CODEC_KIND_NONE; ++entry)
	{
		const std::string name = std::string("vtdec_") + entry->short_name;
		GstElementFactory* factory = gst_element_factory_find(name.c_str());
		if (!entry->video_toolbox_type)
		{
			// An entry without a type for the layer must not have an element, and it is left out
			// of rows.
			EXPECT_EQ(nullptr, factory) << name;
			if (factory)
				gst_object_unref(factory);
			continue;
		}
		++rows;
		const char* decoder = vx_video_decoder_name(entry->video_toolbox_type);
		// An entry gives an element exactly when its decoder is here.
		EXPECT_EQ(decoder != nullptr, factory != nullptr) << name;
		if (decoder)
		{
			// The spaces on both sides demand the whole name, so h263 would not be satisfied by
			// h263p.
			EXPECT_NE(std::string::npos, decoders.out.find(std::string(" ") + decoder + " ")) << decoder;
		}
		if (factory)
		{
			++elements;
			// Entries that require hardware rank one above the rest, so autoplugging, which goes
			// by rank, prefers them.
			EXPECT_EQ(vx_codec_entry_requires_hw_acceleration(entry) ? 65u : 64u,
				gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory))) << name;
			gst_object_unref(factory);
		}
	}
	// Both totals are fixed numbers, so a table entry added with a type has to be counted here
	// too.
	EXPECT_EQ(10, rows);
	// Debian's libavcodec has every decoder of the table.
	EXPECT_EQ(10, elements);
	// A codec type outside the layer's table has no decoder.
	EXPECT_EQ(nullptr, vx_video_decoder_name(VX_VT_FOURCC('D', 'I', 'V', '3')));
}

TEST_F(VideoToolboxDecoderPeerTest, Mpeg2SequenceHeaderAloneIsDroppedAndMissingOnesArePrepended)
{
	QuillonTest::TempDir dir("vtdecm2v");
	const std::string file = dir.file("a.m2v");
	// 0.12 s at 25 pictures a second gives three, and -g 1 makes each an intra picture, decodable
	// without the others.
	const auto made = runCommand("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
		"testsrc2=size=320x240:rate=25:duration=0.12", "-c:v", "mpeg2video", "-g", "1", "-f", "mpeg2video", file});
	ASSERT_EQ(0, made.exitCode) << made.err;
	const std::string stream = readAll(file);
	// Every picture is an intra picture behind its own sequence header; the
	// codec data is the header with its extension, up to the first GOP.
	const std::string sequence("\x00\x00\x01\xB3", 4), gop("\x00\x00\x01\xB8", 4);
	std::vector<size_t> starts;
	for (size_t at = stream.find(sequence); at != std::string::npos; at = stream.find(sequence, at + 4))
		starts.push_back(at);
	ASSERT_EQ(3u, starts.size());
	// The end of the stream serves as a fourth start, so picture i runs from starts[i] to starts[i
	// + 1], the last one included.
	starts.push_back(stream.size());
	const size_t codecDataSize = stream.find(gop);
	ASSERT_NE(std::string::npos, codecDataSize);
	const std::string codecData = stream.substr(0, codecDataSize);
	// Caps text spells a buffer as hex digits, two a byte: 0xB3 becomes b3.
	std::string hex;
	for (unsigned char c : codecData)
	{
		static const char digits[] = "0123456789abcdef";
		hex += digits[c >> 4];
		hex += digits[c & 15];
	}

	QuillonTest::ElementHarness harness("vtdec_mpeg2");
	ASSERT_NE(nullptr, harness.element());
	harness.setInputCaps("video/mpeg,mpegversion=2,systemstream=false,parsed=true,width=320,height=240,"
		"framerate=25/1,codec_data=(buffer)" + hex);
	const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
	const GstClockTime frame = 40 * GST_MSECOND;
	// The codec data alone, then the first picture as it is, the second
	// without its sequence header, the third as it is.
	ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(bytes(codecData), 0, frame));
	ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(bytes(stream.substr(0, starts[1])), frame, frame));
	// The cut relies on the second picture's header being as long as the first's, so that what
	// remains begins at its GOP.
	ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(bytes(stream.substr(starts[1] + codecDataSize,
		starts[2] - starts[1] - codecDataSize)), 2 * frame, frame));
	ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(bytes(stream.substr(starts[2], starts[3] - starts[2])), 3 * frame,
		frame));
	harness.pushEos();
	std::vector<GstBuffer*> out = harness.pullAll();
	// Four pushes, three pictures: the header alone yields no output, and the picture without a
	// header still decodes.
	ASSERT_EQ(3u, out.size());

	const auto theirs = runCommand("ffmpeg", {"-v", "error", "-nostdin", "-i", file, "-f", "rawvideo", "-pix_fmt",
		"uyvy422", "-"});
	ASSERT_EQ(0, theirs.exitCode) << theirs.err;
	const size_t frameSize = 320 * 240 * 2;
	ASSERT_EQ(3 * frameSize, theirs.out.size());
	for (size_t i = 0; i < out.size(); ++i)
	{
		// Timestamps start at 40 ms, not 0, since slot 0 belonged to the dropped header; the three
		// pictures carry 40, 80 and 120 ms.
		EXPECT_EQ((i + 1) * frame, GST_BUFFER_PTS(out[i]));
		GstMapInfo map;
		ASSERT_TRUE(gst_buffer_map(out[i], &map, GST_MAP_READ));
		// The mapped buffer may be larger than the picture; only the first frameSize bytes are
		// compared.
		ASSERT_GE(map.size, frameSize);
		double sum = 0;
		for (size_t j = 0; j < frameSize; ++j)
			sum += std::abs(int(map.data[j]) - static_cast<unsigned char>(theirs.out[i * frameSize + j]));
		gst_buffer_unmap(out[i], &map);
		EXPECT_LT(sum / frameSize, 1.0) << i;
	}
	QuillonTest::ElementHarness::unrefAll(out);
}
