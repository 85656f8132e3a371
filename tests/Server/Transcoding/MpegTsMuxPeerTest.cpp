#include "MpegTSMux/mpegtsmux.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using QuillonTest::CommandResult;
using QuillonTest::MediaMaker;
using QuillonTest::MediaSpec;
using QuillonTest::PipelineRunner;
using QuillonTest::PipelineResult;
using QuillonTest::runCommand;

namespace {

class MpegTsMuxPeerTest: public QuillonTest::GStreamerTest
{
};

struct AudioCase
{
	const char* name;
	const char* ffmpegCodec;
	const char* parser;
	const char* ffprobeCodec;
};

const AudioCase AUDIO_CASES[] = {
	{"aac", "aac", "aacparse", "aac"},
	{"ac3", "ac3", "ac3parse", "ac3"},
	{"mp3", "libmp3lame", "mpegaudioparse", "mp3"},
};

struct ProbePacket
{
	int stream = -1;
	long long pts = -1;
	long long dts = -1;
};

std::vector<ProbePacket> probePackets(const std::string& file)
{
	CommandResult r = runCommand("ffprobe", {"-v", "error", "-show_entries", "packet=stream_index,pts,dts", "-of",
		"csv=p=0", file});
	EXPECT_EQ(0, r.exitCode) << r.err;
	std::vector<ProbePacket> packets;
	std::istringstream lines(r.out);
	std::string line;
	while (std::getline(lines, line))
	{
		if (line.empty() || line.find(',') == std::string::npos)
			continue;
		ProbePacket p;
		std::istringstream fields(line);
		std::string f;
		std::getline(fields, f, ',');
		p.stream = std::atoi(f.c_str());
		std::getline(fields, f, ',');
		p.pts = f == "N/A" ? -1 : std::atoll(f.c_str());
		std::getline(fields, f, ',');
		p.dts = f == "N/A" ? -1 : std::atoll(f.c_str());
		packets.push_back(p);
	}
	return packets;
}

int countPackets(const std::string& file, const char* stream)
{
	CommandResult r = runCommand("ffprobe", {"-v", "error", "-select_streams", stream, "-count_packets",
		"-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file});
	return std::atoi(r.out.c_str());
}

// Reads a transport stream of 188- or 192-byte packets and checks what
// players rely on: sync bytes, continuity per PID on payload packets, PCRs
// only on the PCR PID and never more than 40 ms apart when re-sent.
struct TsCheck
{
	std::vector<std::string> faults;
	std::map<unsigned, int> packetsPerPid;
	std::vector<unsigned long long> pcrs;
	std::vector<unsigned> pcrArrival; // M2TS arrival times of PCR packets
	std::vector<unsigned> arrival;

	void run(const std::string& data, size_t packetSize, unsigned pcrPid)
	{
		std::map<unsigned, int> counters;
		size_t head = packetSize - 188;
		if (data.size() % packetSize != 0)
			faults.push_back("size not a multiple of the packet size");
		for (size_t off = 0; off + packetSize <= data.size(); off += packetSize)
		{
			const auto* p = reinterpret_cast<const unsigned char*>(data.data() + off + head);
			if (head)
			{
				const auto* h = reinterpret_cast<const unsigned char*>(data.data() + off);
				arrival.push_back((unsigned(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3]);
			}
			if (p[0] != 0x47)
			{
				faults.push_back("lost sync at " + std::to_string(off));
				return;
			}
			unsigned pid = ((p[1] & 0x1F) << 8) | p[2];
			packetsPerPid[pid]++;
			if (pid == 0x1FFF)
				continue;
			bool payload = p[3] & 0x10;
			int cc = p[3] & 0x0F;
			if (payload)
			{
				auto it = counters.find(pid);
				if (it != counters.end() && ((it->second + 1) & 0x0F) != cc)
					faults.push_back("continuity error on PID " + std::to_string(pid));
				counters[pid] = cc;
			}
			if ((p[3] & 0x20) && p[4] > 0 && (p[5] & 0x10))
			{
				if (pid != pcrPid)
					faults.push_back("PCR on PID " + std::to_string(pid));
				const unsigned char* c = p + 6;
				unsigned long long base = (static_cast<unsigned long long>(c[0]) << 25) | (c[1] << 17) | (c[2] << 9)
					| (c[3] << 1) | (c[4] >> 7);
				pcrs.push_back(base * 300 + (((c[4] & 1u) << 8) | c[5]));
				if (head)
					pcrArrival.push_back(arrival.back());
			}
		}
	}
};

std::string muxLaunch(const std::string& in, const AudioCase& audio, const std::string& out,
	const std::string& muxProperties = "")
{
	return "filesrc location=" + in + " ! qtdemux name=d d.video_0 ! queue ! h264parse ! "
		"video/x-h264,stream-format=byte-stream,alignment=au ! mpegtsmux2 name=m " + muxProperties +
		" ! filesink location=" + out + " d.audio_0 ! queue ! " + audio.parser + " ! m.";
}

TEST_F(MpegTsMuxPeerTest, RegisteredAtStartUpUnderItsOwnType)
{
	EXPECT_TRUE(Vornex::Tindral::Transcoding::PluginRegistration::registeredByUs("mpegtsmux2"));
	GstElement* mux = gst_element_factory_make("mpegtsmux2", nullptr);
	ASSERT_NE(nullptr, mux);
	EXPECT_STREQ("MpegTsMux2", G_OBJECT_TYPE_NAME(mux));
	gst_object_unref(mux);
}

TEST_F(MpegTsMuxPeerTest, H264WithEachAudioCodecReadsCleanInFfprobeAndTsdemux)
{
	QuillonTest::TempDir dir;
	for (const AudioCase& audio: AUDIO_CASES)
	{
		SCOPED_TRACE(audio.name);
		MediaSpec spec;
		spec.audioCodec = audio.ffmpegCodec;
		spec.extraArguments = {"-bf", "2", "-g", "25"};
		std::string in = MediaMaker::make(dir.file(std::string("in-") + audio.name + ".mp4"), spec);
		std::string out = dir.file(std::string("out-") + audio.name + ".ts");
		PipelineResult r = PipelineRunner::run(muxLaunch(in, audio, out), 30000);
		ASSERT_TRUE(r.eos) << r.errorText;

		CommandResult clean = runCommand("ffprobe", {"-v", "error", out});
		EXPECT_EQ(0, clean.exitCode);
		EXPECT_EQ("", clean.err);

		CommandResult programs = runCommand("ffprobe", {"-v", "error", "-show_programs", "-of", "flat", out});
		EXPECT_NE(std::string::npos, programs.out.find("programs.program.0.program_id=1"));
		EXPECT_NE(std::string::npos, programs.out.find("programs.program.0.pmt_pid=32"));
		EXPECT_NE(std::string::npos, programs.out.find("streams.stream.0.id=\"0x41\""));
		EXPECT_NE(std::string::npos, programs.out.find("streams.stream.0.codec_name=\"h264\""));
		EXPECT_NE(std::string::npos, programs.out.find("streams.stream.1.id=\"0x42\""));
		EXPECT_NE(std::string::npos,
			programs.out.find(std::string("streams.stream.1.codec_name=\"") + audio.ffprobeCodec + "\""));

		// Every frame the muxer gets: the demuxer's edit list drops the audio
		// priming frames before any muxer, so the stock muxer gives the count.
		std::string stock = dir.file(std::string("stock-") + audio.name + ".ts");
		std::string stockLaunch = muxLaunch(in, audio, stock);
		stockLaunch.replace(stockLaunch.find("mpegtsmux2"), 10, "mpegtsmux");
		ASSERT_TRUE(PipelineRunner::run(stockLaunch, 30000).eos);
		EXPECT_EQ(countPackets(in, "v:0"), countPackets(out, "v:0"));
		EXPECT_EQ(countPackets(stock, "a:0"), countPackets(out, "a:0"));

		std::vector<ProbePacket> packets = probePackets(out);
		std::map<int, long long> lastDts;
		long long firstVideoPts = -1;
		bool reordered = false;
		for (const ProbePacket& p: packets)
		{
			ASSERT_GE(p.pts, 0);
			long long dts = p.dts >= 0 ? p.dts : p.pts;
			EXPECT_LE(dts, p.pts);
			if (lastDts.count(p.stream))
			{
				EXPECT_GT(dts, lastDts[p.stream]);
			}
			lastDts[p.stream] = dts;
			if (p.stream == 0 && (firstVideoPts < 0 || p.pts < firstVideoPts))
				firstVideoPts = p.pts;
			reordered = reordered || dts < p.pts;
		}
		EXPECT_TRUE(reordered); // the B-frames got decode times
		EXPECT_EQ(324000000, firstVideoPts); // the input starts at 0

		// The demuxer (ours, registered as tsdemux) and stock parsers reach
		// the end without complaint; ours says its H.264 is NAL-aligned, so
		// frames are counted on access units.
		std::string demuxLaunch = "filesrc location=" + out + " ! tsdemux name=t t. ! queue ! "
			"h264parse ! video/x-h264,alignment=au ! fakesink name=v t. ! queue ! " + audio.parser +
			" ! fakesink name=a";
		GstElement* demuxPipeline = gst_parse_launch(demuxLaunch.c_str(), nullptr);
		ASSERT_NE(nullptr, demuxPipeline);
		int frames[2] = {0, 0};
		const char* sinks[2] = {"v", "a"};
		for (int i = 0; i < 2; ++i)
		{
			GstElement* sink = gst_bin_get_by_name(GST_BIN(demuxPipeline), sinks[i]);
			GstPad* pad = gst_element_get_static_pad(sink, "sink");
			gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo*, gpointer data) {
				++*static_cast<int*>(data);
				return GST_PAD_PROBE_OK;
			}, &frames[i], nullptr);
			gst_object_unref(pad);
			gst_object_unref(sink);
		}
		PipelineResult demux = PipelineRunner::run(demuxPipeline, 30000);
		gst_object_unref(demuxPipeline);
		EXPECT_TRUE(demux.eos) << demux.errorText;
		EXPECT_EQ(countPackets(in, "v:0"), frames[0]);
		EXPECT_EQ(countPackets(stock, "a:0"), frames[1]);

		TsCheck check;
		check.run(QuillonTest::readFile(out), 188, 0x41);
		EXPECT_TRUE(check.faults.empty()) << check.faults.front();
		ASSERT_GE(check.pcrs.size(), 2u);
		// 125 ms behind the key frame's PTS, then re-sent only after more than 40 ms.
		EXPECT_EQ((324000000ull - 11250) * 300, check.pcrs.front());
		for (size_t i = 1; i < check.pcrs.size(); ++i)
			EXPECT_GT(check.pcrs[i] - check.pcrs[i - 1], 1080000u);
		// PAT and PMT together at the first video frame 100 ms or more after
		// the last ones: over 2 s at 25 fps between 2000/140 and 2000/100 + 1.
		EXPECT_EQ(check.packetsPerPid[0], check.packetsPerPid[0x20]);
		EXPECT_GE(check.packetsPerPid[0], 14);
		EXPECT_LE(check.packetsPerPid[0], 21);
	}
}

TEST_F(MpegTsMuxPeerTest, M2tsPacketsCarryArrivalTimesFromThePcr)
{
	QuillonTest::TempDir dir;
	std::string in = MediaMaker::make(dir.file("in.mp4"));
	std::string out = dir.file("out.m2ts");
	std::string launch = muxLaunch(in, AUDIO_CASES[0], "/dev/null", "m2ts-mode=true");
	launch.replace(launch.find("filesink location=/dev/null"), 27,
		"identity name=sizes ! filesink location=" + out);
	GError* error = nullptr;
	GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
	ASSERT_NE(nullptr, pipeline);
	std::vector<gsize> sizes;
	GstElement* identity = gst_bin_get_by_name(GST_BIN(pipeline), "sizes");
	GstPad* pad = gst_element_get_static_pad(identity, "sink");
	gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer data) {
		static_cast<std::vector<gsize>*>(data)->push_back(gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info)));
		return GST_PAD_PROBE_OK;
	}, &sizes, nullptr);
	gst_object_unref(pad);
	gst_object_unref(identity);
	PipelineResult r = PipelineRunner::run(pipeline, 30000);
	gst_object_unref(pipeline);
	ASSERT_TRUE(r.eos) << r.errorText;

	ASSERT_FALSE(sizes.empty());
	for (gsize size: sizes)
		EXPECT_EQ(6144u, size);
	CommandResult clean = runCommand("ffprobe", {"-v", "error", out});
	EXPECT_EQ(0, clean.exitCode);
	EXPECT_EQ("", clean.err);

	TsCheck check;
	check.run(QuillonTest::readFile(out), 192, 0x41);
	EXPECT_TRUE(check.faults.empty()) << check.faults.front();
	ASSERT_GE(check.pcrs.size(), 2u);
	for (size_t i = 0; i < check.pcrs.size(); ++i)
		EXPECT_EQ(check.pcrs[i] % (1ull << 30), check.pcrArrival[i]);
	// Arrival times rise up to the last real packet (null padding follows it).
	size_t real = check.arrival.size() - check.packetsPerPid[0x1FFF];
	for (size_t i = 1; i < real; ++i)
		EXPECT_LE(check.arrival[i - 1], check.arrival[i]) << i;
}

TEST_F(MpegTsMuxPeerTest, IntervalsOfOneStartEveryVideoBufferWithPatAndPmt)
{
	QuillonTest::TempDir dir;
	// Frames in presentation order, as the I-frame stage feeds them: a
	// B-frame's time lies before the last table time and gets no tables.
	MediaSpec spec;
	spec.audioCodec = "";
	spec.extraArguments = {"-bf", "0"};
	std::string in = MediaMaker::make(dir.file("in.mp4"), spec);
	std::string launch = "filesrc location=" + in + " ! qtdemux ! h264parse ! "
		"video/x-h264,stream-format=byte-stream,alignment=au ! mpegtsmux2 pat-interval=1 pmt-interval=1 ! "
		"fakesink name=sink";
	GError* error = nullptr;
	GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
	ASSERT_NE(nullptr, pipeline);
	std::vector<std::vector<unsigned>> buffers;
	GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
	GstPad* pad = gst_element_get_static_pad(sink, "sink");
	gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, [](GstPad*, GstPadProbeInfo* info, gpointer data) {
		GstBuffer* buf = GST_PAD_PROBE_INFO_BUFFER(info);
		GstMapInfo map;
		gst_buffer_map(buf, &map, GST_MAP_READ);
		std::vector<unsigned> pids;
		for (gsize off = 0; off + 188 <= map.size; off += 188)
			pids.push_back(((map.data[off + 1] & 0x1F) << 8) | map.data[off + 2]);
		gst_buffer_unmap(buf, &map);
		static_cast<std::vector<std::vector<unsigned>>*>(data)->push_back(pids);
		return GST_PAD_PROBE_OK;
	}, &buffers, nullptr);
	gst_object_unref(pad);
	gst_object_unref(sink);
	PipelineResult r = PipelineRunner::run(pipeline, 30000);
	gst_object_unref(pipeline);
	ASSERT_TRUE(r.eos) << r.errorText;

	ASSERT_EQ(50u, buffers.size()); // one buffer per frame of the 2 s at 25 fps
	for (const std::vector<unsigned>& pids: buffers)
	{
		ASSERT_GE(pids.size(), 3u);
		EXPECT_EQ(0u, pids[0]);
		EXPECT_EQ(0x20u, pids[1]);
		EXPECT_EQ(0x41u, pids[2]);
		EXPECT_EQ(1, std::count(pids.begin(), pids.end(), 0u));
		EXPECT_EQ(1, std::count(pids.begin(), pids.end(), 0x20u));
	}
}

} // namespace
