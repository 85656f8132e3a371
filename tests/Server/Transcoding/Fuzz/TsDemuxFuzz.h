#ifndef QuillonTest_TsDemuxFuzz_INCLUDED
#define QuillonTest_TsDemuxFuzz_INCLUDED

// Fuzz inputs for the transport-stream packetizer (packets, adaptation
// fields, PCRs, section assembly, conversions) and the PES header parser.
// Shared by the libFuzzer targets and the seeded random-input test.

#include "MpegTSDemux/mpegtspacketizer.h"
#include "MpegTSDemux/pesparse.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace QuillonTest {

inline void fuzzTsPacketizer(const std::uint8_t* data, std::size_t size)
{
	static bool initialised = false;
	if (!initialised)
	{
		gst_mpegts_initialize();
		initialised = true;
	}
	MpegTSPacketizer2* packetizer = vx_mpegts_packetizer_new();
	const std::uint8_t mode = size ? data[0] : 0;
	packetizer->calculate_offset = (mode & 1) != 0;
	packetizer->calculate_skew = (mode & 2) != 0;
	vx_mpegts_packetizer_set_reference_offset(packetizer, mode & 4 ? 0 : 188);

	// The input in up to three buffers, each exactly its bytes (a read past
	// them is caught by the address sanitizer), with times for skew mode.
	const std::size_t cuts[] = {size / 3 + (mode >> 4), size / 2 + (mode >> 3), size};
	std::size_t at = 0;
	guint16 pids[4] = {0, 0, 0, 0};
	int round = 0;
	for (std::size_t cut : cuts)
	{
		cut = cut < at ? at : (cut > size ? size : cut);
		if (cut > at)
		{
			GstBuffer* buffer = gst_buffer_new_memdup(data + at, cut - at);
			GST_BUFFER_OFFSET(buffer) = at;
			GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(round) * 40 * GST_MSECOND;
			vx_mpegts_packetizer_push(packetizer, buffer);
		}
		at = cut;
		TSPacket packet;
		MpegTSPacketizerPacketReturn ret;
		while ((ret = vx_mpegts_packetizer_next_packet(packetizer, &packet)) != PACKET_NEED_MORE)
		{
			if (ret == PACKET_OK && packet.payload)
			{
				GList* others = nullptr;
				GstMpegtsSection* section = vx_mpegts_packetizer_push_section(packetizer, &packet, &others);
				if (section)
				{
					// what the demuxer base asks of these sections
					if (GST_MPEGTS_SECTION_TYPE(section) == GST_MPEGTS_SECTION_PAT)
					{
						if (GPtrArray* pat = gst_mpegts_section_get_pat(section))
							g_ptr_array_unref(pat);
					}
					else if (GST_MPEGTS_SECTION_TYPE(section) == GST_MPEGTS_SECTION_PMT)
					{
						gst_mpegts_section_get_pmt(section);
					}
					gst_mpegts_section_unref(section);
				}
				for (GList* l = others; l; l = l->next)
					gst_mpegts_section_unref(static_cast<GstMpegtsSection*>(l->data));
				g_list_free(others);
			}
			if (ret == PACKET_OK)
				pids[round & 3] = packet.pid;
			vx_mpegts_packetizer_clear_packet(packetizer, &packet);
		}
		for (guint16 pid : pids)
		{
			vx_mpegts_packetizer_offset_to_ts(packetizer, at, pid);
			vx_mpegts_packetizer_ts_to_offset(packetizer, static_cast<GstClockTime>(at) * GST_MSECOND, pid);
			vx_mpegts_packetizer_pts_to_ts(packetizer, static_cast<GstClockTime>(at) * GST_MSECOND, pid);
		}
		if (round == 1)
			vx_mpegts_packetizer_flush(packetizer, mode & 8);
		++round;
	}
	vx_mpegts_packetizer_clear(packetizer);
	g_object_unref(packetizer);
}

inline void fuzzPesHeader(const std::uint8_t* data, std::size_t size)
{
	std::vector<std::uint8_t> copy(data, data + size);
	copy.shrink_to_fit();
	PESHeader header;
	std::memset(&header, 0, sizeof(header));
	const std::uint8_t* bytes = copy.empty() ? nullptr : copy.data();
	static const std::uint8_t none = 0;
	vx_mpegts_parse_pes_header(bytes ? bytes : &none, size, &header);
}

} // namespace QuillonTest

#endif
