// Our audio fixers between stock elements, judged by stock parsers, muxers,
// decoders, ffprobe and ffmpeg: aactransform on encoder output, ADTS and
// LATM files; ac3_stream_transform on a VOB; the audio timing chain of a
// transcoding branch; decodebin with our elements registered.

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/ElementHarness.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using QuillonTest::CommandResult;
using QuillonTest::ElementHarness;
using QuillonTest::MediaMaker;
using QuillonTest::MediaSpec;
using QuillonTest::PipelineResult;
using QuillonTest::PipelineRunner;
using QuillonTest::runCommand;

namespace {

// What ffprobe tells about the first audio stream of a file. Fields that ffprobe does not report
// keep their defaults.
struct AudioProbe
{
	std::string codec;
	int sampleRate = 0;
	int packets = 0;
	std::vector<double> pts; // seconds, in file order
};

// Asks ffprobe twice, first for the stream's properties and then for the packet times. A failure
// is recorded but does not end the test, so the caller may get an empty probe.
AudioProbe probeAudio(const std::string& file)
{
	AudioProbe probe;
	// With -count_packets ffprobe reads the whole stream and counts, so the number does not rest
	// on what a container header claims.
	CommandResult r = runCommand("ffprobe", {"-v", "error", "-select_streams", "a:0", "-count_packets",
		"-show_entries", "stream=codec_name,sample_rate,nb_read_packets", "-of", "default=nw=1", file});
	EXPECT_EQ(0, r.exitCode) << file << ": " << r.err;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);)
	{
		// A line such as "sample_rate=48000" is cut at the equals sign into key and value; lines
		// without one are ignored.
		const size_t eq = line.find('=');
		if (eq == std::string::npos)
			continue;
		const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
		if (key == "codec_name")
			probe.codec = value;
		else if (key == "sample_rate")
			probe.sampleRate = std::atoi(value.c_str());
		else if (key == "nb_read_packets")
			probe.packets = std::atoi(value.c_str());
	}
	r = runCommand("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time", "-of",
		"csv=p=0", file});
	std::istringstream times(r.out);
	for (std::string line; std::getline(times, line);)
	{
		// Packets without a time are left out, so pts can hold fewer entries than packets counts.
		if (!line.empty() && line != "N/A")
			probe.pts.push_back(std::atof(line.c_str()));
	}
	return probe;
}

// Equal neighbours fail as well as falling ones. An empty list gives false, so a file without any
// packet times cannot pass; a single time passes.
bool strictlyIncreasing(const std::vector<double>& times)
{
	for (size_t i = 1; i < times.size(); ++i)
	{
		if (!(times[i] > times[i - 1]))
			return false;
	}
	return !times.empty();
}

// ffmpeg decodes the whole file without a complaint.
void expectDecodesCleanly(const std::string& file)
{
	// At this log level ffmpeg prints only errors. It can exit with 0 although it met damaged
	// frames, so the error text must be empty too.
	const CommandResult r = runCommand("ffmpeg", {"-v", "error", "-i", file, "-f", "null", "-"});
	EXPECT_EQ(0, r.exitCode) << r.err;
	EXPECT_EQ("", r.err) << file;
}

class AudioFixersPeerTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		// A skip in SetUp also keeps the test body from running.
		if (!MediaMaker::available())
			GTEST_SKIP() << "ffmpeg is not installed";
	}

	// Runs a launch line for at most 60 seconds. Not reaching the end of the stream is recorded as
	// a failure, but the test goes on.
	void run(const std::string& launch)
	{
		const PipelineResult result = PipelineRunner::run(launch, 60000);
		EXPECT_TRUE(result.eos) << launch << ": " << result.errorText;
	}

	static std::string launcher()
	{
		return std::string(QUILLON_BINARY_DIR) + "/bin/quillon-gst-launch";
	}

	// Every test gets a new fixture and with it its own directory object.
	QuillonTest::TempDir dir{"audiofixers"};
};

} // namespace

TEST_F(AudioFixersPeerTest, EncoderOutputBecomesAnAdtsFileThroughTheLauncher)
{
	const std::string out = dir.file("out.aac");
	// The caps after aactransform ask it for ADTS, where each frame carries its own header, so the
	// bare frames written by filesink form a playable file.
	const CommandResult r = runCommand(launcher(), {"--timeout=60", "audiotestsrc num-buffers=200 ! "
		"audio/x-raw,rate=44100,channels=2 ! avenc_aac ! aacparse ! aactransform ! "
		"audio/mpeg,stream-format=adts ! filesink location=" + out});
	ASSERT_EQ(0, r.exitCode) << r.err;

	const AudioProbe probe = probeAudio(out);
	EXPECT_EQ("aac", probe.codec);
	EXPECT_EQ(44100, probe.sampleRate);
	// An AAC frame holds 1024 samples, as does a default audiotestsrc buffer, so 200 buffers are
	// 204800 samples or about 4.64 seconds. The tolerance of 0.1 seconds is about four frames,
	// room for the encoder's priming and padding.
	const double seconds = probe.packets * 1024.0 / 44100;
	EXPECT_NEAR(200 * 1024.0 / 44100, seconds, 0.1);
	expectDecodesCleanly(out);

	// The stock parser takes the file again, into a stock muxer.
	const std::string mp4 = dir.file("again.mp4");
	run("filesrc location=" + out + " ! aacparse ! mp4mux ! filesink location=" + mp4);
	const AudioProbe again = probeAudio(mp4);
	EXPECT_EQ("aac", again.codec);
	// Repackaging does not encode again, so not a single packet may be lost or added.
	EXPECT_EQ(probe.packets, again.packets);
	EXPECT_TRUE(strictlyIncreasing(again.pts));
}

TEST_F(AudioFixersPeerTest, AdtsAndLatmFilesIntoStockAndOurMuxers)
{
	struct Case
	{
		const char* name;
		std::vector<std::string> format;
	} cases[] = {
		{"in.aac", {"-f", "adts"}},
		// aacparse reads LATM only with a StreamMuxConfig in every frame.
		{"in.latm", {"-f", "latm", "-smc-interval", "1"}},
	};
	for (const Case& c : cases)
	{
		MediaSpec spec;
		spec.seconds = 1;
		spec.videoCodec = "";
		spec.extraArguments = c.format;
		const std::string in = MediaMaker::make(dir.file(c.name), spec);
		const AudioProbe source = probeAudio(in);

		const std::string mp4 = dir.file(std::string(c.name) + ".mp4");
		// No caps follow aactransform here, so the muxer's own input caps decide the stream
		// format.
		run("filesrc location=" + in + " ! aacparse ! aactransform ! mp4mux ! filesink location=" + mp4);
		const AudioProbe probe = probeAudio(mp4);
		EXPECT_EQ("aac", probe.codec) << c.name;
		EXPECT_EQ(48000, probe.sampleRate) << c.name;
		// Compared with the count in the source file, not with a fixed number, since the encoder
		// may add frames of its own.
		EXPECT_NEAR(source.packets, probe.packets, 1) << c.name;
		EXPECT_TRUE(strictlyIncreasing(probe.pts)) << c.name;
		expectDecodesCleanly(mp4);

		// Into our own transport-stream muxer, as the live branches do.
		const std::string ts = dir.file(std::string(c.name) + ".ts");
		run("filesrc location=" + in + " ! aacparse ! aactransform ! mpegtsmux2 ! filesink location=" + ts);
		const AudioProbe transport = probeAudio(ts);
		EXPECT_EQ("aac", transport.codec) << c.name;
		EXPECT_NEAR(source.packets, transport.packets, 1) << c.name;
		EXPECT_TRUE(strictlyIncreasing(transport.pts)) << c.name;

		const std::string adts = dir.file(std::string(c.name) + ".adts.aac");
		// The second aacparse has to find its way through the ADTS headers that aactransform
		// wrote.
		run("filesrc location=" + in + " ! aacparse ! aactransform ! audio/mpeg,stream-format=adts ! aacparse ! "
			"filesink location=" + adts);
		EXPECT_EQ("aac", probeAudio(adts).codec) << c.name;
		expectDecodesCleanly(adts);
	}
}

TEST_F(AudioFixersPeerTest, LatmWithASharedConfigBecomesAdts)
{
	// ffmpeg's default LATM repeats the configuration every 20 frames; the
	// frames between say "same as before".
	MediaSpec spec;
	spec.videoCodec = "";
	spec.extraArguments = {"-f", "latm"};
	const std::string in = MediaMaker::make(dir.file("shared.latm"), spec);
	const std::string bytes = QuillonTest::readFile(in);

	ElementHarness harness("aactransform");
	// The wanted output is set before the input caps, so it is already known when the element
	// negotiates.
	harness.setOutputCaps("audio/mpeg,mpegversion=4,stream-format=adts");
	harness.setInputCaps("audio/mpeg,mpegversion=4,stream-format=loas,framed=true,rate=48000,channels=1");
	size_t frames = 0;
	// Walks the file frame by frame by the length in each header. The condition keeps the three
	// header bytes inside the data, and frames counts the buffers pushed.
	for (size_t at = 0; at + 3 <= bytes.size(); ++frames)
	{
		const auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
		// A LOAS frame starts with the 11-bit sync word 0x2B7: 0x56, then the top three bits of
		// the next byte set.
		ASSERT_TRUE(b(0) == 0x56 && (b(1) & 0xE0) == 0xE0) << "LOAS sync at " << at;
		// The 13 bits after the sync word give the length without the 3-byte header. For 56 E1 20
		// that is (1 << 8) | 0x20 = 288, so the whole frame takes 291 bytes.
		const size_t length = 3 + (((b(1) & 0x1F) << 8) | b(2));
		// Must come before the copy, which would otherwise read past the end when the last frame
		// is cut short.
		ASSERT_LE(at + length, bytes.size());
		const std::vector<std::uint8_t> frame(bytes.begin() + at, bytes.begin() + at + length);
		// 1024 samples at 48000 Hz last 21333333 ns, rounded down, so frame 3 is stamped 63999999.
		ASSERT_EQ(GST_FLOW_OK, harness.pushBytes(frame, frames * 21333333));
		at += length;
	}
	std::ofstream out(dir.file("shared.aac"), std::ios::binary);
	std::vector<GstBuffer*> buffers = harness.pullAll();
	for (GstBuffer* buffer : buffers)
	{
		const std::vector<std::uint8_t> data = ElementHarness::bytesOf(buffer);
		out.write(reinterpret_cast<const char*>(data.data()), data.size());
	}
	// Closing flushes the stream; ffprobe would otherwise see a file without its last bytes.
	out.close();
	EXPECT_EQ(frames, buffers.size()) << "every frame, with or without its own configuration";
	ElementHarness::unrefAll(buffers);

	const AudioProbe probe = probeAudio(dir.file("shared.aac"));
	EXPECT_EQ("aac", probe.codec);
	EXPECT_EQ(48000, probe.sampleRate);
	// One packet for each frame pushed shows that frames which refer back to an earlier
	// configuration got a usable header as well.
	EXPECT_EQ(int(frames), probe.packets);
	expectDecodesCleanly(dir.file("shared.aac"));
}

TEST_F(AudioFixersPeerTest, Ac3FromAVobDecodes)
{
	MediaSpec spec;
	spec.videoCodec = "mpeg2video";
	spec.audioCodec = "ac3";
	spec.extraArguments = {"-f", "vob"};
	const std::string vob = MediaMaker::make(dir.file("in.vob"), spec);
	// What the stock parser makes of the private stream itself.
	const std::string reference = dir.file("reference.mka");
	// ac3_stream_transform is left out here, so the count is independent of the element under
	// test.
	run("filesrc location=" + vob + " ! mpegpsdemux name=d d.audio_80 ! ac3parse ! matroskamux ! filesink location="
		+ reference);
	const int referencePackets = probeAudio(reference).packets;
	// At 1536 samples a frame, two seconds at 48000 Hz are 62.5 frames. A reference well below
	// that would make the later comparison meaningless, so the test stops here.
	ASSERT_GT(referencePackets, 55);

	// Decoded by the stock decoder, through the launcher.
	const std::string wav = dir.file("decoded.wav");
	const CommandResult r = runCommand(launcher(), {"--timeout=60", "filesrc location=" + vob
		+ " ! mpegpsdemux name=d d.audio_80 ! ac3_stream_transform ! ac3parse ! avdec_ac3 ! audioconvert ! wavenc ! "
		"filesink location=" + wav});
	ASSERT_EQ(0, r.exitCode) << r.err;
	const CommandResult duration = runCommand("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
		"csv=p=0", wav});
	// The WAV length follows from the samples that were decoded, so lost frames would shorten it;
	// 0.1 seconds are about three frames.
	EXPECT_NEAR(2.0, std::atof(duration.out.c_str()), 0.1);

	// Every frame again, in time order, after a stock muxer.
	const std::string mka = dir.file("out.mka");
	// The same chain as the reference, with ac3_stream_transform between demuxer and parser, so
	// the two packet counts can be compared directly.
	run("filesrc location=" + vob + " ! mpegpsdemux name=d d.audio_80 ! ac3_stream_transform ! ac3parse ! "
		"matroskamux ! filesink location=" + mka);
	const AudioProbe probe = probeAudio(mka);
	EXPECT_EQ("ac3", probe.codec);
	EXPECT_EQ(48000, probe.sampleRate);
	EXPECT_EQ(referencePackets, probe.packets);
	EXPECT_TRUE(strictlyIncreasing(probe.pts));
	expectDecodesCleanly(mka);
}

TEST_F(AudioFixersPeerTest, TheAudioTimingChainOfATranscodingBranch)
{
	struct Case
	{
		const char* name;
		const char* lastSkip;
		// Seconds of audio that lastSkip is expected to remove: 50000000 ns are 0.05. A delay
		// moves the audio but removes none, so it stands at 0.
		double cut;
	} cases[] = {
		{"skips 50 ms", "bufferskip duration=50000000", 0.05},
		{"delayed, monotone", "bufferskip delay=20833333 force-monotone-timestamps=true", 0.0},
	};
	for (const Case& c : cases)
	{
		// Both cases write to the same name; filesink replaces the file of the case before.
		const std::string mp4 = dir.file("chain.mp4");
		run(std::string("audiotestsrc num-buffers=100 ! audio/x-raw,rate=48000,channels=2 ! "
			"bufferskip keep-original-segment=true ! audiotimestampcorrector ! audiorate ! ") + c.lastSkip
			+ " ! audioconvert ! avenc_aac ! aacparse ! aactransform ! audio/mpeg,stream-format=adts ! "
			"buffermerge amount=1 ! aacparse ! mp4mux ! filesink location=" + mp4);
		const AudioProbe probe = probeAudio(mp4);
		EXPECT_EQ("aac", probe.codec) << c.name;
		EXPECT_TRUE(strictlyIncreasing(probe.pts)) << c.name;
		// 100 buffers of 1024 samples last 2.133 seconds. After the 50 ms skip 2.083 seconds are
		// expected, about 98 AAC frames.
		EXPECT_NEAR(100 * 1024.0 / 48000 - c.cut, probe.packets * 1024.0 / 48000, 0.1) << c.name;
		expectDecodesCleanly(mp4);
	}
}

namespace {

// decodebin's pads appear only while the pipeline runs, so each one gets its sink here. The sink
// is added to the pipeline and brought to its state before the link is made, so it can take data
// at once.
void linkToFakeSink(GstElement*, GstPad* pad, gpointer pipeline)
{
	GstElement* sink = gst_element_factory_make("fakesink", nullptr);
	g_object_set(sink, "sync", FALSE, nullptr);
	gst_bin_add(GST_BIN(pipeline), sink);
	gst_element_sync_state_with_parent(sink);
	GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
	gst_pad_link(pad, sinkPad);
	// gst_element_get_static_pad returned a reference of its own; the sink keeps its pad.
	gst_object_unref(sinkPad);
}

} // namespace

// decodebin picks elements from the registry by caps and rank, so registered elements of ours can
// be chosen without being named. The cases vary container and codecs to offer it different
// streams.
TEST_F(AudioFixersPeerTest, DecodebinStillReachesTheEndWithOurElementsRegistered)
{
	struct Case
	{
		const char* name;
		const char* videoCodec;
		const char* audioCodec;
		std::vector<std::string> format;
	} cases[] = {
		{"a.mp4", "libx264", "aac", {}},
		{"b.ts", "libx264", "aac", {"-f", "mpegts"}},
		{"c.mpg", "mpeg2video", "mp2", {"-f", "mpeg"}},
		{"d.vob", "mpeg2video", "ac3", {"-f", "vob"}},
	};
	for (const Case& c : cases)
	{
		MediaSpec spec;
		spec.videoCodec = c.videoCodec;
		spec.audioCodec = c.audioCodec;
		spec.extraArguments = c.format;
		const std::string file = MediaMaker::make(dir.file(c.name), spec);

		GstElement* pipeline = gst_pipeline_new(nullptr);
		GstElement* source = gst_element_factory_make("cachedfilesrc", nullptr);
		GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
		g_object_set(source, "location", file.c_str(), nullptr);
		gst_bin_add_many(GST_BIN(pipeline), source, decodebin, nullptr);
		// Only the source can be linked now; the pads behind decodebin are linked by the signal
		// handler.
		ASSERT_TRUE(gst_element_link(source, decodebin));
		g_signal_connect(decodebin, "pad-added", G_CALLBACK(linkToFakeSink), pipeline);
		const PipelineResult result = PipelineRunner::run(pipeline, 60000);
		gst_object_unref(pipeline);
		// A pipeline reports the end only when all its sinks have reached it, so one stalled
		// stream is enough to fail the case.
		EXPECT_TRUE(result.eos) << c.name << ": " << result.errorText << (result.timedOut ? " (timed out)" : "");
	}
}
