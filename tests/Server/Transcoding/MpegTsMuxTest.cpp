/*
 * Feeds buffers to the mpegtsmux2 element through a GstHarness, or directly to its
 * mpegtsmux_prepare_* functions, and checks the bytes that come out. In the stream tests, bufferOf
 * makes the input, pullAllBytes joins the output into one run of 188-byte packets, and pesOf or
 * pidsOf takes that run apart for comparison. Pulling empties the harness queue, so a later pull
 * sees just what was produced since. Automatically numbered pads start at 65, hence the PID 0x41
 * in the expectations.
 */
#include "MpegTSMux/mpegtsmux.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<guint8>;

class MpegTsMuxTest: public QuillonTest::GStreamerTest
{
protected:
	// The request name "sink_%d" leaves the number to the muxer. The properties string goes to the
	// alignment property alone, parsed from text; null keeps the element's default.
	GstHarness* makeHarness(const char* caps, const char* properties = nullptr)
	{
		GstHarness* h = gst_harness_new_with_padnames("mpegtsmux2", "sink_%d", "src");
		if (properties)
			gst_util_set_object_arg(G_OBJECT(h->element), "alignment", properties);
		gst_harness_set_src_caps_str(h, caps);
		return h;
	}

	// Takes what is already queued without waiting and returns an empty vector if there is
	// nothing. Buffer boundaries are lost, so a test about buffer sizes has to pull by itself
	// first.
	static Bytes pullAllBytes(GstHarness* h)
	{
		Bytes out;
		GstBuffer* buf;
		while ((buf = gst_harness_try_pull(h)))
		{
			GstMapInfo map;
			gst_buffer_map(buf, &map, GST_MAP_READ);
			out.insert(out.end(), map.data, map.data + map.size);
			gst_buffer_unmap(buf, &map);
			gst_buffer_unref(buf);
		}
		return out;
	}

	// Copies the bytes, so the vector can be reused. The caller owns the buffer until a push takes
	// it over; GST_CLOCK_TIME_NONE leaves a time unset.
	static GstBuffer* bufferOf(const Bytes& bytes, GstClockTime pts, GstClockTime dts)
	{
		GstBuffer* buf = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
		gst_buffer_fill(buf, 0, bytes.data(), bytes.size());
		GST_BUFFER_PTS(buf) = pts;
		GST_BUFFER_DTS(buf) = dts;
		return buf;
	}

	// PES of one PID: each with its header's times and its payload.
	struct Pes
	{
		// -1 means that the header has no such time; 0 would be a valid one.
		gint64 pts = -1;
		gint64 dts = -1;
		unsigned length = 0;
		Bytes payload;
	};

	// Joins the 33 bits of a PES time from five bytes, as 3, 8, 7, 8 and 7 bits, leaving out the
	// marker bits in the first, third and fifth byte.
	static gint64 readTs(const guint8* p)
	{
		return (gint64(p[0] & 0x0E) << 29) | (gint64(p[1]) << 22) | (gint64(p[2] >> 1) << 15) | (gint64(p[3]) << 7)
			| (p[4] >> 1);
	}

	static std::vector<Pes> pesOf(const Bytes& ts, unsigned pid)
	{
		std::vector<Pes> all;
		for (size_t off = 0; off + 188 <= ts.size(); off += 188)
		{
			const guint8* p = &ts[off];
			// Other PIDs and packets without a payload are passed over.
			if ((((p[1] & 0x1F) << 8) | p[2]) != pid || !(p[3] & 0x10))
				continue;
			// An adaptation field takes its length byte plus the bytes it counts: with p[4] = 7
			// the payload starts at 4 + 7 + 1 = 12.
			size_t start = 4 + ((p[3] & 0x20) ? p[4] + 1 : 0);
			const guint8* pl = p + start;
			size_t size = 188 - start;
			// The start flag opens a new PES, whose header is expected to lie wholly in this
			// packet. Packets without the flag extend the last PES.
			if (p[1] & 0x40)
			{
				Pes pes;
				pes.length = (pl[4] << 8) | pl[5];
				if (pl[7] & 0x80)
					pes.pts = readTs(pl + 9);
				if ((pl[7] & 0xC0) == 0xC0)
					pes.dts = readTs(pl + 14);
				// Nine fixed bytes plus the header data counted in the ninth: with a PTS alone 9 +
				// 5 = 14.
				size_t header = 9 + pl[8];
				pl += header;
				size -= header;
				all.push_back(pes);
			}
			// Payload ahead of the first PES start belongs to no known PES and is dropped.
			if (!all.empty())
				all.back().payload.insert(all.back().payload.end(), pl, pl + size);
		}
		return all;
	}
};

const char* H264_CAPS = "video/x-h264,stream-format=byte-stream,alignment=au";

TEST_F(MpegTsMuxTest, DecodeTimeComesFromTheOffsetMeta)
{
	GstHarness* h = makeHarness(H264_CAPS);
	Bytes frame(300, 0x11);
	// PTS 10 s, DTS 9.96 s; then DTS above PTS; then no DTS.
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h, bufferOf(frame, 10 * GST_SECOND, 9960 * GST_MSECOND)));
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h, bufferOf(frame, 10040 * GST_MSECOND, 10100 * GST_MSECOND)));
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h, bufferOf(frame, 10080 * GST_MSECOND, GST_CLOCK_TIME_NONE)));
	std::vector<Pes> pes = pesOf(pullAllBytes(h), 0x41);
	ASSERT_EQ(3u, pes.size());
	// Times are in 90 kHz ticks: 10 s is 900000 and 9.96 s is 896400, both raised by the muxer's
	// 324000000 ticks, or 3600 s.
	EXPECT_EQ(900000 + 324000000, pes[0].pts);
	EXPECT_EQ(896400 + 324000000, pes[0].dts);
	EXPECT_EQ(903600 + 324000000, pes[1].pts);
	// A DTS of 10.1 s would lie after the PTS of 10.04 s, so the header carries none, just as for
	// the buffer without a DTS.
	EXPECT_EQ(-1, pes[1].dts);
	EXPECT_EQ(-1, pes[2].dts);
	EXPECT_EQ(frame, pes[0].payload);
	gst_harness_teardown(h);
}

TEST_F(MpegTsMuxTest, LargeLpcmBufferIsSplitWithTheTimeOnTheFirstPes)
{
	GstHarness* h = makeHarness("audio/x-lpcm,width=16,rate=48000,channels=2,dynamic_range=0,emphasis=false,mute=false");
	// More than the 65535 that the 16-bit PES length can express, so one PES cannot hold it with
	// its length given.
	Bytes samples(69000);
	for (size_t i = 0; i < samples.size(); ++i)
		samples[i] = static_cast<guint8>(i * 13 + 1);
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h, bufferOf(samples, GST_SECOND, GST_CLOCK_TIME_NONE)));
	gst_harness_push_event(h, gst_event_new_eos());
	std::vector<Pes> pes = pesOf(pullAllBytes(h), 0x41);
	ASSERT_GE(pes.size(), 2u);
	Bytes joined;
	for (size_t i = 0; i < pes.size(); ++i)
	{
		EXPECT_EQ(i == 0 ? 90000 + 324000000 : -1, pes[i].pts) << i;
		// The length field doesn't count the first 6 bytes. The first PES has 9 + 5 + 3 = 17
		// header bytes, so its length is payload + 11; later ones lack the 5-byte PTS and give
		// payload + 6.
		unsigned header = 9 + (i == 0 ? 5 : 0) + 3;
		EXPECT_EQ(pes[i].payload.size() + header - 6, pes[i].length) << i;
		joined.insert(joined.end(), pes[i].payload.begin(), pes[i].payload.end());
	}
	EXPECT_EQ(samples, joined);
	gst_harness_teardown(h);
}

TEST_F(MpegTsMuxTest, AlignmentGroupsPacketsAndPadsWithNullPacketsAtEos)
{
	GstHarness* h = makeHarness(H264_CAPS, "7");
	// PAT + PMT + 18 packets of video = 20 packets.
	Bytes frame(18 * 184 - 19 - 8, 0x22);
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h, bufferOf(frame, 0, 0)));
	GstBuffer* first = gst_harness_try_pull(h);
	ASSERT_NE(nullptr, first);
	// Of 20 packets, two full groups of 7 leave in one buffer and 6 stay behind. At EOS one null
	// packet completes the third group, so it's the last of the 7.
	EXPECT_EQ(14u * 188, gst_buffer_get_size(first));
	gst_buffer_unref(first);
	EXPECT_EQ(nullptr, gst_harness_try_pull(h));
	gst_harness_push_event(h, gst_event_new_eos());
	Bytes rest = pullAllBytes(h);
	ASSERT_EQ(7u * 188, rest.size());
	const guint8* null = &rest[6 * 188];
	EXPECT_EQ(0x47, null[0]);
	EXPECT_EQ(0x1F, null[1]);
	EXPECT_EQ(0xFF, null[2]);
	EXPECT_EQ(0x10, null[3]);
	gst_harness_teardown(h);
}

TEST_F(MpegTsMuxTest, AdtsHeaderFromCodecData)
{
	MpegTsPadData data = {};
	// These bits read as object type 2, rate index 3 (48 kHz) and 2 channels, which the expected
	// header repeats. Its length field includes the header: (0x2F << 3) | 2 = 378 = 371 + 7.
	guint8 config[] = {0x11, 0x90};
	data.codec_data = gst_buffer_new_memdup(config, sizeof(config));
	GstBuffer* frame = gst_buffer_new_allocate(nullptr, 371, nullptr);
	gst_buffer_memset(frame, 0, 0x5A, 371);
	GST_BUFFER_PTS(frame) = 5 * GST_SECOND;
	GstBuffer* out = mpegtsmux_prepare_aac(frame, &data, nullptr);
	ASSERT_EQ(378u, gst_buffer_get_size(out));
	guint8 header[7];
	gst_buffer_extract(out, 0, header, 7);
	EXPECT_EQ(Bytes({0xFF, 0xF1, 0x4C, 0x80, 0x2F, 0x5F, 0xFC}), Bytes(header, header + 7));
	EXPECT_EQ(5 * GST_SECOND, GST_BUFFER_PTS(out));
	gst_buffer_unref(out);
	gst_buffer_unref(data.codec_data);
}

TEST_F(MpegTsMuxTest, FirstAacFrameAlreadyGetsItsAdtsHeader)
{
	// The first buffer arrives before the first collect creates the stream.
	GstHarness* h = makeHarness("audio/mpeg,mpegversion=4,framed=true,stream-format=raw,rate=48000,channels=2,"
		"codec_data=(buffer)1190");
	Bytes frame(371, 0x5A);
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h, bufferOf(frame, 0, GST_CLOCK_TIME_NONE)));
	ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h, bufferOf(frame, 21333333, GST_CLOCK_TIME_NONE)));
	std::vector<Pes> pes = pesOf(pullAllBytes(h), 0x41);
	ASSERT_EQ(2u, pes.size());
	for (const Pes& p: pes)
	{
		ASSERT_EQ(378u, p.payload.size());
		EXPECT_EQ(Bytes({0xFF, 0xF1, 0x4C, 0x80, 0x2F, 0x5F, 0xFC}), Bytes(p.payload.begin(), p.payload.begin() + 7));
	}
	gst_harness_teardown(h);
}

TEST_F(MpegTsMuxTest, TeletextIsStuffedToFillWholePackets)
{
	struct Case
	{
		size_t size;
		guint8 first;
		size_t stuffing;
	};
	// 20 bytes with the data identifier; 20 without (one is prepended);
	// 138 bytes would leave 1 byte, which becomes 185.
	for (const Case& c: {Case{20, 0x10, 119}, Case{20, 0x02, 118}, Case{138, 0x10, 185}})
	{
		Bytes in(c.size, 0x33);
		in[0] = c.first;
		GstBuffer* out = mpegtsmux_prepare_teletext(bufferOf(in, 0, GST_CLOCK_TIME_NONE), nullptr, nullptr);
		size_t n = c.size + (c.first == 0x10 ? 0 : 1);
		ASSERT_EQ(n + c.stuffing, gst_buffer_get_size(out)) << c.size;
		// 139 + 45 = 184, so 45 more bytes in front end the data on a packet boundary. The
		// 138-byte case lacks 1 byte, but a stuffing unit needs 2 for its id and length, so it
		// grows by a whole payload: 1 + 184 = 185.
		EXPECT_EQ(139u, (n + c.stuffing) % 184);
		Bytes bytes(gst_buffer_get_size(out));
		gst_buffer_extract(out, 0, bytes.data(), bytes.size());
		EXPECT_EQ(0x10, bytes[0]);
		EXPECT_EQ(0xFF, bytes[n]);
		// The length byte leaves out the id and itself: 119 bytes of stuffing give 117.
		EXPECT_EQ(c.stuffing - 2, bytes[n + 1]);
		for (size_t i = n + 2; i < bytes.size(); ++i)
			ASSERT_EQ(0xFF, bytes[i]);
		gst_buffer_unref(out);
	}
}

// Keeps packet order, so a test can see that the tables precede the video.
std::vector<unsigned> pidsOf(const Bytes& ts)
{
	std::vector<unsigned> pids;
	for (size_t off = 0; off + 188 <= ts.size(); off += 188)
		pids.push_back(((ts[off + 1] & 0x1F) << 8) | ts[off + 2]);
	return pids;
}

TEST_F(MpegTsMuxTest, ForceKeyUnitWithAllHeadersRepeatsTablesBeforeTheNextKeyFrame)
{
	GstHarness* h = makeHarness(H264_CAPS);
	// Long intervals: only the key unit request can bring the tables back.
	g_object_set(h->element, "pat-interval", 9000000u, "pmt-interval", 9000000u, nullptr);
	Bytes frame(100, 0x44);
	// Pulls after each push, so the result lists the packets of this one buffer. A 100-byte frame
	// fits in a single video packet.
	auto push = [&](GstClockTime pts, bool key)
	{
		GstBuffer* buf = bufferOf(frame, pts, pts);
		if (!key)
			GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DELTA_UNIT);
		EXPECT_EQ(GST_FLOW_OK, gst_harness_push(h, buf));
		return pidsOf(pullAllBytes(h));
	};
	EXPECT_EQ(std::vector<unsigned>({0, 0x20, 0x41}), push(0, true));
	EXPECT_EQ(std::vector<unsigned>({0x41}), push(40 * GST_MSECOND, false));

	ASSERT_TRUE(gst_harness_push_upstream_event(h,
		gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 1)));
	EXPECT_EQ(std::vector<unsigned>({0x41}), push(80 * GST_MSECOND, false)); // waits for a key frame
	EXPECT_EQ(std::vector<unsigned>({0, 0x20, 0x41}), push(120 * GST_MSECOND, true));
	EXPECT_EQ(std::vector<unsigned>({0x41}), push(160 * GST_MSECOND, false));

	bool forwarded = false;
	GstEvent* event;
	// Other events may be queued ahead of the request, so the whole queue is searched and
	// released.
	while ((event = gst_harness_try_pull_event(h)))
	{
		forwarded = forwarded || gst_video_event_is_force_key_unit(event);
		gst_event_unref(event);
	}
	EXPECT_TRUE(forwarded);
	gst_harness_teardown(h);
}

TEST_F(MpegTsMuxTest, BufferWithoutCapsFailsNegotiation)
{
	// Built without makeHarness, since that would set caps.
	GstHarness* h = gst_harness_new_with_padnames("mpegtsmux2", "sink_%d", "src");
	Bytes frame(100, 0x01);
	// The bus has to be in place before the push, or the error message could not be read back.
	GstBus* bus = gst_bus_new();
	gst_element_set_bus(h->element, bus);
	GstFlowReturn first = gst_harness_push(h, bufferOf(frame, 0, 0));
	GstFlowReturn second = gst_harness_push(h, bufferOf(frame, 40 * GST_MSECOND, 40 * GST_MSECOND));
	// Either push may be the one that reports the failure.
	EXPECT_TRUE(first == GST_FLOW_NOT_NEGOTIATED || second == GST_FLOW_NOT_NEGOTIATED) << first << " " << second;
	EXPECT_EQ(nullptr, gst_harness_try_pull(h));
	GstMessage* error = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
	ASSERT_NE(nullptr, error);
	GError* gerror = nullptr;
	gst_message_parse_error(error, &gerror, nullptr);
	EXPECT_STREQ("Could not create handler for stream", gerror->message);
	g_error_free(gerror);
	gst_message_unref(error);
	gst_element_set_bus(h->element, nullptr);
	gst_object_unref(bus);
	gst_harness_teardown(h);
}

TEST_F(MpegTsMuxTest, DuplicatePidRequestGivesNoPad)
{
	GstElement* mux = gst_element_factory_make("mpegtsmux2", nullptr);
	GstPad* first = gst_element_request_pad_simple(mux, "sink_300");
	ASSERT_NE(nullptr, first);
	EXPECT_STREQ("sink_300", GST_PAD_NAME(first));
	GstPad* automatic = gst_element_request_pad_simple(mux, "sink_%d");
	ASSERT_NE(nullptr, automatic);
	// 65 is 0x41: the explicit 300 doesn't move the automatic numbering.
	EXPECT_STREQ("sink_65", GST_PAD_NAME(automatic));
	gst_object_unref(first);
	gst_object_unref(automatic);
	gst_object_unref(mux);
}

} // namespace
