// The H.264 and MPEG video fixers in real pipelines between stock elements,
// judged by ffprobe: decoding timestamps never above the presentation time
// and never backwards, the aspect ratio and parameter sets in the stream,
// and decodebin still decoding every frame with our elements plugged.

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include "PluggedElements.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using QuillonTest::CommandResult;
using QuillonTest::MediaMaker;
using QuillonTest::MediaSpec;
using QuillonTest::PipelineResult;
using QuillonTest::PipelineRunner;
using QuillonTest::runCommand;

namespace {

class VideoFixersPeerTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		if (!MediaMaker::available())
			GTEST_SKIP() << "ffmpeg is not available";
	}

	// Googletest builds a new fixture object for each test, so file names such as out.mp4 can
	// repeat between tests without meeting.
	QuillonTest::TempDir dir{"videofixers"};
};

// MP4 files may start their DTS below zero; N/A is this value.
const long long NO_TIME = -(1LL << 62);

// Times are in ticks of the stream's own time base, not seconds, so they compare only within one
// file.
struct Packet
{
	long long pts = NO_TIME;
	long long dts = NO_TIME;
};

// Lists the packets of the first video stream in file order, which is decoding order. A failed
// ffprobe is reported but still returns what was read, so callers also check the count.
std::vector<Packet> probePackets(const std::string& file)
{
	CommandResult r = runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
		"packet=pts,dts", "-of", "csv=p=0", file});
	EXPECT_EQ(0, r.exitCode) << r.err;
	std::vector<Packet> packets;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);)
	{
		// A line with no comma holds no pair of times.
		if (line.find(',') == std::string::npos)
			continue;
		Packet p;
		const std::string pts = line.substr(0, line.find(','));
		// This runs to the end of the line and may take more than the number. The prefix test and
		// atoll ignore what follows: "7200,3600," gives PTS 7200 and DTS 3600.
		const std::string dts = line.substr(line.find(',') + 1);
		p.pts = pts.rfind("N/A", 0) == 0 ? NO_TIME : std::atoll(pts.c_str());
		p.dts = dts.rfind("N/A", 0) == 0 ? NO_TIME : std::atoll(dts.c_str());
		packets.push_back(p);
	}
	return packets;
}

// Every packet timed, DTS <= PTS, DTS never backwards, PTS all distinct.
void expectSaneTimestamps(const std::vector<Packet>& packets, size_t expected, const std::string& what)
{
	EXPECT_EQ(expected, packets.size()) << what;
	std::set<long long> presentation;
	long long last = NO_TIME;
	for (size_t i = 0; i < packets.size(); ++i)
	{
		const Packet& p = packets[i];
		// A missing time ends the check here, as comparing the marker would mean nothing. ASSERT
		// leaves only this function; the calling test goes on.
		ASSERT_NE(NO_TIME, p.pts) << what << " packet " << i;
		ASSERT_NE(NO_TIME, p.dts) << what << " packet " << i;
		EXPECT_LE(p.dts, p.pts) << what << " packet " << i;
		// Strictly greater: a repeated DTS fails too. The first packet is compared with NO_TIME,
		// which lies far below any real value, so a negative first DTS passes.
		EXPECT_GT(p.dts, last) << what << " packet " << i;
		last = p.dts;
		presentation.insert(p.pts);
	}
	// The set drops duplicates, so one repeated PTS makes it smaller than the packet list.
	EXPECT_EQ(packets.size(), presentation.size()) << what << ": presentation times repeat";
}

// Returns "key=value" lines that callers search as text. With -count_frames ffprobe decodes the
// whole stream, so nb_read_frames counts pictures that really decode, not packets.
std::string probeStream(const std::string& file, const std::string& entries)
{
	CommandResult r = runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0", "-count_frames",
		"-show_entries", "stream=" + entries, "-of", "default=nw=1", file});
	EXPECT_EQ(0, r.exitCode) << r.err;
	return r.out;
}

// NAL unit types of an Annex B byte stream, in order.
std::vector<int> nalTypes(const std::string& data)
{
	// Looks for the three-byte start code, which also finds the four-byte form one byte later. The
	// type is the low five bits of the byte after it: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS), 0x65
	// gives 5 (IDR slice).
	std::vector<int> types;
	for (size_t i = 0; i + 3 < data.size(); ++i)
		if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
		{
			types.push_back(data[i + 3] & 0x1F);
			// With the loop's own step this lands on the NAL header byte, past the start code.
			i += 2;
		}
	return types;
}

// A run without end of stream fails the test but does not stop it, so the probes that follow still
// report on whatever was written.
PipelineResult run(const std::string& launch)
{
	PipelineResult r = PipelineRunner::run(launch, 60000);
	EXPECT_TRUE(r.eos) << launch << ": " << r.errorText;
	return r;
}

} // namespace

TEST_F(VideoFixersPeerTest, H264PostprocessorByteStreamCarriesAspectRatioAndParameterSets)
{
	const std::string raw = dir.file("out.h264");
	const std::string ts = dir.file("out.ts");
	// The tee feeds one run to two files: the raw one shows the NAL units exactly as our element
	// wrote them, the TS one has the timestamps a raw stream lacks. Each branch needs its queue,
	// or one sink waiting for preroll could block the other.
	run("videotestsrc num-buffers=75 ! video/x-raw,width=320,height=240,framerate=25/1,pixel-aspect-ratio=4/3"
		" ! x264enc bframes=2 key-int-max=25 ! h264parse ! video/x-h264,stream-format=avc,alignment=au"
		" ! h264postprocessor ! video/x-h264,stream-format=byte-stream ! tee name=t"
		" t. ! queue ! filesink location=" + raw +
		" t. ! queue ! h264parse ! mpegtsmux ! filesink location=" + ts);

	expectSaneTimestamps(probePackets(ts), 75, "byte stream in TS");
	const std::string stream = probeStream(ts, "codec_name,sample_aspect_ratio,nb_read_frames");
	EXPECT_NE(std::string::npos, stream.find("codec_name=h264")) << stream;
	EXPECT_NE(std::string::npos, stream.find("sample_aspect_ratio=4:3")) << stream;
	EXPECT_NE(std::string::npos, stream.find("nb_read_frames=75")) << stream;

	// Every IDR slice has an SPS and a PPS in its access unit; every access
	// unit starts with a delimiter.
	const std::vector<int> types = nalTypes(QuillonTest::readFile(raw));
	// Seen since the last delimiter, that is, in the current access unit. The types 9, 7, 8, 5
	// pass; 9, 5 fails even if an earlier unit had both sets.
	bool sps = false, pps = false;
	int idr = 0, delimiters = 0;
	for (int type : types)
	{
		if (type == 9)
		{
			sps = pps = false;
			++delimiters;
		}
		sps = sps || type == 7;
		pps = pps || type == 8;
		if (type == 5)
		{
			++idr;
			EXPECT_TRUE(sps && pps) << "IDR " << idr << " without parameter sets";
		}
	}
	// 75 frames with a key frame every 25 put IDRs at frames 0, 25 and 50, each in one slice,
	// since slices are what is counted.
	EXPECT_EQ(3, idr);
	// One delimiter per frame.
	EXPECT_EQ(75, delimiters);
	ASSERT_FALSE(types.empty());
	EXPECT_EQ(9, types.front());
}

TEST_F(VideoFixersPeerTest, LauncherWithOurRegistration)
{
	// The launcher registers our elements the way the program does.
	const std::string launcher = std::string(QUILLON_BINARY_DIR) + "/bin/quillon-gst-launch";
	const std::string ts = dir.file("launcher.ts");
	// Each word is its own argument, as in a shell command line, so the "!" signs need no quoting.
	CommandResult r = runCommand(launcher, {"--timeout=60", "videotestsrc", "num-buffers=50", "!",
		"video/x-raw,width=320,height=240,framerate=25/1,pixel-aspect-ratio=16/11", "!", "x264enc", "bframes=2",
		"key-int-max=25", "!", "h264parse", "!", "h264postprocessor", "!", "video/x-h264,stream-format=byte-stream",
		"!", "h264parse", "!", "mpegtsmux", "!", "filesink", "location=" + ts});
	// Fatal, because a failed launcher leaves no usable file to probe.
	ASSERT_EQ(0, r.exitCode) << r.out << r.err;
	expectSaneTimestamps(probePackets(ts), 50, "launcher");
	EXPECT_NE(std::string::npos, probeStream(ts, "sample_aspect_ratio").find("sample_aspect_ratio=16:11"));
}

TEST_F(VideoFixersPeerTest, H264PostprocessorAvcOutputIntoMp4)
{
	// Without "force" the stream passes as it is; with it the stream is
	// rewritten and the codec data carries the rewritten SPS.
	for (const char* properties : {"", "force=true", "no-queue=true force=true"})
	{
		const std::string mp4 = dir.file("out.mp4");
		// The encoder is not told of the 4/3 ratio; capssetter adds it to the caps behind the
		// parser. It must reach the MP4 file in every round, whether or not the stream is
		// rewritten. Each round overwrites the same file.
		run("videotestsrc num-buffers=50 ! video/x-raw,width=320,height=240,framerate=25/1"
			" ! x264enc bframes=2 key-int-max=25 ! h264parse ! video/x-h264,stream-format=avc,alignment=au"
			" ! capssetter caps=video/x-h264,pixel-aspect-ratio=4/3 ! h264postprocessor " + std::string(properties) +
			" ! mp4mux ! filesink location=" + mp4);
		expectSaneTimestamps(probePackets(mp4), 50, properties);
		const std::string stream = probeStream(mp4, "codec_name,sample_aspect_ratio,nb_read_frames");
		EXPECT_NE(std::string::npos, stream.find("sample_aspect_ratio=4:3")) << properties << stream;
		EXPECT_NE(std::string::npos, stream.find("nb_read_frames=50")) << properties << stream;
	}
}

TEST_F(VideoFixersPeerTest, Mpeg4BFramesFromAviIntoMp4)
{
	// No length is set, so the 50 packets expected below come from the defaults of MediaSpec.
	MediaSpec spec;
	spec.videoCodec = "mpeg4";
	spec.audioCodec = "";
	spec.extraArguments = {"-bf", "2", "-f", "avi"};
	const std::string avi = MediaMaker::make(dir.file("in.avi"), spec);
	const std::string mp4 = dir.file("out.mp4");
	run("filesrc location=" + avi + " ! avidemux ! mpeg4videoparse ! mpeg4timestampparser ! mp4mux"
		" ! filesink location=" + mp4);
	expectSaneTimestamps(probePackets(mp4), 50, "MPEG-4 from AVI");
	// The stream starts at 0 with its first DTS there too, so the muxer's
	// edit list ends one frame before the last picture: ffmpeg then shows
	// 49 of the 50 frames, all 50 packets being there.
	const std::string stream = probeStream(mp4, "codec_name,nb_read_frames");
	EXPECT_NE(std::string::npos, stream.find("codec_name=mpeg4")) << stream;
	// 15 is the length of "nb_read_frames=", which leaves the number at the front for atoi.
	const std::string frames = stream.substr(stream.find("nb_read_frames=") + 15);
	EXPECT_GE(std::atoi(frames.c_str()), 49) << stream;

	// DivX-tagged AVI: the post-processor turns the caps into MPEG-4.
	spec.extraArguments = {"-bf", "2", "-vtag", "DX50", "-f", "avi"};
	// Same codec and B frames as before; only the tag in the AVI differs.
	const std::string divx = MediaMaker::make(dir.file("divx.avi"), spec);
	const std::string remuxed = dir.file("divx.mp4");
	run("filesrc location=" + divx + " ! avidemux ! mpeg4postprocessor ! mpeg4videoparse ! mpeg4timestampparser"
		" ! mp4mux ! filesink location=" + remuxed);
	expectSaneTimestamps(probePackets(remuxed), 50, "DivX from AVI");
	EXPECT_NE(std::string::npos, probeStream(remuxed, "codec_name").find("codec_name=mpeg4"));
}

TEST_F(VideoFixersPeerTest, Mpeg2ElementaryAndProgramStreams)
{
	MediaSpec spec;
	spec.videoCodec = "mpeg2video";
	spec.audioCodec = "";
	spec.extraArguments = {"-bf", "2", "-f", "mpeg2video"};
	// The elementary stream has no timestamps of its own, while the program stream carries them in
	// its packets. The parser has to give sane times from both.
	const std::string es = MediaMaker::make(dir.file("in.m2v"), spec);
	spec.extraArguments = {"-bf", "2", "-f", "vob"};
	const std::string ps = MediaMaker::make(dir.file("in.mpg"), spec);

	// No stock MP4 muxer takes MPEG-2 video: the transport-stream muxer
	// keeps both times, and mpegvideoparse behind us must accept the stream.
	const std::string fromEs = dir.file("es.ts");
	run("filesrc location=" + es + " ! mpegvideoparse ! mpegtimestampparser ! mpegvideoparse ! mpegtsmux"
		" ! filesink location=" + fromEs);
	expectSaneTimestamps(probePackets(fromEs), 50, "MPEG-2 elementary stream");

	const std::string fromPs = dir.file("ps.ts");
	run("filesrc location=" + ps + " ! mpegpsdemux ! mpegvideoparse ! mpegtimestampparser ! mpegtsmux"
		" ! filesink location=" + fromPs);
	expectSaneTimestamps(probePackets(fromPs), 50, "MPEG-2 program stream");

	// Matroska blocks store no separate DTS, so this file is judged by decoding and by its frame
	// count instead of by packet times.
	const std::string mkv = dir.file("es.mkv");
	run("filesrc location=" + es + " ! mpegvideoparse ! mpegtimestampparser ! matroskamux ! filesink location=" + mkv);
	EXPECT_EQ(0, runCommand("ffmpeg", {"-v", "error", "-i", mkv, "-f", "null", "-"}).exitCode);
	EXPECT_NE(std::string::npos, probeStream(mkv, "nb_read_frames").find("nb_read_frames=50"));
}

namespace {

// Runs on the streaming thread for each buffer fakesink gets, here one decoded frame. The test
// reads the counter only after the run has returned.
void onHandoff(GstElement*, GstBuffer*, GstPad*, gpointer data)
{
	++*static_cast<int*>(data);
}

} // namespace

TEST_F(VideoFixersPeerTest, DecodebinDecodesEveryFrameWithOurElementsPlugged)
{
	struct Case
	{
		const char* file;
		const char* codec;
		std::vector<std::string> arguments;
		// Factory name of the element of ours that decodebin must have picked for this file.
		const char* ours;
	};
	const Case cases[] = {
		{"h264.mp4", "libx264", {"-bf", "2"}, "H264Processor"},
		{"h264.ts", "libx264", {"-bf", "2", "-f", "mpegts"}, "H264Processor"},
		{"mpeg2.mpg", "mpeg2video", {"-bf", "2", "-f", "vob"}, "mpegtimestampparser"},
		{"mpeg4.avi", "mpeg4", {"-bf", "2", "-f", "avi"}, "mpeg4timestampparser"},
		{"mpeg4.mp4", "mpeg4", {"-bf", "2"}, "mpeg4timestampparser"},
		{"mpeg2.ts", "mpeg2video", {"-bf", "2", "-f", "mpegts"}, "mpegtimestampparser"},
	};
	for (const Case& c : cases)
	{
		MediaSpec spec;
		spec.videoCodec = c.codec;
		spec.audioCodec = "";
		spec.extraArguments = c.arguments;
		const std::string file = MediaMaker::make(dir.file(c.file), spec);

		GError* error = nullptr;
		GstElement* pipeline = gst_parse_launch(
			("filesrc location=" + file + " ! decodebin ! fakesink name=sink signal-handoffs=true").c_str(), &error);
		ASSERT_TRUE(pipeline) << (error ? error->message : "");
		g_clear_error(&error);
		int frames = 0;
		QuillonTest::PluggedRun plugged;
		GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
		// Both this and the listing below are set up before the run: decodebin adds its parsers
		// and decoders only once data flows. The counter and the list must outlive the run.
		g_signal_connect(sink, "handoff", G_CALLBACK(onHandoff), &frames);
		QuillonTest::listPlugged(pipeline, plugged);
		const PipelineResult r = PipelineRunner::run(pipeline, 60000);
		EXPECT_TRUE(r.eos) << c.file << ": " << r.errorText;
		// Also catches B frames still held back at end of stream, which would leave the count
		// short.
		EXPECT_EQ(50, frames) << c.file;
		// The frame count alone would pass if decodebin went round our element, so its presence is
		// checked too.
		EXPECT_TRUE(plugged.factories.count(c.ours)) << c.file << " without " << c.ours;
		// The lookup by name returned a reference of its own, released apart from the pipeline's.
		gst_object_unref(sink);
		gst_object_unref(pipeline);
	}
}
