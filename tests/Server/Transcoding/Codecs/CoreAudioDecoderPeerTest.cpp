// The coreaudiodec_ family in real pipelines against ffmpeg's decode of the
// same files, and the element list against ffmpeg's decoders.

#include "CodecPeerSupport.h"

#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include "Vornex/Platform/AudioConverter.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

using QuillonTest::PipelineResult;
using QuillonTest::PipelineRunner;
using QuillonTest::runCommand;

namespace {

class CoreAudioDecoderPeerTest: public QuillonTest::GStreamerTest
{
};

std::vector<float> readFloats(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::vector<float> samples(bytes.size() / sizeof(float));
	std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
	return samples;
}

long bestLag(const std::vector<float>& ours, const std::vector<float>& theirs, long range)
	/// The shift of ours against theirs (channel 0) with the least difference
	/// over a window in the middle.
{
	long best = 0;
	double bestSum = -1;
	const long start = 20000, length = 8192;
	for (long lag = -range; lag <= range; ++lag)
	{
		if (start + lag < 0 || 2 * (start + lag + length) > static_cast<long>(ours.size())
			|| 2 * (start + length) > static_cast<long>(theirs.size()))
			continue;
		double sum = 0;
		for (long i = start; i < start + length; ++i)
			sum += std::fabs(double(ours[2 * (i + lag)]) - theirs[2 * i]);
		if (bestSum < 0 || sum < bestSum)
		{
			bestSum = sum;
			best = lag;
		}
	}
	return best;
}

} // namespace

TEST_F(CoreAudioDecoderPeerTest, EachFamilyDecodesLikeFfmpeg)
{
	QuillonTest::TempDir dir("coreaudiodec");
	const struct
	{
		const char* name;
		const char* codec;
		const char* file;
		const char* demux;
		const char* element;
		int frame; // samples per coded frame: the sample counts may differ by the decoder's delay
	} cases[] = {
		{"aac", "aac", "a.m4a", "qtdemux", "coreaudiodec_aac__qlln", 1024},
		// ffmpeg trims the encoder delay and padding the LAME header announces.
		{"mp3", "libmp3lame", "a.mp3", "mpegaudioparse", "coreaudiodec__mp3_qlln", 3 * 1152},
		{"ac3", "ac3", "a.ac3", "ac3parse", "coreaudiodec_AC-3_qlln", 1536},
		{"alac", "alac", "b.m4a", "qtdemux", "coreaudiodec_alac_qlln", 4096},
		// Our decode of the ASF file ends about one frame before ffmpeg's.
		{"wma", "wmav2", "a.wma", "asfdemux", "coreaudiodec_WMA2_qlln", 2 * 2048},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string file = dir.file(c.file);
		const auto made = runCommand("ffmpeg", {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
			"sine=f=440:r=44100:d=2", "-ac", "2", "-c:a", c.codec, file});
		ASSERT_EQ(0, made.exitCode) << made.err;
		const std::string raw = dir.file(std::string(c.name) + ".raw");
		const PipelineResult result = PipelineRunner::run("filesrc location=" + file + " ! " + c.demux + " ! "
			+ c.element + " ! audio/x-raw,format=F32LE,channels=2 ! filesink location=" + raw, 60000);
		ASSERT_TRUE(result.eos) << result.errorText;
		const std::vector<float> ours = readFloats(raw);
		const std::vector<float> theirs = CodecPeer::ffmpegDecodeAudio(file);
		ASSERT_FALSE(theirs.empty());
		const long difference = static_cast<long>(ours.size() / 2) - static_cast<long>(theirs.size() / 2);
		EXPECT_LE(std::labs(difference), c.frame) << ours.size() / 2 << " vs " << theirs.size() / 2;
		// Same signal: the strongest tone of both decodes is the same, with
		// about the same energy.
		const double a = CodecPeer::toneEnergy(ours, 2, 0, 440, 44100) / (ours.size() / 2);
		const double b = CodecPeer::toneEnergy(theirs, 2, 0, 440, 44100) / (theirs.size() / 2);
		EXPECT_NEAR(1.0, a / b, 0.05);
		// Sample by sample, at the offset where the two decodes line up
		// (the decoders' delays differ).
		const long lag = bestLag(ours, theirs, c.frame);
		double worst = 0;
		for (long i = 4096; i + 4096 < static_cast<long>(theirs.size() / 2); ++i)
		{
			const long j = i + lag;
			if (j >= 0 && j < static_cast<long>(ours.size() / 2))
				worst = std::max(worst, std::fabs(double(ours[2 * j]) - theirs[2 * i]));
		}
		EXPECT_LT(worst, 0.02);
	}
}

TEST_F(CoreAudioDecoderPeerTest, ElementListMatchesTheLayersTableAndFfmpegsDecoders)
{
	const auto decoders = runCommand("ffmpeg", {"-hide_banner", "-decoders"});
	ASSERT_EQ(0, decoders.exitCode);
	GList* factories = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
	int ours = 0;
	for (GList* item = factories; item; item = item->next)
	{
		const std::string name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(item->data));
		if (name.rfind("coreaudiodec_", 0) != 0)
			continue;
		++ours;
		// coreaudiodec_<subtype>_<manufacturer>: the subtype's decoder is there.
		bool found = false;
		for (int i = 0; i < vx_audio_decoder_component_count(); ++i)
		{
			VxComponentDescription component;
			ASSERT_EQ(0, vx_audio_decoder_component_info(i, &component));
			std::string code;
			for (int shift = 24; shift >= 0; shift -= 8)
			{
				char ch = static_cast<char>((component.subtype >> shift) & 0xFF);
				code += (ch == ' ' || ch == '.') ? '_' : ch;
			}
			if (name == "coreaudiodec_" + code + "_qlln")
			{
				found = true;
				const std::string decoder = vx_audio_decoder_component_codec_name(component.subtype);
				EXPECT_NE(std::string::npos, decoders.out.find(" " + decoder + " ")) << decoder;
			}
		}
		EXPECT_TRUE(found) << name;
	}
	gst_plugin_feature_list_free(factories);
	EXPECT_GE(ours, 8);
	// A code the codec table does not list gives no element, even when
	// libavcodec decodes it.
	EXPECT_EQ(nullptr, gst_element_factory_find("coreaudiodec_vorb_qlln"));
}
