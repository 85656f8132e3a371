// mlpparse on TrueHD and MLP streams from ffmpeg's (experimental) encoders,
// with AC-3 frames from ffmpeg interleaved as in a disc's TrueHD track: the
// units come out byte for byte without the AC-3 frames, the caps carry the
// channels and rate ffprobe reports, and libav's decoder decodes the output.

#include "PluggedElements.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using QuillonTest::CommandResult;
using QuillonTest::PipelineResult;
using QuillonTest::PipelineRunner;
using QuillonTest::runCommand;
using Bytes = std::vector<std::uint8_t>;

namespace {

class MlpParsePeerTest: public QuillonTest::GStreamerTest
{
};

struct Capture
{
	std::vector<Bytes> units;
	std::string caps;
};

GstFlowReturn onSample(GstAppSink* sink, gpointer data)
{
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (!sample)
		return GST_FLOW_ERROR;
	Capture* capture = static_cast<Capture*>(data);
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	Bytes bytes(gst_buffer_get_size(buffer));
	gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
	capture->units.push_back(bytes);
	if (capture->caps.empty())
	{
		gchar* text = gst_caps_to_string(gst_sample_get_caps(sample));
		capture->caps = text;
		g_free(text);
	}
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

Bytes readBytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const Bytes& bytes)
{
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
		static_cast<std::streamsize>(bytes.size()));
}

// The access units of a raw TrueHD/MLP stream, by their length fields.
std::vector<Bytes> splitUnits(const Bytes& stream)
{
	std::vector<Bytes> units;
	std::size_t offset = 0;
	while (offset + 2 <= stream.size())
	{
		const std::size_t length = (((stream[offset] & 0x0Fu) << 8) | stream[offset + 1]) * 2;
		if (!length || offset + length > stream.size())
			break;
		units.emplace_back(stream.begin() + static_cast<long>(offset),
			stream.begin() + static_cast<long>(offset + length));
		offset += length;
	}
	EXPECT_EQ(stream.size(), offset);
	return units;
}

std::string probe(const std::string& file, const std::string& entries)
{
	CommandResult r = runCommand("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "csv=p=0", file});
	EXPECT_EQ(0, r.exitCode) << r.err;
	while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ','))
		r.out.pop_back();
	return r.out;
}

struct Case
{
	const char* name;
	const char* codec;   /// ffmpeg encoder and raw muxer
	int rate;
	int channels;
	const char* media;   /// caps name
	const char* decoder;
};

} // namespace

TEST_F(MlpParsePeerTest, UnitsCapsAndDecodingWithAC3Interleaved)
{
	const Case cases[] = {
		{"TrueHD stereo 48 kHz", "truehd", 48000, 2, "audio/x-true-hd", "avdec_truehd"},
		{"TrueHD 5.1 48 kHz", "truehd", 48000, 6, "audio/x-true-hd", "avdec_truehd"},
		{"TrueHD stereo 44.1 kHz", "truehd", 44100, 2, "audio/x-true-hd", "avdec_truehd"},
		{"MLP stereo 48 kHz", "mlp", 48000, 2, "audio/x-mlp", "avdec_mlp"},
	};
	QuillonTest::TempDir dir("mlppeer");
	// 448 kbit/s at 48 kHz: AC-3 frames of 1792 bytes.
	const std::string ac3File = dir.file("core.ac3");
	CommandResult made = runCommand("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=330:d=1:r=48000",
		"-ac", "2", "-c:a", "ac3", "-b:a", "448k", "-f", "ac3", ac3File});
	ASSERT_EQ(0, made.exitCode) << made.err;
	const Bytes ac3 = readBytes(ac3File);
	ASSERT_EQ(0u, ac3.size() % 1792);

	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string file = dir.file(std::string(c.codec) + std::to_string(c.rate) + "_"
			+ std::to_string(c.channels));
		made = runCommand("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
			"sine=f=440:d=1:r=" + std::to_string(c.rate), "-ac", std::to_string(c.channels), "-c:a", c.codec,
			"-strict", "-2", "-f", c.codec, file});
		ASSERT_EQ(0, made.exitCode) << made.err;
		EXPECT_EQ(std::to_string(c.rate) + "," + std::to_string(c.channels),
			probe(file, "stream=sample_rate,channels"));

		// An AC-3 frame after every third unit.
		const std::vector<Bytes> units = splitUnits(readBytes(file));
		ASSERT_GT(units.size(), 100u);
		Bytes mixed;
		std::size_t ac3Offset = 0;
		for (std::size_t i = 0; i < units.size(); ++i)
		{
			mixed.insert(mixed.end(), units[i].begin(), units[i].end());
			if (i % 3 == 2)
			{
				mixed.insert(mixed.end(), ac3.begin() + static_cast<long>(ac3Offset),
					ac3.begin() + static_cast<long>(ac3Offset + 1792));
				ac3Offset = (ac3Offset + 1792) % ac3.size();
			}
		}
		const std::string mixedFile = file + ".mixed";
		writeBytes(mixedFile, mixed);

		Capture capture;
		GstElement* pipeline = gst_parse_launch(("filesrc location=\"" + mixedFile
			+ "\" ! audio/x-true-hd ! mlpparse ! appsink name=out sync=false").c_str(), nullptr);
		ASSERT_NE(nullptr, pipeline);
		GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
		GstAppSinkCallbacks callbacks = {};
		callbacks.new_sample = onSample;
		gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &capture, nullptr);
		const PipelineResult parsed = PipelineRunner::run(pipeline, 20000);
		gst_object_unref(sink);
		gst_object_unref(pipeline);
		EXPECT_TRUE(parsed.eos) << parsed.errorText;
		EXPECT_TRUE(capture.units == units) << capture.units.size() << " units for " << units.size();

		GstCaps* caps = gst_caps_from_string(capture.caps.c_str());
		ASSERT_NE(nullptr, caps) << capture.caps;
		GstCaps* expected = gst_caps_from_string((std::string(c.media) + ",framed=true,rate="
			+ std::to_string(c.rate) + ",channels=" + std::to_string(c.channels)).c_str());
		EXPECT_TRUE(gst_caps_is_subset(caps, expected)) << capture.caps;
		gst_caps_unref(expected);
		gst_caps_unref(caps);

		const std::string wav = file + ".wav";
		const PipelineResult decoded = PipelineRunner::run("filesrc location=\"" + mixedFile
			+ "\" ! audio/x-true-hd ! mlpparse ! " + c.decoder + " ! audioconvert ! wavenc ! filesink location=\""
			+ wav + "\"", 20000);
		EXPECT_TRUE(decoded.eos) << decoded.errorText;
		std::istringstream fields(probe(wav, "stream=sample_rate,channels,duration"));
		std::string rate, channels, duration;
		std::getline(fields, rate, ',');
		std::getline(fields, channels, ',');
		std::getline(fields, duration, ',');
		EXPECT_EQ(std::to_string(c.rate), rate);
		EXPECT_EQ(std::to_string(c.channels), channels);
		EXPECT_NEAR(1.0, std::atof(duration.c_str()), 0.05);

		// decodebin plugs mlpparse by its rank in front of the decoder.
		const QuillonTest::PluggedRun plugged = QuillonTest::runAndListPlugged("filesrc location=\"" + mixedFile
			+ "\" ! queue ! audio/x-true-hd ! decodebin ! audioconvert ! fakesink", 20000);
		EXPECT_TRUE(plugged.result.eos) << plugged.result.errorText;
		EXPECT_EQ(1u, plugged.factories.count("mlpparse"));
		// The stock decoder, or VLC's where VLC is installed and ranks higher.
		const bool withDecoder = plugged.factories.count(c.decoder) == 1
			|| std::any_of(plugged.factories.begin(), plugged.factories.end(),
				[](const std::string& name) { return name.rfind("vlcaudiodecoder", 0) == 0; });
		EXPECT_TRUE(withDecoder) << c.decoder;
	}
}
