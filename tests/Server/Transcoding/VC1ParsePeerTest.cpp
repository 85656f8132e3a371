// vc1parse2 against the stock vc1parse on generated VC-1 files (no VC-1
// encoder is installed: the streams come from VC1StreamMaker, which ffprobe
// reads as VC-1 with the written size, rate and frame count). Both must cut
// the same frames with the same flags, the last frame included; the stock
// parser gives one buffer per unit, so its headers are grouped with the
// frame they precede.

#include "PluggedElements.h"
#include "VC1StreamMaker.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using QuillonTest::PipelineResult;
using QuillonTest::PipelineRunner;
using Bytes = std::vector<std::uint8_t>;

namespace {

class VC1ParsePeerTest: public QuillonTest::GStreamerTest
{
};

struct Captured
{
	Bytes bytes;
	bool delta = false;
};

GstFlowReturn onSample(GstAppSink* sink, gpointer data)
{
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (!sample)
		return GST_FLOW_ERROR;
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	Captured captured;
	captured.bytes.resize(gst_buffer_get_size(buffer));
	gst_buffer_extract(buffer, 0, captured.bytes.data(), captured.bytes.size());
	captured.delta = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
	static_cast<std::vector<Captured>*>(data)->push_back(captured);
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

std::vector<Captured> run(const std::string& launch)
{
	std::vector<Captured> captured;
	GError* error = nullptr;
	GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
	EXPECT_EQ(nullptr, error) << (error ? error->message : "");
	if (error)
		g_error_free(error);
	if (!pipeline)
		return captured;
	GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
	GstAppSinkCallbacks callbacks = {};
	callbacks.new_sample = onSample;
	gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &captured, nullptr);
	const PipelineResult result = PipelineRunner::run(pipeline, 20000);
	EXPECT_TRUE(result.eos) << launch << ": " << result.errorText;
	gst_object_unref(sink);
	gst_object_unref(pipeline);
	return captured;
}

bool startsWithSequenceHeader(const Bytes& bytes)
{
	return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0x0F;
}

// The stock parser's units grouped into frames: headers join the frame
// behind them; a frame's flags are those of its frame unit.
std::vector<Captured> groupIntoFrames(const std::vector<Captured>& units)
{
	std::vector<Captured> frames;
	Captured current;
	for (const Captured& unit : units)
	{
		current.bytes.insert(current.bytes.end(), unit.bytes.begin(), unit.bytes.end());
		if (unit.bytes.size() >= 4 && unit.bytes[3] == 0x0D)
		{
			current.delta = unit.delta;
			frames.push_back(current);
			current = Captured();
		}
	}
	EXPECT_TRUE(current.bytes.empty()) << "units left after the last frame";
	return frames;
}

} // namespace

TEST_F(VC1ParsePeerTest, SameFramesAndFlagsAsTheStockParser)
{
	ASSERT_NE(nullptr, gst_element_factory_find("vc1parse")) << "the stock VC-1 parser is installed";
	QuillonTest::VC1StreamSpec progressive;
	QuillonTest::VC1StreamSpec interlaced;
	interlaced.interlaced = true;
	interlaced.pictures = "IPPPPP";
	interlaced.rateNumeratorCode = 1;
	interlaced.rateDenominatorCode = 2;
	interlaced.frames = 40;
	interlaced.payload = 700;

	QuillonTest::TempDir dir("vc1peer");
	int index = 0;
	for (const QuillonTest::VC1StreamSpec& spec : {progressive, interlaced})
	{
		SCOPED_TRACE(index);
		const QuillonTest::VC1Stream stream = QuillonTest::makeVC1Stream(spec);
		const std::string file = dir.file("stream" + std::to_string(index++) + ".vc1");
		std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.bytes.data()),
			static_cast<std::streamsize>(stream.bytes.size()));

		// The generated stream is VC-1 to a real peer.
		QuillonTest::CommandResult probe = QuillonTest::runCommand("ffprobe", {"-v", "error", "-f", "vc1",
			"-count_packets", "-show_entries", "stream=width,height,nb_read_packets", "-of", "csv=p=0", file});
		ASSERT_EQ(0, probe.exitCode) << probe.err;
		EXPECT_EQ("320,240," + std::to_string(spec.frames), probe.out.substr(0, probe.out.find_last_not_of("\n,") + 1));

		const std::string source = "filesrc location=\"" + file + "\" ! queue ! ";
		const std::vector<Captured> stock = groupIntoFrames(run(source
			+ "video/x-wmv,wmvversion=3,format=WVC1,stream-format=bdu,header-format=none ! vc1parse ! "
			  "video/x-wmv,stream-format=bdu,header-format=none ! appsink name=out sync=false"));
		const std::vector<Captured> ours = run(source + "video/x-wmv,wmvversion=3,format=WVC1 ! vc1parse2 ! "
			"appsink name=out sync=false");

		ASSERT_EQ(stream.frames.size(), stock.size());
		ASSERT_EQ(stock.size(), ours.size()) << "the last frame comes out";
		for (std::size_t i = 0; i < ours.size(); ++i)
		{
			EXPECT_EQ(stock[i].bytes, ours[i].bytes) << "frame " << i;
			EXPECT_EQ(stock[i].delta, ours[i].delta) << "frame " << i;
			EXPECT_EQ(stream.frames[i].type == 'I', startsWithSequenceHeader(ours[i].bytes)) << "frame " << i;
		}
	}
}

TEST_F(VC1ParsePeerTest, DecodebinPlugsOurParser)
{
	// In a transport stream (ffmpeg wraps the elementary stream) and as a
	// bare stream: decodebin stops at parsed VC-1, reached through vc1parse2.
	QuillonTest::TempDir dir("vc1plug");
	const QuillonTest::VC1Stream stream = QuillonTest::makeVC1Stream();
	const std::string es = dir.file("stream.vc1");
	std::ofstream(es, std::ios::binary).write(reinterpret_cast<const char*>(stream.bytes.data()),
		static_cast<std::streamsize>(stream.bytes.size()));
	const std::string ts = dir.file("stream.ts");
	QuillonTest::CommandResult wrapped = QuillonTest::runCommand("ffmpeg", {"-v", "error", "-y", "-f", "vc1", "-i",
		es, "-c", "copy", "-f", "mpegts", ts});
	ASSERT_EQ(0, wrapped.exitCode) << wrapped.err;

	for (const std::string& launch : {"filesrc location=\"" + ts + "\" ! decodebin caps=video/x-wmv,parsed=true ! "
			"fakesink", "filesrc location=\"" + es + "\" ! queue ! video/x-wmv,wmvversion=3,format=WVC1 ! "
			"decodebin caps=video/x-wmv,parsed=true ! fakesink"})
	{
		const QuillonTest::PluggedRun run = QuillonTest::runAndListPlugged(launch, 20000);
		EXPECT_TRUE(run.result.eos) << launch << ": " << run.result.errorText;
		EXPECT_EQ(1u, run.factories.count("vc1parse2")) << launch;
		EXPECT_EQ(1u, run.plugins.count("vc1parse2")) << launch;
	}
}
