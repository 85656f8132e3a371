#ifndef QuillonTest_VC1ParseFuzz_INCLUDED
#define QuillonTest_VC1ParseFuzz_INCLUDED

// One fuzz input for the VC-1 parser. The packetizer form cuts the bytes
// into blocks (the first byte picks the block size; every third block has
// times, a one-byte block of 0xFF is a discontinuity) and drains it at the
// end; the element form pushes them through vc1parse2 in a harness.
// Shared by the libFuzzer target and the seeded random-input test.

#include "VC1Parse/vc1packetizer.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace QuillonTest {

inline unsigned consumeVC1Unit(block_t* unit)
{
	unsigned sum = 0;
	for (block_t* b = unit; b; b = b->p_next)
		for (std::size_t i = 0; i < b->i_buffer; ++i)
			sum += b->p_buffer[i];
	vc1_block_chain_release(unit);
	return sum;
}

inline unsigned fuzzVC1Packetizer(const std::uint8_t* data, std::size_t size)
{
	std::size_t chunk = 1;
	if (size)
	{
		chunk = 1 + data[0] % 97;
		++data;
		--size;
	}
	vc1_packetizer_t* ctx = vc1_packetizer_new();
	unsigned sum = 0;
	std::int64_t time = VC1_TICK_ZERO;
	for (std::size_t offset = 0, index = 0; offset < size; offset += chunk, ++index)
	{
		const std::size_t n = std::min(chunk, size - offset);
		block_t* block = vc1_block_alloc(n);
		if (!block)
			break;
		std::memcpy(block->p_buffer, data + offset, n);
		if (index % 3 == 0)
		{
			block->i_pts = block->i_dts = time;
			time += 40000;
		}
		if (n == 1 && data[offset] == 0xFF)
			block->i_flags = (index & 1) ? VC1_BLOCK_FLAG_DISCONTINUITY : VC1_BLOCK_FLAG_CORRUPTED;
		while (block_t* unit = vc1_packetizer_packetize(ctx, &block))
			sum += consumeVC1Unit(unit);
	}
	while (block_t* unit = vc1_packetizer_drain(ctx))
		sum += consumeVC1Unit(unit);
	for (std::size_t i = 0; i < ctx->fmt_out.i_extra; ++i)
		sum += ctx->fmt_out.p_extra[i];
	vc1_packetizer_close(ctx);
	return sum;
}

inline void fuzzVC1Element(const std::uint8_t* data, std::size_t size)
{
	GstHarness* harness = gst_harness_new("vc1parse2");
	gst_harness_set_src_caps_str(harness, "video/x-wmv,wmvversion=3,format=WVC1");
	const std::size_t chunk = size ? 1 + data[0] % 200 : 1;
	for (std::size_t offset = 0; offset < size; offset += chunk)
	{
		const std::size_t n = std::min(chunk, size - offset);
		GstBuffer* buffer = gst_buffer_new_memdup(data + offset, n);
		GST_BUFFER_PTS(buffer) = offset == 0 ? 0 : GST_CLOCK_TIME_NONE;
		gst_harness_push(harness, buffer);
	}
	gst_harness_push_event(harness, gst_event_new_eos());
	while (GstBuffer* out = gst_harness_try_pull(harness))
		gst_buffer_unref(out);
	gst_harness_teardown(harness);
}

} // namespace QuillonTest

#endif
