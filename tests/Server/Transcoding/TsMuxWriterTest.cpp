/*
 * Drives the tsmux writer directly, without a pipeline, and checks the bytes of the transport
 * packets it makes. The fixture gives the muxer two callbacks, one that allocates a packet buffer
 * and one that copies each finished packet into a shared vector; both must be set before anything
 * is written. Tests queue elementary data, write until the stream is drained, then read the
 * captured packets back through small header parsers. Tables and PCRs appear only where a stream
 * was first added to a program and made its PCR stream.
 */
#include "MpegTSMux/tsmux.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/mpegts/mpegts.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Packet
{
	std::vector<guint8> bytes;
	// What the writer handed to the callback beside the packet: the PCR it carries, or a negative
	// value when it has none.
	gint64 pcr;

	// The PID is 13 bits wide and shares byte 1 with flags: bytes 0x41 0x00 give PID 0x100 with
	// the start flag set.
	unsigned pid() const { return ((bytes[1] & 0x1F) << 8) | bytes[2]; }
	bool start() const { return (bytes[1] & 0x40) != 0; }
	unsigned counter() const { return bytes[3] & 0x0F; }
	bool hasAdaptation() const { return (bytes[3] & 0x20) != 0; }
	bool hasPayload() const { return (bytes[3] & 0x10) != 0; }
	// The length byte does not count itself, hence the 1: a value of 169 means 170 bytes, which
	// leaves 14 for the payload.
	unsigned adaptationSize() const { return hasAdaptation() ? bytes[4] + 1u : 0u; }
	// An adaptation field of length 0 has no flags byte; bytes[5] would then already be payload.
	bool hasPcr() const { return hasAdaptation() && bytes[4] > 0 && (bytes[5] & 0x10); }
	bool randomAccess() const { return hasAdaptation() && bytes[4] > 0 && (bytes[5] & 0x40); }
	// Valid only when hasPcr() is true. A 33-bit base at 90 kHz and a 9-bit extension, with six
	// reserved bits between, combine to 27 MHz ticks: base 323988750 and extension 0 give
	// 97196625000.
	guint64 pcrValue() const
	{
		const guint8* p = &bytes[6];
		guint64 base = (guint64(p[0]) << 25) | (guint64(p[1]) << 17) | (guint64(p[2]) << 9) | (guint64(p[3]) << 1) | (p[4] >> 7);
		guint64 ext = ((p[4] & 1u) << 8) | p[5];
		return base * 300 + ext;
	}
	std::vector<guint8> payload() const { return std::vector<guint8>(bytes.begin() + 4 + adaptationSize(), bytes.end()); }
};

// Joins the 33 bits of a PES time, spread over five bytes with a marker bit after each group of 3,
// 15 and 15 bits. The bytes 21 4D 3F B2 01 give 324000000.
gint64 readTs(const guint8* p)
{
	return (gint64(p[0] & 0x0E) << 29) | (gint64(p[1]) << 22) | (gint64(p[2] >> 1) << 15) | (gint64(p[3]) << 7) | (p[4] >> 1);
}

// A time of -1 means that the header carries none; headerLength is the offset of the elementary
// data.
struct Pes
{
	unsigned length = 0;
	gint64 pts = -1;
	gint64 dts = -1;
	unsigned headerLength = 0;
};

// Takes the payload of a packet with the start flag; a continuation packet has no PES header to
// read.
Pes parsePes(const std::vector<guint8>& p)
{
	Pes pes;
	EXPECT_EQ(0, p[0]);
	EXPECT_EQ(0, p[1]);
	EXPECT_EQ(1, p[2]);
	pes.length = (p[4] << 8) | p[5];
	// Nine fixed bytes, then as many as the ninth one says: 5 for a PTS alone, which makes 14.
	pes.headerLength = 9 + p[8];
	if ((p[7] & 0xC0) == 0xC0)
	{
		// The mask keeps the four-bit prefix and the marker bit. The prefix differs for a PTS
		// followed by a DTS (0x31), that DTS (0x11) and a PTS alone (0x21).
		EXPECT_EQ(0x31, p[9] & 0xF1);
		pes.pts = readTs(&p[9]);
		EXPECT_EQ(0x11, p[14] & 0xF1);
		pes.dts = readTs(&p[14]);
	}
	else if (p[7] & 0x80)
	{
		EXPECT_EQ(0x21, p[9] & 0xF1);
		pes.pts = readTs(&p[9]);
	}
	return pes;
}

class TsMuxWriterTest: public QuillonTest::GStreamerTest
{
protected:
	void SetUp() override
	{
		gst_mpegts_initialize();
		mux = tsmux_new();
		tsmux_set_alloc_func(mux, alloc, nullptr);
		tsmux_set_write_func(mux, write, &packets);
	}
	void TearDown() override { tsmux_free(mux); }

	static void alloc(GstBuffer** buf, gpointer)
	{
		*buf = gst_buffer_new_allocate(nullptr, TSMUX_PACKET_LENGTH, nullptr);
	}
	// Owns the buffer it is given, so it copies the bytes out before the unref.
	static gboolean write(GstBuffer* buf, gpointer data, gint64 pcr)
	{
		auto* out = static_cast<std::vector<Packet>*>(data);
		Packet p;
		p.bytes.resize(gst_buffer_get_size(buf));
		gst_buffer_extract(buf, 0, p.bytes.data(), p.bytes.size());
		p.pcr = pcr;
		out->push_back(p);
		gst_buffer_unref(buf);
		return TRUE;
	}

	// Queues data and writes packets until the stream is drained.
	void feed(TsMuxStream* stream, std::vector<guint8>& data, gint64 pts, gint64 dtsOffset = TSMUX_INVALID_TIME,
		bool key = false)
	{
		// A failed write leaves the loop, which might otherwise never drain the stream.
		// ASSERT_TRUE returns from this helper only, not from the calling test.
		tsmux_stream_add_data(stream, data.data(), static_cast<guint>(data.size()), nullptr, pts, dtsOffset, key);
		while (tsmux_stream_bytes_in_buffer(stream) > 0)
			ASSERT_TRUE(tsmux_write_stream_packet(mux, stream));
	}

	// Keeps the order of writing, so an index into the result is the position within that PID.
	std::vector<Packet> onPid(unsigned pid) const
	{
		std::vector<Packet> r;
		for (const Packet& p: packets)
			if (p.pid() == pid)
				r.push_back(p);
		return r;
	}

	TsMux* mux = nullptr;
	std::vector<Packet> packets;
};

TEST_F(TsMuxWriterTest, PidsProgramsAndLanguages)
{
	// Taking 0x42 first puts a hole in the automatic range: the two streams asking with 0xFFFF get
	// 0x41 and 0x43, and the next free PID is 0x44.
	TsMuxStream* requested = tsmux_create_stream(mux, TSMUX_ST_AUDIO_AAC, 0x42, "english");
	ASSERT_NE(nullptr, requested);
	EXPECT_STREQ("eng", requested->language);
	// A PID already in use is refused with null.
	EXPECT_EQ(nullptr, tsmux_create_stream(mux, TSMUX_ST_AUDIO_AAC, 0x42, nullptr));
	TsMuxStream* a = tsmux_create_stream(mux, TSMUX_ST_VIDEO_H264, 0xFFFF, nullptr);
	TsMuxStream* b = tsmux_create_stream(mux, TSMUX_ST_PS_AUDIO_AC3, 0xFFFF, "fre");
	EXPECT_EQ(0x41, tsmux_stream_get_pid(a));
	EXPECT_EQ(0x43, tsmux_stream_get_pid(b));
	EXPECT_STREQ("eng", a->language);
	EXPECT_STREQ("fre", b->language);
	EXPECT_EQ(0x44, tsmux_get_new_pid(mux));

	TsMuxProgram* p1 = tsmux_program_new(mux, 0);
	TsMuxProgram* p2 = tsmux_program_new(mux, 0);
	EXPECT_EQ(1, p1->pgm_number);
	EXPECT_EQ(0x20, p1->pmt_pid);
	EXPECT_EQ(2, p2->pgm_number);
	EXPECT_EQ(0x21, p2->pmt_pid);
	// Program number 2 is taken, so the next free one is given instead.
	EXPECT_EQ(3, tsmux_program_new(mux, 2)->pgm_number);
}

TEST_F(TsMuxWriterTest, PcrStreamWritesTablesPcrAndShiftedTimes)
{
	TsMuxProgram* program = tsmux_program_new(mux, 0);
	TsMuxStream* video = tsmux_create_stream(mux, TSMUX_ST_VIDEO_H264, 0xFFFF, nullptr);
	tsmux_program_add_stream(program, video);
	tsmux_program_set_pcr_stream(program, video);

	// 400 bytes exceed two payloads of at most 184 bytes, so packets without a PES start follow
	// the first one.
	std::vector<guint8> frame(400, 0xAB);
	feed(video, frame, 0, 3600, true);
	ASSERT_GE(packets.size(), 4u);
	EXPECT_EQ(0u, packets[0].pid());
	EXPECT_EQ(0x20u, packets[1].pid());
	EXPECT_EQ(0x41u, packets[2].pid());

	// The PAT names program 1 on PID 0x20; the PMT has PCR PID 0x41 and the H.264 entry.
	// Sections start behind the pointer field.
	auto section = [](const Packet& p, guint16 pid)
	{
		std::vector<guint8> pl = p.payload();
		// The section takes ownership of the bytes and frees them itself, so it needs a heap copy,
		// not the vector's storage.
		return gst_mpegts_section_new(pid, static_cast<guint8*>(g_memdup2(pl.data() + 1, pl.size() - 1)), pl.size() - 1);
	};
	GstMpegtsSection* pat = section(packets[0], 0);
	ASSERT_NE(nullptr, pat);
	GPtrArray* entries = gst_mpegts_section_get_pat(pat);
	ASSERT_NE(nullptr, entries);
	ASSERT_EQ(1u, entries->len);
	auto* entry = static_cast<GstMpegtsPatProgram*>(g_ptr_array_index(entries, 0));
	EXPECT_EQ(1, entry->program_number);
	EXPECT_EQ(0x20, entry->network_or_program_map_PID);
	g_ptr_array_unref(entries);
	gst_mpegts_section_unref(pat);

	GstMpegtsSection* pmtSection = section(packets[1], 0x20);
	ASSERT_NE(nullptr, pmtSection);
	// Borrowed from the section, unlike the PAT array above: it is valid only until pmtSection is
	// released.
	const GstMpegtsPMT* pmt = gst_mpegts_section_get_pmt(pmtSection);
	ASSERT_NE(nullptr, pmt);
	EXPECT_EQ(0x41, pmt->pcr_pid);
	EXPECT_EQ(1, pmt->program_number);
	ASSERT_EQ(2u, pmt->descriptors->len);
	EXPECT_EQ(0x05, static_cast<GstMpegtsDescriptor*>(g_ptr_array_index(pmt->descriptors, 0))->tag);
	EXPECT_EQ(0x88, static_cast<GstMpegtsDescriptor*>(g_ptr_array_index(pmt->descriptors, 1))->tag);
	ASSERT_EQ(1u, pmt->streams->len);
	auto* es = static_cast<GstMpegtsPMTStream*>(g_ptr_array_index(pmt->streams, 0));
	EXPECT_EQ(0x1B, es->stream_type);
	EXPECT_EQ(0x41, es->pid);
	gst_mpegts_section_unref(pmtSection);

	const Packet& first = packets[2];
	EXPECT_TRUE(first.start());
	EXPECT_TRUE(first.hasPcr());
	EXPECT_TRUE(first.randomAccess());
	// Written times are shifted by 324000000 ticks of 90 kHz, one hour. That is 97200000000 at 27
	// MHz, and the PCR lies 3375000 ticks, 125 ms, before it. The DTS is the shifted PTS less the
	// offset of 3600.
	EXPECT_EQ(97196625000u, first.pcrValue());
	EXPECT_EQ(gint64(97196625000), first.pcr);
	Pes pes = parsePes(first.payload());
	EXPECT_EQ(0u, pes.length); // video PES is unbounded
	EXPECT_EQ(324000000, pes.pts);
	EXPECT_EQ(324000000 - 3600, pes.dts);
	for (size_t i = 3; i < packets.size(); ++i)
		EXPECT_FALSE(packets[i].hasPcr());
}

TEST_F(TsMuxWriterTest, PcrResentOnlyAfterFortyMilliseconds)
{
	TsMuxProgram* program = tsmux_program_new(mux, 0);
	TsMuxStream* video = tsmux_create_stream(mux, TSMUX_ST_VIDEO_H264, 0xFFFF, nullptr);
	tsmux_program_add_stream(program, video);
	tsmux_program_set_pcr_stream(program, video);

	std::vector<guint8> a(100), b(100), c(100);
	feed(video, a, 90000);
	feed(video, b, 90000 + 2700); // 30 ms later
	feed(video, c, 90000 + 2700 + 4500); // 50 ms later
	std::vector<Packet> v = onPid(0x41);
	ASSERT_EQ(3u, v.size());
	EXPECT_TRUE(v[0].hasPcr());
	EXPECT_FALSE(v[1].hasPcr());
	EXPECT_LT(v[1].pcr, 0);
	// Due because 80 ms have passed since the PCR in v[0]; v[1] carried none, so the 50 ms since
	// then do not count.
	EXPECT_TRUE(v[2].hasPcr());
	EXPECT_EQ(guint64((90000 + 7200) * 300) + 97196625000u, v[2].pcrValue());
	// Tables only once within the default interval of 100 ms.
	EXPECT_EQ(1u, onPid(0).size());
	EXPECT_EQ(1u, onPid(0x20).size());
}

TEST_F(TsMuxWriterTest, AudioPesSplitAndContinuityOnPayloadPackets)
{
	TsMuxProgram* program = tsmux_program_new(mux, 0);
	TsMuxStream* audio = tsmux_create_stream(mux, TSMUX_ST_AUDIO_AAC, 0xFFFF, nullptr);
	tsmux_program_add_stream(program, audio);

	// Would fill one packet exactly, but the 14-byte PES header makes it 198 bytes: 184 in the
	// first packet and 14 in the second.
	std::vector<guint8> data(184);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<guint8>(i);
	feed(audio, data, 1000);
	feed(audio, data, 2000);
	ASSERT_EQ(4u, packets.size()); // no tables: audio is not the PCR stream

	Pes pes = parsePes(packets[0].payload());
	EXPECT_EQ(14u, pes.headerLength);
	// The length field counts only what follows it, so the first 6 header bytes are left out: 192.
	EXPECT_EQ(184u + 14 - 6, pes.length);
	EXPECT_EQ(1000 + 324000000, pes.pts);
	EXPECT_EQ(-1, pes.dts);
	EXPECT_FALSE(packets[0].hasAdaptation());
	EXPECT_TRUE(packets[1].hasAdaptation());
	// The 14 remaining bytes sit at the end of the packet; stuffing fills the other 170, length
	// byte included.
	EXPECT_EQ(169, packets[1].bytes[4]);
	std::vector<guint8> head = packets[0].payload();
	std::vector<guint8> joined(head.begin() + 14, head.end());
	std::vector<guint8> tail = packets[1].payload();
	joined.insert(joined.end(), tail.begin(), tail.end());
	EXPECT_EQ(data, joined);
	// The counter runs on across the border between the two PES.
	for (unsigned i = 0; i < 4; ++i)
		EXPECT_EQ(i, packets[i].counter());
}

TEST_F(TsMuxWriterTest, StreamWithoutTimesRepeatsTablesEveryFewPacketsNotBeforeEach)
{
	TsMuxProgram* program = tsmux_program_new(mux, 0);
	TsMuxStream* video = tsmux_create_stream(mux, TSMUX_ST_VIDEO_H264, 0xFFFF, nullptr);
	tsmux_program_add_stream(program, video);
	tsmux_program_set_pcr_stream(program, video);
	std::vector<guint8> frame(100);
	for (int i = 0; i < 300; ++i)
		feed(video, frame, TSMUX_INVALID_TIME);
	std::vector<Packet> v = onPid(0x41);
	ASSERT_EQ(300u, v.size());
	EXPECT_TRUE(v[0].hasPcr());
	// Without any time the stream still opens with a PCR, a plain 0 without the usual shift.
	EXPECT_EQ(0u, v[0].pcrValue());
	EXPECT_FALSE(v[1].hasPcr());
	EXPECT_EQ(-1, parsePes(v[0].payload()).pts);
	// At the first packet, then every 128 packets: a reader that joins late
	// still finds them, and they do not triple the stream.
	ASSERT_EQ(3u, onPid(0).size());
	EXPECT_EQ(3u, onPid(0x20).size());
	EXPECT_EQ(0u, packets[0].pid());
	EXPECT_EQ(0x20u, packets[1].pid());
	// Table PIDs count their own continuity.
	EXPECT_EQ(0u, onPid(0)[0].counter());
	EXPECT_EQ(2u, onPid(0)[2].counter());

	// The first time that comes brings the tables at once, then their interval rules.
	feed(video, frame, 0);
	EXPECT_EQ(4u, onPid(0).size());
	// 3600 ticks are 40 ms after the tables at time 0, too early for new ones; 9000 are exactly
	// the 100 ms interval, which is enough.
	feed(video, frame, 3600);
	EXPECT_EQ(4u, onPid(0).size());
	feed(video, frame, 9000);
	EXPECT_EQ(5u, onPid(0).size());
}

TEST_F(TsMuxWriterTest, LargeLpcmBufferBecomesSeveralBoundedPes)
{
	TsMuxProgram* program = tsmux_program_new(mux, 0);
	TsMuxStream* lpcm = tsmux_create_stream(mux, TSMUX_ST_PS_AUDIO_LPCM, 0xFFFF, nullptr);
	tsmux_program_add_stream(program, lpcm);

	// More than the 65535 a 16-bit PES length can express, so one PES cannot hold it all.
	std::vector<guint8> data(69000);
	for (size_t i = 0; i < data.size(); ++i)
		data[i] = static_cast<guint8>(i * 7 + 3);
	feed(lpcm, data, 90000);

	std::vector<Pes> pess;
	std::vector<guint8> payload;
	std::vector<size_t> pesBytes;
	for (const Packet& p: packets)
	{
		std::vector<guint8> pl = p.payload();
		if (p.start())
		{
			Pes pes = parsePes(pl);
			pess.push_back(pes);
			pesBytes.push_back(0);
			pl.erase(pl.begin(), pl.begin() + pes.headerLength);
		}
		// The first packet has to start a PES, or there is no entry to count its bytes in.
		ASSERT_FALSE(pesBytes.empty());
		pesBytes.back() += pl.size();
		payload.insert(payload.end(), pl.begin(), pl.end());
	}
	ASSERT_GE(pess.size(), 2u);
	EXPECT_EQ(90000 + 324000000, pess[0].pts);
	for (size_t i = 0; i < pess.size(); ++i)
	{
		if (i > 0)
		{
			// Only the first PES of a buffer carries its time.
			EXPECT_EQ(-1, pess[i].pts);
		}
		EXPECT_EQ(pesBytes[i] + pess[i].headerLength - 6, pess[i].length);
	}
	// Header bytes removed, the pieces must join to the input with nothing lost, repeated or
	// reordered.
	EXPECT_EQ(data, payload);
}

TEST_F(TsMuxWriterTest, WithoutAllocatorWriteFails)
{
	// Takes away the allocator set in SetUp. The data is queued by hand because feed expects its
	// writes to succeed.
	tsmux_set_alloc_func(mux, nullptr, nullptr);
	TsMuxStream* audio = tsmux_create_stream(mux, TSMUX_ST_AUDIO_MPEG1, 0xFFFF, nullptr);
	std::vector<guint8> data(10);
	tsmux_stream_add_data(audio, data.data(), 10, nullptr, 0, TSMUX_INVALID_TIME, false);
	EXPECT_FALSE(tsmux_write_stream_packet(mux, audio));
}

} // namespace
