#include "MpegTSMux/mpegtsmux.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/MediaMaker.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/Gst/TsChecker.h"
#include "QuillonTest/TempDir.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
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
using QuillonTest::TsChecker;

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
	unsigned streamType;
};

const AudioCase AUDIO_CASES[] = {
	{"aac", "aac", "aacparse", "aac", 0x0F},
	{"ac3", "ac3", "ac3parse", "ac3", 0x81},
	{"mp3", "libmp3lame", "mpegaudioparse", "mp3", 0x03},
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

		TsChecker check;
		check.run(QuillonTest::readFile(out), 188, 0x41);
		EXPECT_TRUE(check.faults.empty()) << check.faults.front();
		EXPECT_EQ((std::map<unsigned, unsigned>{{1, 0x20}}), check.programs);
		EXPECT_EQ(0x41u, check.pmtPcrPid);
		ASSERT_EQ(2u, check.streams.size());
		EXPECT_EQ(0x41u, check.streams[0].pid);
		EXPECT_EQ(0x1Bu, check.streams[0].type);
		EXPECT_EQ(0x42u, check.streams[1].pid);
		EXPECT_EQ(audio.streamType, check.streams[1].type);
		// Audio PES carry their length; video PES may leave it open.
		for (std::size_t length: check.pesLengths[0x42])
			EXPECT_NE(0u, length);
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

	TsChecker check;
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

TEST_F(MpegTsMuxPeerTest, PatAndPmtComeAtTheFirstFrameTheirIntervalAfterTheLast)
{
	QuillonTest::TempDir dir;
	MediaSpec spec;
	spec.audioCodec = "";
	spec.extraArguments = {"-bf", "0"}; // times rise frame by frame
	std::string in = MediaMaker::make(dir.file("in.mp4"), spec);
	const long long frame = 3600; // 25 fps in 90 kHz ticks
	struct Case
	{
		long long pat;
		long long pmt;
	};
	for (const Case& intervals: {Case{18000, 27000}, Case{9000, 9000}, Case{4000, 40000}})
	{
		SCOPED_TRACE(std::to_string(intervals.pat) + "/" + std::to_string(intervals.pmt));
		std::string out = dir.file("out-" + std::to_string(intervals.pat) + ".ts");
		std::string launch = "filesrc location=" + in + " ! qtdemux ! h264parse ! "
			"video/x-h264,stream-format=byte-stream,alignment=au ! mpegtsmux2 pat-interval="
			+ std::to_string(intervals.pat) + " pmt-interval=" + std::to_string(intervals.pmt)
			+ " ! filesink location=" + out;
		PipelineResult r = PipelineRunner::run(launch, 30000);
		ASSERT_TRUE(r.eos) << r.errorText;

		TsChecker check;
		check.run(QuillonTest::readFile(out), 188, 0x41);
		EXPECT_TRUE(check.faults.empty()) << check.faults.front();
		const std::pair<const char*, std::pair<const std::vector<long long>*, long long>> tables[] = {
			{"PAT", {&check.patTimes, intervals.pat}}, {"PMT", {&check.pmtTimes[0x20], intervals.pmt}}};
		for (const auto& table: tables)
		{
			SCOPED_TRACE(table.first);
			const std::vector<long long>& times = *table.second.first;
			const long long interval = table.second.second;
			ASSERT_GE(times.size(), 2u);
			EXPECT_EQ(324000000, times.front()); // with the first frame
			for (std::size_t i = 1; i < times.size(); ++i)
			{
				EXPECT_GE(times[i] - times[i - 1], interval) << i;
				EXPECT_LT(times[i] - times[i - 1], interval + frame) << i;
			}
		}
	}
}

GstBuffer* timedBuffer(gsize size, GstClockTime pts)
{
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
	gst_buffer_memset(buffer, 0, 0x5A, size);
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DTS(buffer) = pts;
	GST_BUFFER_DURATION(buffer) = 40 * GST_MSECOND;
	return buffer;
}

TEST_F(MpegTsMuxPeerTest, PadRequestedAfterDataFlowedFailsWithoutProgram)
{
	// Programs are made at the first collect: a later pad has none, and its
	// first buffer must stop the pipeline with an error, not hang or crash.
	GstElement* pipeline = gst_parse_launch("appsrc name=v format=time caps=video/x-h264,"
		"stream-format=byte-stream,alignment=au ! mpegtsmux2 name=m ! fakesink name=sink sync=false", nullptr);
	ASSERT_NE(nullptr, pipeline);
	GstElement* video = gst_bin_get_by_name(GST_BIN(pipeline), "v");
	GstElement* mux = gst_bin_get_by_name(GST_BIN(pipeline), "m");
	GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
	ASSERT_EQ(GST_STATE_CHANGE_ASYNC, gst_element_set_state(pipeline, GST_STATE_PLAYING));
	for (int i = 0; i < 3; ++i)
		ASSERT_EQ(GST_FLOW_OK, gst_app_src_push_buffer(GST_APP_SRC(video), timedBuffer(1000, i * 40 * GST_MSECOND)));
	ASSERT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND));

	GstElement* audio = gst_element_factory_make("appsrc", "a");
	g_object_set(audio, "format", GST_FORMAT_TIME, nullptr);
	GstCaps* caps = gst_caps_from_string("audio/mpeg,mpegversion=1,layer=3,parsed=true,rate=48000,channels=2");
	gst_app_src_set_caps(GST_APP_SRC(audio), caps);
	gst_caps_unref(caps);
	gst_bin_add(GST_BIN(pipeline), audio);
	GstPad* late = gst_element_request_pad_simple(mux, "sink_%d");
	ASSERT_NE(nullptr, late);
	GstPad* audioSrc = gst_element_get_static_pad(audio, "src");
	ASSERT_EQ(GST_PAD_LINK_OK, gst_pad_link(audioSrc, late));
	gst_object_unref(audioSrc);
	gst_element_sync_state_with_parent(audio);
	for (int i = 3; i < 6; ++i)
	{
		gst_app_src_push_buffer(GST_APP_SRC(audio), timedBuffer(400, i * 40 * GST_MSECOND));
		gst_app_src_push_buffer(GST_APP_SRC(video), timedBuffer(1000, i * 40 * GST_MSECOND));
	}

	GstBus* bus = gst_element_get_bus(pipeline);
	GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
	ASSERT_NE(nullptr, message);
	GError* error = nullptr;
	gst_message_parse_error(message, &error, nullptr);
	EXPECT_EQ(GST_STREAM_ERROR, error->domain);
	EXPECT_EQ(GST_STREAM_ERROR_MUX, error->code);
	EXPECT_NE(nullptr, std::strstr(error->message, "is not associated with any program")) << error->message;
	EXPECT_NE(nullptr, std::strstr(error->message, GST_PAD_NAME(late))) << error->message;
	g_error_free(error);
	gst_message_unref(message);
	gst_object_unref(bus);

	// Whatever reached the sink is whole packets.
	GstSample* last = nullptr;
	g_object_get(sink, "last-sample", &last, nullptr);
	if (last)
	{
		EXPECT_EQ(0u, gst_buffer_get_size(gst_sample_get_buffer(last)) % 188);
		gst_sample_unref(last);
	}
	EXPECT_EQ(GST_STATE_CHANGE_SUCCESS, gst_element_set_state(pipeline, GST_STATE_NULL));
	gst_element_release_request_pad(mux, late);
	gst_object_unref(late);
	gst_object_unref(sink);
	gst_object_unref(mux);
	gst_object_unref(video);
	gst_object_unref(pipeline);
}

TEST_F(MpegTsMuxPeerTest, DvbSubpictureAndTeletextBesideVideoAreReadByFfprobeAndTsdemux)
{
	QuillonTest::TempDir dir;
	MediaSpec spec;
	spec.audioCodec = "";
	std::string in = MediaMaker::make(dir.file("in.mp4"), spec);
	std::string out = dir.file("out.ts");
	GstElement* pipeline = gst_parse_launch(("filesrc location=" + in + " ! qtdemux ! h264parse ! "
		"video/x-h264,stream-format=byte-stream,alignment=au ! mpegtsmux2 name=m ! filesink location=" + out +
		" appsrc name=dvb format=time caps=subpicture/x-dvb ! m. "
		"appsrc name=ttx format=time caps=application/x-teletext ! m.").c_str(), nullptr);
	ASSERT_NE(nullptr, pipeline);
	// A DVB subtitle PES payload with one end-of-display segment; teletext
	// data units of 46 bytes behind the EBU data identifier.
	const guint8 dvb[] = {0x20, 0x00, 0x0F, 0x80, 0x00, 0x01, 0x00, 0x00, 0xFF};
	std::vector<guint8> teletext(1 + 46 * 2, 0x55);
	teletext[0] = 0x10;
	teletext[1] = teletext[47] = 0x02;
	teletext[2] = teletext[48] = 0x2C;
	const int count = 5;
	for (const char* name: {"dvb", "ttx"})
	{
		GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), name);
		const bool isDvb = std::strcmp(name, "dvb") == 0;
		for (int i = 0; i < count; ++i)
		{
			const gsize size = isDvb ? sizeof(dvb) : teletext.size();
			GstBuffer* buffer = timedBuffer(size, i * 400 * GST_MSECOND);
			gst_buffer_fill(buffer, 0, isDvb ? dvb : teletext.data(), size);
			ASSERT_EQ(GST_FLOW_OK, gst_app_src_push_buffer(GST_APP_SRC(src), buffer));
		}
		gst_app_src_end_of_stream(GST_APP_SRC(src));
		gst_object_unref(src);
	}
	PipelineResult r = PipelineRunner::run(pipeline, 30000);
	gst_object_unref(pipeline);
	ASSERT_TRUE(r.eos) << r.errorText;

	TsChecker check;
	check.run(QuillonTest::readFile(out), 188, 0x41);
	EXPECT_TRUE(check.faults.empty()) << check.faults.front();
	ASSERT_EQ(3u, check.streams.size());
	EXPECT_EQ(0x06u, check.streams[1].type);
	EXPECT_EQ(0x06u, check.streams[2].type);
	const unsigned teletextPid = check.streams[2].pid;
	ASSERT_EQ(static_cast<std::size_t>(count), check.pesLengths[teletextPid].size());
	for (std::size_t length: check.pesLengths[teletextPid])
		EXPECT_EQ(0u, (length + 6) % 184) << length; // whole packets

	CommandResult clean = runCommand("ffprobe", {"-v", "error", out});
	EXPECT_EQ(0, clean.exitCode);
	EXPECT_EQ("", clean.err);
	CommandResult streams = runCommand("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name", "-of",
		"csv=p=0", out});
	EXPECT_EQ(0u, streams.out.find("h264\ndvb_subtitle\ndvb_subtitle\n")) << streams.out;
	EXPECT_EQ(count, countPackets(out, "s:0"));
	EXPECT_EQ(count, countPackets(out, "s:1"));

	// The stock demuxer gives both private streams as DVB subpictures.
	PipelineResult demux = PipelineRunner::run("filesrc location=" + out + " ! tsdemux name=t "
		"t. ! queue ! h264parse ! fakesink t. ! queue ! subpicture/x-dvb ! fakesink "
		"t. ! queue ! subpicture/x-dvb ! fakesink", 30000);
	EXPECT_TRUE(demux.eos) << demux.errorText;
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
