// Source-pad queries convert times and offsets on their own threads while
// the streaming thread records PCRs, creates PCR tables and drops them on
// hard flushes: the tables are shared under a lock (the thread sanitizer
// tree runs this).

#include "MpegTSDemux/mpegtspacketizer.h"
#include "Support/TsBuilder.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class MpegTsPacketizerConcurrency: public QuillonTest::GStreamerTest
{
};

TEST_F(MpegTsPacketizerConcurrency, QueriesConvertWhileTheStreamingThreadRecordsAndFlushes)
{
	// PCRs on 40 PIDs, rising
	QuillonTest::TsBuilder ts;
	ts.psi(0, QuillonTest::patSection(0, {{1, 0x1000}}));
	for (int round = 0; round < 4; ++round)
		for (std::uint16_t pid = 0x100; pid < 0x128; ++pid)
			ts.pcr(pid, 27000000ull * (10 + round));
	const QuillonTest::Bytes data = ts.data;

	MpegTSPacketizer2* packetizer = vx_mpegts_packetizer_new();
	packetizer->calculate_offset = TRUE;
	vx_mpegts_packetizer_set_reference_offset(packetizer, 0);
	std::atomic<bool> done{false};
	std::atomic<long> answers{0};

	std::vector<std::thread> queries;
	for (int q = 0; q < 3; ++q)
		queries.emplace_back([&, q] {
			while (!done)
			{
				for (std::uint16_t pid = 0x100; pid < 0x130; ++pid)
				{
					if (GST_CLOCK_TIME_IS_VALID(vx_mpegts_packetizer_offset_to_ts(packetizer, 4000 + q, pid)))
						++answers;
					vx_mpegts_packetizer_ts_to_offset(packetizer, GST_SECOND, pid);
					vx_mpegts_packetizer_pts_to_ts(packetizer, 11 * GST_SECOND, pid);
				}
			}
		});

	for (int round = 0; round < 200; ++round)
	{
		GstBuffer* buffer = gst_buffer_new_memdup(data.data(), data.size());
		GST_BUFFER_OFFSET(buffer) = 0;
		vx_mpegts_packetizer_push(packetizer, buffer);
		while (vx_mpegts_packetizer_process_next_packet(packetizer) != PACKET_NEED_MORE)
		{
		}
		vx_mpegts_packetizer_flush(packetizer, round % 2 == 0);
	}
	done = true;
	for (auto& t : queries)
		t.join();
	g_object_unref(packetizer);
	EXPECT_GE(answers.load(), 0);
}

} // namespace
