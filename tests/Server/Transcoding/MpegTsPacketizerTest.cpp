// The transport-stream packetizer (packet size, sync, PCRs, sections,
// conversions) and the PES header parser, on streams built byte by byte.

#include "MpegTSDemux/mpegtspacketizer.h"
#include "MpegTSDemux/pesparse.h"
#include "MpegTSDemux/tsdemux.h"
#include "Support/TsBuilder.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QuillonTest::Bytes;
using QuillonTest::TsBuilder;

namespace {

class MpegTsPacketizer: public QuillonTest::GStreamerTest
{
protected:
	MpegTSPacketizer2* packetizer = nullptr;

	void SetUp() override
	{
		gst_mpegts_initialize();
		packetizer = vx_mpegts_packetizer_new();
		packetizer->calculate_offset = TRUE;
	}

	void TearDown() override { g_object_unref(packetizer); }

	void push(const Bytes& bytes, guint64 offset = 0)
	{
		GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
		GST_BUFFER_OFFSET(buffer) = offset;
		vx_mpegts_packetizer_push(packetizer, buffer);
	}

	// Offsets of the good packets, and every section completed, by table id.
	struct Result
	{
		std::vector<guint64> offsets;
		std::vector<int> tables;
	};

	Result drain()
	{
		Result r;
		TSPacket packet;
		MpegTSPacketizerPacketReturn ret;
		while ((ret = vx_mpegts_packetizer_next_packet(packetizer, &packet)) != PACKET_NEED_MORE)
		{
			if (ret == PACKET_OK)
			{
				r.offsets.push_back(packet.offset);
				if (packet.payload && (packet.pid == 0 || packet.pid >= 0x1000))
				{
					GList* others = nullptr;
					GstMpegtsSection* s = vx_mpegts_packetizer_push_section(packetizer, &packet, &others);
					if (s)
					{
						r.tables.push_back(s->table_id);
						gst_mpegts_section_unref(s);
					}
					for (GList* l = others; l; l = l->next)
					{
						r.tables.push_back(static_cast<GstMpegtsSection*>(l->data)->table_id);
						gst_mpegts_section_unref(static_cast<GstMpegtsSection*>(l->data));
					}
					g_list_free(others);
				}
			}
			vx_mpegts_packetizer_clear_packet(packetizer, &packet);
		}
		return r;
	}
};

Bytes simpleStream(int packets)
{
	TsBuilder ts;
	ts.psi(0, QuillonTest::patSection(0, {{1, 0x1000}}));
	for (int i = 1; i < packets; ++i)
		ts.pes(0x100, 90000 + i * 3600, Bytes(100, 0x11));
	return ts.data;
}

// Each 188-byte packet behind a 4-byte arrival time.
Bytes asM2ts(const Bytes& ts)
{
	Bytes out;
	for (size_t at = 0; at + 188 <= ts.size(); at += 188)
	{
		out.insert(out.end(), {0x00, 0x00, 0x00, 0x00});
		out.insert(out.end(), ts.begin() + at, ts.begin() + at + 188);
	}
	return out;
}

TEST_F(MpegTsPacketizer, FindsThePacketSizeBehindGarbage)
{
	struct Case
	{
		const char* name;
		Bytes input;
		guint16 size;
		guint64 firstOffset;
	};
	Bytes garbage(500, 0x00);
	garbage[20] = 0x47; // a lone sync byte: no stride fits
	Bytes afterGarbage = garbage;
	Bytes stream = simpleStream(8);
	afterGarbage.insert(afterGarbage.end(), stream.begin(), stream.end());
	Bytes m2ts = asM2ts(stream);
	const Case cases[] = {
		{"plain", stream, 188, 0},
		{"after 500 bytes of garbage", afterGarbage, 188, 500},
		{"M2TS, sync at 4", m2ts, 192, 0},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		vx_mpegts_packetizer_clear(packetizer);
		push(c.input);
		Result r = drain();
		EXPECT_EQ(c.size, packetizer->packet_size);
		ASSERT_FALSE(r.offsets.empty());
		EXPECT_EQ(c.firstOffset, r.offsets.front());
		EXPECT_EQ(std::vector<int>{0x00}, r.tables);
	}
}

TEST_F(MpegTsPacketizer, M2tsWithASyncAtTwoResyncsOnTheNextPacket)
{
	Bytes m2ts = asM2ts(simpleStream(8));
	Bytes shifted(m2ts.begin() + 2, m2ts.end());
	push(shifted);
	Result r = drain();
	EXPECT_EQ(192, packetizer->packet_size);
	ASSERT_FALSE(r.offsets.empty());
	EXPECT_EQ(190u, r.offsets.front());
	EXPECT_EQ(7u, r.offsets.size());
}

TEST_F(MpegTsPacketizer, LostSyncSkipsToThreeSyncBytesAPacketApart)
{
	Bytes stream = simpleStream(10);
	// three stray bytes after the packets that the size is found on
	stream.insert(stream.begin() + 6 * 188, {0x00, 0x01, 0x02});
	push(stream);
	Result r = drain();
	ASSERT_EQ(10u, r.offsets.size());
	EXPECT_EQ(6u * 188 + 3, r.offsets[6]);
}

TEST_F(MpegTsPacketizer, SectionsRepeatedOnlyWithANewVersion)
{
	TsBuilder ts;
	const Bytes v0 = QuillonTest::patSection(0, {{1, 0x1000}});
	const Bytes v1 = QuillonTest::patSection(1, {{1, 0x1000}, {2, 0x1001}});
	ts.psi(0, v0);
	ts.psi(0, v0);
	ts.psi(0, v1);
	ts.psi(0, v1);
	// Two sections in one packet: the PAT and a PMT on the same PID.
	Bytes both = QuillonTest::patSection(2, {{1, 0x1000}});
	const Bytes pmt = QuillonTest::pmtSection(1, 0, 0x100, {{0x1b, 0x100}});
	both.insert(both.end(), pmt.begin(), pmt.end());
	ts.psi(0, both);
	push(ts.data);
	Result r = drain();
	EXPECT_EQ((std::vector<int>{0x00, 0x00, 0x00, 0x02}), r.tables);
}

TEST_F(MpegTsPacketizer, RememberedSubTablesAreBoundedPerPidAndInAll)
{
	// Sub-tables are remembered to skip repeated sections; a stream of ever
	// new ones (a PMT per program number, on one PID or on many) must not
	// grow that memory without bound, and every new section still arrives.
	const auto remembered = [this](guint16 pid)
	{
		return packetizer->streams[pid] ? g_slist_length(packetizer->streams[pid]->subtables) : 0u;
	};
	const auto pmt = [](int program) { return QuillonTest::pmtSection(static_cast<std::uint16_t>(program), 0, 0x100, {{0x1b, 0x100}}); };

	TsBuilder one;
	for (int program = 1; program <= 3000; ++program)
		one.psi(0x1000, pmt(program));
	push(one.data);
	EXPECT_EQ(3000u, drain().tables.size());
	EXPECT_LE(remembered(0x1000), 256u);
	// The newest are still known, the oldest forgotten.
	TsBuilder again;
	again.psi(0x1000, pmt(3000));
	again.psi(0x1000, pmt(1));
	push(again.data);
	EXPECT_EQ(1u, drain().tables.size());

	vx_mpegts_packetizer_clear(packetizer);
	TsBuilder many;
	for (int program = 1; program <= 200; ++program)
		for (guint16 pid = 0x1000; pid < 0x1028; ++pid)
			many.psi(pid, pmt(program));
	push(many.data);
	EXPECT_EQ(8000u, drain().tables.size());
	guint all = 0;
	for (guint16 pid = 0x1000; pid < 0x1028; ++pid)
		all += remembered(pid);
	EXPECT_LE(all, 4096u);
}

TEST_F(MpegTsPacketizer, ASectionOverSeveralPacketsAndBrokenOnes)
{
	// A PMT of 60 streams spans two packets.
	std::vector<std::pair<std::uint8_t, std::uint16_t>> streams;
	for (int i = 0; i < 60; ++i)
		streams.push_back({0x1b, static_cast<std::uint16_t>(0x100 + i)});
	TsBuilder ts;
	ts.psi(0x1000, QuillonTest::pmtSection(1, 0, 0x100, streams));
	ASSERT_EQ(2u * 188, ts.data.size());
	ts.nulls(4);
	Bytes whole = ts.data;

	push(whole);
	EXPECT_EQ(std::vector<int>{0x02}, drain().tables);

	// The second packet lost: a continuity break drops the section.
	struct Case
	{
		const char* name;
		Bytes input;
	};
	Bytes lost = whole;
	lost.erase(lost.begin() + 188, lost.begin() + 2 * 188);
	Bytes badCrc = whole;
	badCrc[188 + 40] ^= 0xff;
	Bytes pointerPastEnd = whole;
	pointerPastEnd[4] = 200;
	Bytes shortLength = whole;
	shortLength[6] = 0xb0;
	shortLength[7] = 0x02; // a long section of 5 bytes
	const Case cases[] = {{"continuation lost", lost}, {"bad CRC", badCrc}, {"pointer past the end", pointerPastEnd},
		{"length below a header", shortLength}};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		vx_mpegts_packetizer_clear(packetizer);
		push(c.input);
		EXPECT_TRUE(drain().tables.empty());
	}
}

TEST_F(MpegTsPacketizer, ConversionsNeedAReferenceAndTwoDistinctPcrs)
{
	TsBuilder ts;
	ts.psi(0, QuillonTest::patSection(0, {{1, 0x1000}}));
	ts.pcr(0x100, 27000000ull * 20); // 20 s, at offset 188
	for (int i = 0; i < 8; ++i)
		ts.pcr(0x100, 27000000ull * 20);
	push(ts.data);
	drain();
	vx_mpegts_packetizer_set_reference_offset(packetizer, 0);
	// only equal PCRs so far: no rate, no estimate either way, no division
	EXPECT_EQ(GST_CLOCK_TIME_NONE, vx_mpegts_packetizer_offset_to_ts(packetizer, 376, 0x100));
	EXPECT_EQ(G_MAXUINT64, vx_mpegts_packetizer_ts_to_offset(packetizer, GST_SECOND, 0x100));
	// a PID without a table answers none and makes none
	EXPECT_EQ(GST_CLOCK_TIME_NONE, vx_mpegts_packetizer_offset_to_ts(packetizer, 376, 0x200));
	EXPECT_EQ(0xff, packetizer->pcrtablelut[0x200]);

	TsBuilder more;
	more.pcr(0x100, 27000000ull * 21); // 1 s later, at 1880: 1692 bytes a second
	more.nulls(4);
	push(more.data, ts.data.size());
	drain();
	vx_mpegts_packetizer_set_reference_offset(packetizer, 188);
	EXPECT_EQ(GST_SECOND, vx_mpegts_packetizer_offset_to_ts(packetizer, 1880, 0x100));
	EXPECT_EQ(1692u + 188 + 188, vx_mpegts_packetizer_ts_to_offset(packetizer, GST_SECOND, 0x100));
	// before the reference offset: none
	EXPECT_EQ(GST_CLOCK_TIME_NONE, vx_mpegts_packetizer_offset_to_ts(packetizer, 100, 0x100));

	// PES times count from the first PCR; more than 10 s before it is a wrap
	EXPECT_EQ(2 * GST_SECOND, vx_mpegts_packetizer_pts_to_ts(packetizer, 22 * GST_SECOND, 0x100));
	EXPECT_EQ(0u, vx_mpegts_packetizer_pts_to_ts(packetizer, 11 * GST_SECOND, 0x100));
	EXPECT_EQ(PTS_WRAP_TIME - 11 * GST_SECOND, vx_mpegts_packetizer_pts_to_ts(packetizer, 9 * GST_SECOND, 0x100));
}

TEST_F(MpegTsPacketizer, APcrBelowTheFirstIsAWrap)
{
	TsBuilder ts;
	ts.pcr(0x100, PCR_WRAP_VALUE - 27000000ull); // 1 s before the wrap
	ts.pcr(0x100, 27000000ull);                  // 1 s after it
	ts.nulls(4);
	push(ts.data);
	drain();
	vx_mpegts_packetizer_set_reference_offset(packetizer, 0);
	EXPECT_EQ(2 * GST_SECOND, vx_mpegts_packetizer_offset_to_ts(packetizer, 188, 0x100));
}

TEST_F(MpegTsPacketizer, SkewModeFollowsTheArrivalTimes)
{
	// Upstream in TIME: PES times map onto the arrival times of the PCRs.
	packetizer->calculate_offset = FALSE;
	packetizer->calculate_skew = TRUE;
	EXPECT_EQ(GST_CLOCK_TIME_NONE, vx_mpegts_packetizer_pts_to_ts(packetizer, 10 * GST_SECOND, 0x100));
	for (int second = 0; second < 3; ++second)
	{
		TsBuilder ts;
		ts.pcr(0x100, 27000000ull * (10 + second));
		ts.nulls(4);
		GstBuffer* buffer = gst_buffer_new_memdup(ts.data.data(), ts.data.size());
		GST_BUFFER_PTS(buffer) = (100 + second) * GST_SECOND;
		vx_mpegts_packetizer_push(packetizer, buffer);
		drain();
	}
	EXPECT_EQ(102 * GST_SECOND + GST_SECOND / 2,
		vx_mpegts_packetizer_pts_to_ts(packetizer, 12 * GST_SECOND + GST_SECOND / 2, 0x100));
}

TEST(PesHeader, Cases)
{
	struct Case
	{
		const char* name;
		Bytes bytes;
		PESParsingResult result;
		guint32 packetLength;
		guint16 headerSize;
		guint64 pts;
	};
	const guint64 NONE = GST_CLOCK_TIME_NONE;
	const Bytes withPts = {0x00, 0x00, 0x01, 0xe0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x03, 0x00, 0x01};
	Bytes badMarker = withPts;
	badMarker[11] = 0x00; // the middle marker bit
	Bytes longHeader = withPts;
	longHeader[8] = 0x20; // header data runs past the buffer
	Bytes maxLength = withPts;
	maxLength[4] = maxLength[5] = 0xff;
	// P-STD buffer without PES_extension_flag_2
	const Bytes pstd = {0x00, 0x00, 0x01, 0xe0, 0x00, 0x00, 0x80, 0x01, 0x03, 0x10, 0x60, 0x10};
	const Case cases[] = {
		{"padding stream in 6 bytes", {0x00, 0x00, 0x01, 0xbe, 0x00, 0x10}, PES_PARSING_OK, 22, 6, NONE},
		{"fewer than 6 bytes", {0x00, 0x00, 0x01, 0xe0, 0x00}, PES_PARSING_NEED_MORE, 0, 0, NONE},
		{"wrong start code", {0x00, 0x01, 0x01, 0xe0, 0x00, 0x00, 0x80, 0x00, 0x00}, PES_PARSING_FAILED, 0, 0, NONE},
		{"wrong marker before scrambling control", {0x00, 0x00, 0x01, 0xe0, 0x00, 0x00, 0x40, 0x00, 0x00},
			PES_PARSING_FAILED, 0, 0, NONE},
		{"with PTS", withPts, PES_PARSING_OK, 0, 14, 0x8000},
		{"PTS marker bit 0", badMarker, PES_PARSING_FAILED, 0, 0, NONE},
		{"header past the buffer", longHeader, PES_PARSING_NEED_MORE, 0, 0, NONE},
		{"PES_packet_length 65535", maxLength, PES_PARSING_OK, 65541, 14, 0x8000},
		{"P-STD buffer only", pstd, PES_PARSING_OK, 0, 12, NONE},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		PESHeader header = {};
		// exactly the case's bytes on the heap
		std::vector<std::uint8_t> copy(c.bytes);
		EXPECT_EQ(c.result, vx_mpegts_parse_pes_header(copy.data(), copy.size(), &header));
		if (c.result != PES_PARSING_OK)
			continue;
		EXPECT_EQ(c.packetLength, header.packet_length);
		EXPECT_EQ(c.headerSize, header.header_size);
		EXPECT_EQ(c.pts, header.PTS);
	}
}

TEST(TsDemuxKeyFrames, StartCodeTests)
{
	struct Case
	{
		const char* name;
		Bytes bytes;
		bool h264;
		bool mpeg2;
	};
	const Case cases[] = {
		{"empty", {}, false, false},
		{"IDR slice", {0x00, 0x00, 0x01, 0x65, 0x88}, true, false},
		{"SPS before a non-IDR slice", {0x09, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x01, 0x41}, true, false},
		{"non-IDR slice", {0x00, 0x00, 0x01, 0x41, 0x9a}, false, false},
		{"sequence header", {0xff, 0x00, 0x00, 0x01, 0xb3, 0x14}, false, true},
		{"start code in the last 3 bytes", {0x11, 0x00, 0x00, 0x01}, false, false},
		{"zeros only", {0x00, 0x00, 0x00, 0x00, 0x00}, false, false},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<std::uint8_t> copy(c.bytes);
		EXPECT_EQ(c.h264, vx_check_keyframe_h264(copy.data(), copy.size()));
		EXPECT_EQ(c.mpeg2, vx_check_keyframe_mpeg2(copy.data(), copy.size()));
	}
}

} // namespace
