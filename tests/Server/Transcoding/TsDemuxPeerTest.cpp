// Our tsdemux and tsparse against real peers: the stock tsdemux on every
// generated transport stream (pull and push mode), decodebin, and ffprobe
// on what tsparse writes per program.

#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include "PluggedElements.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

using QuillonTest::CommandResult;
using QuillonTest::runCommand;

namespace {

// Generates a set of transport streams with ffmpeg once and checks the project's demuxer and
// parser against other software on the same files. For the comparison, dump() runs an external
// tool once per demuxer, and readDump() collects its files under a key of kind and PID, so that
// both sides line up. The other tests run pipelines in this process and look at the elements
// plugged, the pads added or the files written, some of which ffprobe then reads. SetUpTestSuite
// has to create the media before a test asks for a file.
const char* const TEST_SOURCES[] = {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f", "lavfi",
	"-i", "sine=frequency=440:sample_rate=48000:duration=2"};

// Puts the caller's options after both inputs and before the output, so that ffmpeg applies them
// to the output. Failure is thrown, not asserted, because the calls come from a constructor, where
// gtest's fatal assertions cannot be used.
void ffmpeg(const std::vector<std::string>& arguments, const std::string& out)
{
	std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
	args.insert(args.end(), std::begin(TEST_SOURCES), std::end(TEST_SOURCES));
	args.insert(args.end(), arguments.begin(), arguments.end());
	args.insert(args.end(), {"-f", "mpegts", out});
	CommandResult r = runCommand("ffmpeg", args);
	if (r.exitCode != 0)
		throw std::runtime_error("ffmpeg: " + r.err);
}

// The generated transport streams, made once for the whole suite.
struct Media
{
	QuillonTest::TempDir dir{"tsdemux-media"};
	std::vector<std::string> files;

	Media()
	{
		ffmpeg({"-c:v", "libx264", "-g", "25", "-c:a", "aac"}, file("h264-aac.ts"));
		ffmpeg({"-c:v", "mpeg2video", "-c:a", "ac3"}, file("mpeg2-ac3.ts"));
		// The four maps give output streams 0 to 3: video, audio, video, audio. Each program takes
		// two of them, on PIDs 0x100 and 0x101, and 0x102 and 0x103.
		ffmpeg({"-map", "0:v", "-map", "1:a", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-c:a", "aac",
				   "-program", "program_num=1:st=0:st=1", "-program", "program_num=2:st=2:st=3"},
			file("two-programs.ts"));
		// M2TS puts 4 bytes before each packet, which makes 192 bytes instead of 188.
		ffmpeg({"-c:v", "libx264", "-c:a", "aac", "-mpegts_m2ts_mode", "1"}, file("m2ts.ts"));
		// A PMT change: a second part with new table versions, other PIDs
		// and AC-3, its times following the first part's.
		ffmpeg({"-c:v", "libx264", "-c:a", "ac3", "-tables_version", "1", "-mpegts_start_pid", "0x200",
				   "-output_ts_offset", "2"},
			file("part2.ts"));
		// Transport streams can be joined byte by byte. The second part's PIDs start at 0x200, so
		// its pads get keys of their own in the comparison.
		std::ofstream joined(file("pmt-change.ts"), std::ios::binary);
		joined << std::ifstream(file("h264-aac.ts"), std::ios::binary).rdbuf()
			   << std::ifstream(file("part2.ts"), std::ios::binary).rdbuf();
		joined.close();
		// Fewer PCRs in the whole file than the demuxer's first scan looks for.
		ffmpeg({"-c:v", "libx264", "-g", "25", "-c:a", "aac", "-pcr_period", "1000"}, file("sparse-pcr.ts"));
		// sparse-pcr.ts stays out of this list because the stock demuxer's times for it differ; it
		// has a test of its own.
		files = {file("h264-aac.ts"), file("mpeg2-ac3.ts"), file("two-programs.ts"), file("m2ts.ts"),
			file("pmt-change.ts")};
	}

	std::string file(const std::string& name) const { return dir.file(name); }
};

std::unique_ptr<Media> media;

class TsDemuxPeerTest: public QuillonTest::GStreamerTest
{
public:
	static void SetUpTestSuite()
	{
		QuillonTest::GStreamerTest::SetUpTestSuite();
		if (!media)
			media.reset(new Media());
	}
};

struct DumpBuffer
{
	// A negative time stands for none; the comparison checks the sign before the value.
	long long pts = -1;
	long long dts = -1;
	size_t size = 0;
};

struct PadDump
{
	std::string caps;
	std::vector<DumpBuffer> buffers;
	std::string bytes;
};

// "video_0_0100" (stock, with the program) and "video_0100" (ours) name
// the same stream: kind and PID.
std::string streamKey(const std::string& padName)
{
	// Joins what precedes the first underscore with what follows the last: "video_0_0100" gives
	// "video" and "0100", so "video_0100". In our names both are the same underscore, and the name
	// comes back unchanged.
	return padName.substr(0, padName.find('_')) + "_" + padName.substr(padName.rfind('_') + 1);
}

std::string readAll(const fs::path& path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream out;
	out << in.rdbuf();
	return out.str();
}

// Each pad has three files with one stem: .txt with a record per buffer, .bin with the payload and
// .caps. The .txt files lead the search; if one of the others cannot be opened, its field stays
// empty and the comparison shows it.
std::map<std::string, PadDump> readDump(const std::string& dir)
{
	std::map<std::string, PadDump> dumps;
	for (const auto& entry : fs::directory_iterator(dir))
	{
		if (entry.path().extension() != ".txt")
			continue;
		const std::string stem = entry.path().stem().string();
		PadDump& d = dumps[streamKey(stem)];
		std::istringstream lines(readAll(entry.path()));
		DumpBuffer b;
		unsigned flags;
		// The flags are read only to get to the next record. Reading stops at the first incomplete
		// one.
		while (lines >> b.pts >> b.dts >> b.size >> flags)
			d.buffers.push_back(b);
		d.bytes = readAll(fs::path(dir) / (stem + ".bin"));
		d.caps = readAll(fs::path(dir) / (stem + ".caps"));
	}
	return dumps;
}

// Caps with what the stock demuxer of this GStreamer version writes
// differently: it leaves out H.264 "alignment" and calls ADTS AAC
// MPEG-4 audio.
std::string comparableCaps(const std::string& text)
{
	GstCaps* caps = gst_caps_from_string(text.c_str());
	if (!caps)
		return "unparsable: " + text;
	// Fields may only be removed from writable caps. The call consumes the old reference, so only
	// the returned one is used and released.
	caps = gst_caps_make_writable(caps);
	for (guint i = 0; i < gst_caps_get_size(caps); ++i)
	{
		GstStructure* s = gst_caps_get_structure(caps, i);
		if (gst_structure_has_name(s, "video/x-h264"))
			gst_structure_remove_field(s, "alignment");
		// Null if the caps have no such field, hence the check before the comparison.
		const gchar* format = gst_structure_get_string(s, "stream-format");
		if (gst_structure_has_name(s, "audio/mpeg") && format && std::string(format) == "adts")
			gst_structure_remove_field(s, "mpegversion");
	}
	gchar* out = gst_caps_to_string(caps);
	std::string result(out);
	g_free(out);
	gst_caps_unref(caps);
	return result;
}

std::map<std::string, PadDump> dump(const std::string& file, bool ours, bool push, const std::string& dir)
{
	fs::create_directories(dir);
	std::vector<std::string> args = {ours ? "--ours" : "--stock", push ? "--push" : "--pull"};
	args.insert(args.end(), {file, dir});
	CommandResult r = runCommand(std::string(QUILLON_BINARY_DIR) + "/bin/quillon-tsdemux-dump", args);
	EXPECT_EQ(0, r.exitCode) << r.err;
	// The type name in the tool's output proves which demuxer ran; without this check, comparing
	// one demuxer with itself would pass.
	EXPECT_NE(std::string::npos, r.err.find(ours ? "VxTSDemux" : "type: GstTSDemux")) << r.err;
	return readDump(dir);
}

TEST_F(TsDemuxPeerTest, SameStreamsCapsPayloadAndTimesAsTheStockDemuxer)
{
	QuillonTest::TempDir out("tsdemux-compare");
	for (const std::string& file : media->files)
	{
		for (bool push : {false, true})
		{
			const std::string name = fs::path(file).stem().string() + (push ? "-push" : "-pull");
			SCOPED_TRACE(name);
			// Each run needs a directory of its own, because readDump() takes in every .txt file
			// it finds there.
			auto ours = dump(file, true, push, out.file(name + "-ours"));
			auto stock = dump(file, false, push, out.file(name + "-stock"));
			// Two empty dumps would agree on everything below.
			ASSERT_FALSE(stock.empty());
			std::set<std::string> ourKeys, stockKeys;
			for (const auto& d : ours)
				ourKeys.insert(d.first);
			for (const auto& d : stock)
				stockKeys.insert(d.first);
			// Fatal, because looking up a missing key in ours would quietly insert an empty dump.
			ASSERT_EQ(stockKeys, ourKeys);
			for (const auto& entry : stock)
			{
				SCOPED_TRACE(entry.first);
				const PadDump& s = entry.second;
				const PadDump& o = ours[entry.first];
				EXPECT_EQ(comparableCaps(s.caps), comparableCaps(o.caps));
				// Not EXPECT_EQ, which would print both payloads in full on a mismatch.
				EXPECT_TRUE(s.bytes == o.bytes) << "payload differs: " << s.bytes.size() << " vs " << o.bytes.size();
				// Fatal too: the loop indexes both lists with one counter.
				ASSERT_EQ(s.buffers.size(), o.buffers.size());
				for (size_t i = 0; i < s.buffers.size(); ++i)
				{
					EXPECT_EQ(s.buffers[i].size, o.buffers[i].size) << "buffer " << i;
					EXPECT_EQ(s.buffers[i].pts < 0, o.buffers[i].pts < 0) << "buffer " << i;
					// Times are in nanoseconds, so this allows 1 ms, or 90 ticks of the 90 kHz
					// clock that PTS and DTS use.
					EXPECT_NEAR(s.buffers[i].pts, o.buffers[i].pts, 1000000) << "buffer " << i;
					// The stock demuxer repeats the PTS as DTS where the PES has none.
					if (o.buffers[i].dts >= 0)
					{
						EXPECT_NEAR(s.buffers[i].dts, o.buffers[i].dts, 1000000) << "buffer " << i;
					}
				}
			}
		}
	}
}

TEST_F(TsDemuxPeerTest, AFileWithFewerPcrsThanTheFirstScanLooksForIsDemuxedWhole)
{
	// The stock demuxer reads it too, but its times step back half a second
	// at the second key frame; ours keep the frame rate.
	QuillonTest::TempDir out("tsdemux-sparse");
	auto ours = dump(media->file("sparse-pcr.ts"), true, false, out.file("ours"));
	auto stock = dump(media->file("sparse-pcr.ts"), false, false, out.file("stock"));
	ASSERT_EQ(2u, stock.size());
	ASSERT_EQ(2u, ours.size());
	for (const auto& entry : stock)
	{
		SCOPED_TRACE(entry.first);
		EXPECT_TRUE(entry.second.bytes == ours[entry.first].bytes);
	}
	const std::vector<DumpBuffer>& video = ours["video_0100"].buffers;
	// 2 s at 25 frames per second make 50 frames, 40 ms apart.
	ASSERT_EQ(50u, video.size());
	for (size_t i = 1; i < video.size(); ++i)
		EXPECT_NEAR(40000000, video[i].dts - video[i - 1].dts, 1000000) << "buffer " << i;
}

struct PlugWatch
{
	std::set<std::string> demuxerPlugins;
	std::set<std::string> decoders;
};

PlugWatch watchOf(const QuillonTest::PluggedRun& run)
	/// The decoders among the plugged factories, and the plug-ins of the
	/// "tsdemux" plugged.
{
	PlugWatch watch;
	for (const std::string& name : run.factories)
	{
		GstElementFactory* factory = gst_element_factory_find(name.c_str());
		// Names without a factory in the registry are skipped.
		if (!factory)
			continue;
		// The class is a path such as "Codec/Decoder/Video", so searching for one word finds audio
		// and video decoders alike.
		const std::string klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
		if (klass.find("Decoder") != std::string::npos)
			watch.decoders.insert(name);
		if (name == "tsdemux")
		{
			// The plug-in tells the two demuxers apart, since both are called "tsdemux". A feature
			// without a plug-in gives null here.
			if (const gchar* plugin = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory)))
				watch.demuxerPlugins.insert(plugin);
		}
		gst_object_unref(factory);
	}
	return watch;
}

// playbin: decodebin inside, with the sinks that follow its group switch
// at a PMT change.
TEST_F(TsDemuxPeerTest, DecodebinPlugsOurDemuxerAndDecodesToTheEnd)
{
	for (const std::string& file : media->files)
	{
		SCOPED_TRACE(file);
		QuillonTest::PluggedRun plugged;
		GstElement* playbin = gst_element_factory_make("playbin", nullptr);
		ASSERT_NE(nullptr, playbin);
		gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
		// Fakesinks make the run independent of a display and a sound device.
		g_object_set(playbin, "uri", uri, "video-sink", gst_element_factory_make("fakesink", nullptr), "audio-sink",
			gst_element_factory_make("fakesink", nullptr), nullptr);
		g_free(uri);
		// Has to come before the run; the names gathered in plugged are read after it.
		QuillonTest::listPlugged(playbin, plugged);
		QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::run(playbin, 60000);
		gst_object_unref(playbin);
		const PlugWatch watch = watchOf(plugged);
		EXPECT_TRUE(r.eos) << r.errorText;
		// Equality with a set of one fails if the stock demuxer was plugged as well, and also if
		// none was.
		EXPECT_EQ(std::set<std::string>{"mpegtsdemux2"}, watch.demuxerPlugins);
		// The sum is 1 only if exactly one of the two video decoders was plugged.
		EXPECT_EQ(1u, watch.decoders.count("avdec_h264") + watch.decoders.count("avdec_mpeg2video"));
		// The M2TS file's AAC is a private stream without descriptors: no
		// demuxer gives it a pad.
		const bool audio = file.find("m2ts") == std::string::npos;
		// Stock decoders, or ours and VLC's where they rank higher.
		const bool audioDecoded = std::any_of(watch.decoders.begin(), watch.decoders.end(), [](const std::string& name) {
			for (const char* prefix : {"avdec_aac", "avdec_ac3", "a52dec", "faad", "coreaudiodec_", "vlcaudiodecoder"})
			{
				// True only for a match at position 0, so the entries work as prefixes:
				// "coreaudiodec_" covers every name that begins with it.
				if (name.rfind(prefix, 0) == 0)
					return true;
			}
			return false;
		});
		EXPECT_EQ(audio, audioDecoded);
	}
}

// PIDs of the pads that a demuxer with that program number adds.
std::set<std::string> padsFor(const std::string& file, int programNumber)
{
	// Two open branches, one for each stream of the chosen program; they are linked when the
	// demuxer adds its pads.
	std::string launch = "filesrc location=" + file + " ! tsdemux name=d program-number=" +
		std::to_string(programNumber) + " d. ! queue ! fakesink d. ! queue ! fakesink";
	GError* error = nullptr;
	GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
	EXPECT_EQ(nullptr, error);
	if (!pipeline)
		return {};
	// Returns a reference of its own, released below along with the pipeline's.
	GstElement* demux = gst_bin_get_by_name(GST_BIN(pipeline), "d");
	QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::run(pipeline, 30000);
	EXPECT_TRUE(r.eos) << r.errorText;
	std::set<std::string> names;
	GstIterator* it = gst_element_iterate_src_pads(demux);
	GValue item = G_VALUE_INIT;
	while (gst_iterator_next(it, &item) == GST_ITERATOR_OK)
	{
		gchar* name = gst_pad_get_name(GST_PAD(g_value_get_object(&item)));
		names.insert(name);
		g_free(name);
		// Drops the reference to this pad before the value is used for the next one.
		g_value_reset(&item);
	}
	g_value_unset(&item);
	gst_iterator_free(it);
	gst_object_unref(demux);
	gst_object_unref(pipeline);
	return names;
}

TEST_F(TsDemuxPeerTest, ProgramNumberSelectsTheProgram)
{
	const std::string file = media->file("two-programs.ts");
	EXPECT_EQ((std::set<std::string>{"audio_0101", "video_0100"}), padsFor(file, 1));
	EXPECT_EQ((std::set<std::string>{"audio_0103", "video_0102"}), padsFor(file, 2));
}

TEST_F(TsDemuxPeerTest, TsparseWritesOneTransportStreamPerProgram)
{
	QuillonTest::TempDir out("tsparse");
	// The queue gives each branch its own thread. A filesink holds its first buffer until all
	// sinks have one; on a shared thread the first would keep data from the others.
	const std::string launch = "filesrc location=" + media->file("two-programs.ts") +
		" ! tsparse name=p p.src ! queue ! filesink location=" + out.file("all.ts") + " p.program_1 ! queue ! filesink location=" + out.file("p1.ts") +
		" p.program_2 ! queue ! filesink location=" + out.file("p2.ts");
	QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::run(launch, 30000);
	ASSERT_TRUE(r.eos) << r.errorText;
	const std::pair<const char*, const char*> expected[] = {{"p1.ts", "1"}, {"p2.ts", "2"}};
	for (const auto& e : expected)
	{
		SCOPED_TRACE(e.first);
		CommandResult probe = runCommand("ffprobe", {"-v", "error", "-show_entries",
			"program=program_id:stream=codec_name", "-of", "compact", out.file(e.first)});
		EXPECT_EQ(0, probe.exitCode) << probe.err;
		EXPECT_NE(std::string::npos, probe.out.find(std::string("program_id=") + e.second)) << probe.out;
		size_t programs = 0;
		// The bar in "program|" keeps "program_id=" from being counted, and at + 1 moves the
		// search past the last hit.
		for (size_t at = probe.out.find("program|"); at != std::string::npos; at = probe.out.find("program|", at + 1))
			++programs;
		EXPECT_EQ(1u, programs) << probe.out;
		EXPECT_NE(std::string::npos, probe.out.find("codec_name=h264")) << probe.out;
		EXPECT_NE(std::string::npos, probe.out.find("codec_name=aac")) << probe.out;
	}
	// The pass-through output is the input, whole.
	EXPECT_TRUE(readAll(media->file("two-programs.ts")) == readAll(out.file("all.ts")));
}

TEST_F(TsDemuxPeerTest, TsparseOnM2tsInPushModeGivesPlainPacketsPerProgram)
{
	QuillonTest::TempDir out("tsparse-m2ts");
	const std::string launch = "filesrc location=" + media->file("m2ts.ts") +
		" ! queue ! tsparse name=p p.src ! queue ! filesink location=" + out.file("all.ts") +
		" p.program_1 ! queue ! filesink location=" + out.file("p1.ts");
	QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::run(launch, 30000);
	ASSERT_TRUE(r.eos) << r.errorText;
	// The pass-through pad keeps the 192-byte packets; only the program pad drops the extra bytes.
	EXPECT_TRUE(readAll(media->file("m2ts.ts")) == readAll(out.file("all.ts")));
	const std::string program = readAll(out.file("p1.ts"));
	ASSERT_FALSE(program.empty());
	EXPECT_EQ(0u, program.size() % 188);
	// In M2TS the sync bytes would be at 4 and 196; plain packets have them at 0 and 188. The size
	// check above keeps the last step inside the string.
	for (size_t at = 0; at < program.size(); at += 188)
		ASSERT_EQ('\x47', program[at]) << at;
	CommandResult probe = runCommand("ffprobe", {"-v", "error", "-show_entries", "program=program_id", "-of",
		"compact", out.file("p1.ts")});
	EXPECT_NE(std::string::npos, probe.out.find("program_id=1")) << probe.out << probe.err;
}

} // namespace
