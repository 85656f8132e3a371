// Damaged transport streams through our tsdemux and tsparse, pull and push
// mode: every run ends with end of stream or an element error, never a
// crash or a hang (the sanitizer tree runs this too). Also tsparse's
// request pad names and seeded random input for the packetizer and the
// PES header parser.

#include "Fuzz/TsDemuxFuzz.h"
#include "Support/FakeSinks.h"
#include "Support/TsBuilder.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"
#include "QuillonTest/Gst/PipelineRunner.h"
#include "QuillonTest/TempDir.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using QuillonTest::Bytes;

namespace {

// Damages copies of one generated transport stream in eight ways and runs each copy through
// tsdemux and tsparse, with filesrc linked directly or through a queue. SetUpTestSuite fills the
// shared good stream once. Each mutation works on a copy, which is written to disk and handed to
// demux(); that links a fakesink to each pad as it appears and returns how the run ended. Other
// tests cut the good stream or build small ones, to leave out whole units or the PCR. The last
// test calls the fuzz entry points directly, with no pipeline.
std::string readBytes(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& data)
{
	// Opening truncates, so the corruption loop can write one file name again and again; the file
	// is closed on return, before a pipeline reads it.
	std::ofstream out(path, std::ios::binary);
	out << data;
}

class TsDemuxCorruption: public QuillonTest::GStreamerTest
{
public:
	static void SetUpTestSuite()
	{
		QuillonTest::GStreamerTest::SetUpTestSuite();
		if (!dir)
		{
			dir.reset(new QuillonTest::TempDir("tsdemux-corrupt"));
			// By default ffmpeg puts the PMT on PID 0x1000 and the streams on 0x100 and up. The
			// mutations and the cut test below address those PIDs.
			QuillonTest::CommandResult r = QuillonTest::runCommand("ffmpeg", {"-hide_banner", "-loglevel", "error",
				"-y", "-f", "lavfi", "-i", "testsrc=size=96x64:rate=25:duration=1", "-f", "lavfi", "-i",
				"sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "libx264", "-preset", "ultrafast", "-c:a",
				"aac", "-f", "mpegts", dir->file("good.ts")});
			ASSERT_EQ(0, r.exitCode) << r.err;
			good = readBytes(dir->file("good.ts"));
		}
	}

	static std::unique_ptr<QuillonTest::TempDir> dir;
	static std::string good;
};

std::unique_ptr<QuillonTest::TempDir> TsDemuxCorruption::dir;
std::string TsDemuxCorruption::good;

struct Sinks
{
	GstElement* pipeline;
	// Atomic because pad-added comes from the thread that drives the demuxer, while demux() reads
	// the count on the test's thread.
	std::atomic<int> pads{0};
};

void linkToFakesink(GstElement*, GstPad* pad, gpointer data)
{
	Sinks* sinks = static_cast<Sinks*>(data);
	QuillonTest::linkToNewFakesink(sinks->pipeline, pad);
	++sinks->pads;
}

// filesrc [! queue] ! tsdemux with a fakesink on every pad; padsAdded counts them.
QuillonTest::PipelineResult demux(const std::string& file, bool push, int* padsAdded = nullptr)
{
	GstElement* pipeline = gst_pipeline_new(nullptr);
	GstElement* src = gst_element_factory_make("filesrc", nullptr);
	GstElement* demuxer = gst_element_factory_make("tsdemux", nullptr);
	g_object_set(src, "location", file.c_str(), nullptr);
	gst_bin_add_many(GST_BIN(pipeline), src, demuxer, nullptr);
	if (push)
	{
		// Linked directly, the demuxer can pull from filesrc. A queue pushes from its own thread,
		// which forces push mode.
		GstElement* queue = gst_element_factory_make("queue", nullptr);
		gst_bin_add(GST_BIN(pipeline), queue);
		gst_element_link_many(src, queue, demuxer, nullptr);
	}
	else
	{
		gst_element_link(src, demuxer);
	}
	// The signal handler gets a pointer to this local, so it has to outlive the run.
	Sinks sinks;
	sinks.pipeline = pipeline;
	g_signal_connect(demuxer, "pad-added", G_CALLBACK(linkToFakesink), &sinks);
	QuillonTest::PipelineResult r = QuillonTest::PipelineRunner::run(pipeline, 30000);
	gst_object_unref(pipeline);
	if (padsAdded)
		*padsAdded = sinks.pads;
	return r;
}

struct Corruption
{
	const char* name;
	// Changes the stream in place; mutations without randomness ignore the generator.
	std::function<void(std::string&, std::mt19937&)> apply;
};

// Offsets of the packets of one PID that start a unit.
std::vector<size_t> unitStarts(const std::string& ts, unsigned pid)
{
	std::vector<size_t> starts;
	for (size_t at = 0; at + 188 <= ts.size(); at += 188)
	{
		const auto* p = reinterpret_cast<const unsigned char*>(ts.data() + at);
		// Bit 0x40 marks the start of a unit. The PID is the low five bits of this byte and the
		// whole next one: 0x41 0x00 starts a unit on PID 0x100.
		if ((p[1] & 0x40) && ((((p[1] & 0x1f) << 8) | p[2]) == pid))
			starts.push_back(at);
	}
	return starts;
}

// Skips the 4-byte header and, if bit 0x20 announces an adaptation field, its length byte and that
// many more: with a length of 7 the payload starts at at + 12, without a field at at + 4.
size_t payloadStart(const std::string& ts, size_t at)
{
	const auto* p = reinterpret_cast<const unsigned char*>(ts.data() + at);
	return at + 4 + ((p[3] & 0x20) ? 1 + p[4] : 0);
}

const Corruption CORRUPTIONS[] = {
	{"random bytes",
		[](std::string& ts, std::mt19937& random) {
			for (int i = 0; i < 400; ++i)
				ts[random() % ts.size()] = static_cast<char>(random());
		}},
	{"cut packets",
		[](std::string& ts, std::mt19937& random) {
			for (int i = 0; i < 30; ++i)
			{
				// Leaves 200 bytes after the cut's start and removes at most 150, so a cut never
				// reaches the end. What follows it moves off the 188-byte grid.
				const size_t at = random() % (ts.size() - 200);
				ts.erase(at, 1 + random() % 150);
			}
		}},
	{"truncated mid-packet", [](std::string& ts, std::mt19937&) { ts.resize(ts.size() / 2 + 77); }},
	{"continuity errors",
		[](std::string& ts, std::mt19937& random) {
			// Only the low four bits, the continuity counter, are replaced; the scrambling and
			// adaptation bits beside them stay valid.
			for (size_t at = 0; at + 188 <= ts.size(); at += 188)
				if (random() % 5 == 0)
					ts[at + 3] = static_cast<char>((ts[at + 3] & 0xf0) | (random() & 0x0f));
		}},
	{"zeroed sync bytes",
		[](std::string& ts, std::mt19937& random) {
			for (size_t at = 0; at + 188 <= ts.size(); at += 188)
				if (random() % 3 == 0)
					ts[at] = 0;
		}},
	{"oversized section lengths",
		[](std::string& ts, std::mt19937&) {
			for (unsigned pid : {0x0000u, 0x1000u})
				for (size_t at : unitStarts(ts, pid))
				{
					const size_t s = payloadStart(ts, at) + 1; // after the pointer field
					// Sets the 12-bit section length to 0xfff, 4095 bytes, where PAT and PMT allow
					// 1021. The top four bits still look like those of a normal section header.
					ts[s + 1] = static_cast<char>(0xbf);
					ts[s + 2] = static_cast<char>(0xff);
				}
		}},
	{"oversized and short PES lengths",
		[](std::string& ts, std::mt19937& random) {
			for (unsigned pid : {0x100u, 0x101u})
				for (size_t at : unitStarts(ts, pid))
				{
					const size_t s = payloadStart(ts, at);
					// The two length bytes are drawn separately, which gives 3, 255, 65283 or
					// 65535. A length of 3 covers just the flags and the header length byte.
					ts[s + 4] = static_cast<char>(random() % 2 ? 0xff : 0x00);
					ts[s + 5] = static_cast<char>(random() % 2 ? 0xff : 0x03);
					ts[s + 8] = static_cast<char>(random()); // PES_header_data_length
				}
		}},
	{"garbage only", [](std::string& ts, std::mt19937& random) {
		 for (auto& c : ts)
			 c = static_cast<char>(random());
	 }},
};

TEST_F(TsDemuxCorruption, EndsWithEosOrAnErrorInPullAndPushMode)
{
	// The fixed seed makes a failure repeatable. All corruptions draw from this one generator, so
	// reordering the table changes the damage done by later entries.
	std::mt19937 random(20261217);
	for (const Corruption& c : CORRUPTIONS)
	{
		std::string ts = good;
		c.apply(ts, random);
		const std::string file = dir->file("corrupt.ts");
		writeBytes(file, ts);
		for (bool push : {false, true})
		{
			SCOPED_TRACE(std::string(c.name) + (push ? " (push)" : " (pull)"));
			QuillonTest::PipelineResult r = demux(file, push);
			EXPECT_FALSE(r.timedOut);
			EXPECT_TRUE(r.eos || r.error);
			// tsparse with a program pad, on the same input
			QuillonTest::PipelineResult parsed = QuillonTest::PipelineRunner::run("filesrc location=" + file +
				(push ? " ! queue" : "") + " ! tsparse name=p p.src ! queue ! fakesink "
				"p.program_1 ! queue ! fakesink", 30000);
			EXPECT_FALSE(parsed.timedOut);
			EXPECT_TRUE(parsed.eos || parsed.error);
		}
	}
	// and the good file plays through
	QuillonTest::PipelineResult r = demux(dir->file("good.ts"), false);
	// The loop above also accepts errors, so a demuxer that refused all input would pass it; here
	// only end of stream will do.
	EXPECT_TRUE(r.eos) << r.errorText;
}

TEST_F(TsDemuxCorruption, AFileCutBeforeItsFirstWholePacketEndsWithEos)
{
	// Tables, a PCR and the first packets of each stream's first unit: no
	// unit is whole, and fewer PCRs came than the first scan looks for.
	const std::vector<size_t> video = unitStarts(good, 0x100);
	const std::vector<size_t> audio = unitStarts(good, 0x101);
	ASSERT_FALSE(video.empty());
	ASSERT_FALSE(audio.empty());
	const std::string file = dir->file("no-whole-unit.ts");
	// Ends right after the later of the two first packets: with offsets 564 and 3760 the file has
	// 3948 bytes, 21 whole packets.
	writeBytes(file, good.substr(0, std::max(video[0], audio[0]) + 188));
	for (bool push : {false, true})
	{
		SCOPED_TRACE(push ? "push" : "pull");
		int pads = 0;
		QuillonTest::PipelineResult r = demux(file, push, &pads);
		EXPECT_FALSE(r.timedOut);
		EXPECT_TRUE(r.eos) << r.errorText;
		// Each stream shows downstream that it ended: decodebin waits for its pads.
		EXPECT_EQ(2, pads);
	}
}

TEST_F(TsDemuxCorruption, NoPcrInPullModeIsAnErrorAndPushedItStillEnds)
{
	// PAT, PMT and PES without any PCR
	QuillonTest::TsBuilder ts;
	ts.psi(0, QuillonTest::patSection(0, {{1, 0x1000}}));
	// The PMT names 0x100 as PCR PID, but the units below are built without a PCR.
	ts.psi(0x1000, QuillonTest::pmtSection(1, 0, 0x100, {{0x0f, 0x100}}));
	for (int i = 0; i < 20; ++i)
		ts.pes(0x100, 90000 + i * 1920, Bytes(300, 0x55));
	const std::string file = dir->file("no-pcr.ts");
	writeBytes(file, ts.str());
	QuillonTest::PipelineResult pull = demux(file, false);
	EXPECT_TRUE(pull.error);
	QuillonTest::PipelineResult push = demux(file, true);
	EXPECT_FALSE(push.timedOut);
	EXPECT_TRUE(push.eos || push.error);
}

TEST_F(TsDemuxCorruption, TsparseTakesOnlyProgramPadNamesWithANumber)
{
	GstElement* parse = gst_element_factory_make("tsparse", nullptr);
	ASSERT_NE(nullptr, parse);
	// The stock element has the same factory name; the type name shows which one was made.
	EXPECT_STREQ("VxMpegTSParse2", G_OBJECT_TYPE_NAME(parse));
	GstBus* bus = gst_bus_new();
	// Outside a pipeline the element has no bus, and its warnings would be lost.
	gst_element_set_bus(parse, bus);
	struct Case
	{
		const char* name;
		bool accepted;
	};
	// 65535 is the largest 16-bit program number; 99999999999 does not even fit in 32 bits.
	const Case cases[] = {{"program_1", true}, {"program_65535", true}, {"program_", false}, {"program", false},
		{"prog", false}, {"program_x", false}, {"program_12x", false}, {"program_-3", false},
		{"program_99999999999", false}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		// straight to the element: GStreamer's own name check would keep
		// most of these from it
		GstPadTemplate* templ = gst_element_get_pad_template(parse, "program_%u");
		GstPad* pad = GST_ELEMENT_GET_CLASS(parse)->request_new_pad(parse, templ, c.name, nullptr);
		EXPECT_EQ(c.accepted, pad != nullptr);
		// Taking the warning off the bus keeps it from being counted for the next name.
		GstMessage* warning = gst_bus_pop_filtered(bus, GST_MESSAGE_WARNING);
		EXPECT_EQ(!c.accepted, warning != nullptr);
		if (warning)
			gst_message_unref(warning);
		if (pad)
			gst_element_release_request_pad(parse, pad);
	}
	gst_element_set_bus(parse, nullptr);
	gst_object_unref(bus);
	// The element never joined a bin, so its reference is still floating: sinking it first makes
	// the unref release it.
	gst_object_unref(gst_object_ref_sink(parse));
}

// Seeded random input: mutations of a small valid stream (PAT, PMT, PES
// with PCRs) and noise, through the packetizer with section assembly and
// conversions; PES headers, mutated and random.
TEST_F(TsDemuxCorruption, RandomInputForThePacketizerAndThePesHeaderParser)
{
	QuillonTest::TsBuilder ts;
	ts.psi(0, QuillonTest::patSection(0, {{1, 0x1000}, {2, 0x1001}}));
	std::vector<std::pair<std::uint8_t, std::uint16_t>> streams;
	// Forty entries of at least 5 bytes make a section of over 200 bytes, too long for one packet,
	// so it has to be assembled.
	for (int i = 0; i < 40; ++i)
		streams.push_back({0x1b, static_cast<std::uint16_t>(0x100 + i)});
	ts.psi(0x1000, QuillonTest::pmtSection(1, 0, 0x100, streams));
	for (int i = 0; i < 6; ++i)
		ts.pes(0x100, 90000 + i * 3600, Bytes(250, static_cast<std::uint8_t>(i)), 27000000ll + i * 1080000);
	const Bytes valid = ts.data;

	std::mt19937 random(20261217);
	for (int round = 0; round < 3000; ++round)
	{
		Bytes input;
		// Every fifth round is pure noise of up to 2999 bytes. The others overwrite 1 to 12 bytes,
		// and those divisible by 3 are also cut, possibly to nothing.
		if (round % 5 == 0)
		{
			input.resize(random() % 3000);
			for (auto& byte : input)
				byte = static_cast<std::uint8_t>(random());
		}
		else
		{
			input = valid;
			const int changes = 1 + random() % 12;
			for (int i = 0; i < changes; ++i)
				input[random() % input.size()] = static_cast<std::uint8_t>(random());
			if (round % 3 == 0)
				input.resize(random() % (input.size() + 1));
		}
		QuillonTest::fuzzTsPacketizer(input.data(), input.size());
	}

	const Bytes pes = {0x00, 0x00, 0x01, 0xe0, 0x01, 0x00, 0x80, 0xff, 0x20, 0x31, 0x00, 0x03, 0x00, 0x01, 0x11, 0x00,
		0x03, 0x00, 0x01, 0x04, 0x00, 0x04, 0x00, 0x04, 0x01, 0x80, 0x00, 0x03, 0x01, 0xff, 0x12, 0x34, 0xf1};
	for (int round = 0; round < 20000; ++round)
	{
		Bytes input = pes;
		if (round % 4 == 0)
		{
			input.resize(random() % 64);
			for (auto& byte : input)
				byte = static_cast<std::uint8_t>(random());
			// Gives noise the PES start code prefix, so that it passes for a PES packet at first
			// sight.
			if (input.size() > 3)
				input[0] = input[1] = 0, input[2] = 1;
		}
		else
		{
			const int changes = 1 + random() % 4;
			for (int i = 0; i < changes; ++i)
				input[3 + random() % (input.size() - 3)] = static_cast<std::uint8_t>(random());
			// Cutting comes after the changes: they pick positions from 3 to the end, which needs
			// more than 3 bytes and leaves the prefix intact.
			input.resize(random() % (input.size() + 1));
		}
		QuillonTest::fuzzPesHeader(input.data(), input.size());
	}
	// Nothing is asserted above; the test fails through a crash or a sanitizer report.
	SUCCEED();
}

} // namespace
