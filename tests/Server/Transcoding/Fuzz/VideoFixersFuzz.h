/*
 * Splits one fuzz input into a target byte and a list of chunks, then drives either the SPS helper
 * functions or one GStreamer element with them. fuzzVideoFixers is the entry point: it picks the
 * target, has fuzzChunks cut up the rest, and hands the chunks to fuzzSps or fuzzElement. Results
 * are thrown away, since what counts is that the code under test survives. registerVideoFixers has
 * to run before an element target, and fuzzInput writes the same format for callers that build
 * inputs by hand.
 */
#ifndef QuillonTest_VideoFixersFuzz_INCLUDED
#define QuillonTest_VideoFixersFuzz_INCLUDED

// One fuzz input for the H.264 and MPEG video fixers: the SPS helpers, or
// one element in a harness fed caps and buffers cut from the input. Shared
// by the libFuzzer target and the seeded random-input test.
//
// Input: [target][chunk]... where a chunk is [length: 2 bytes, big endian]
// [flags][bytes]; for
// the H.264 elements the first chunk is the caps' codec_data.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif

#include "H264/h264postprocessor.h"
#include "H264/h264processor.h"
#include "H264/h264sps.h"
#include "MpegVideo/mpeg4timestampparser.h"
#include "MpegVideo/mpegtimestampparser.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuillonTest {

// The order matters: the input's first byte modulo FUZZ_TARGETS selects the value, so a change
// here changes what stored inputs mean. The H.264 elements must stay at or below FUZZ_PROCESSOR,
// which fuzzElement compares against, and FUZZ_TARGETS must stay last as the count.
enum VideoFixerTarget
{
	FUZZ_SPS,
	FUZZ_POSTPROCESSOR_BYTE_STREAM,
	FUZZ_POSTPROCESSOR_AVC,
	FUZZ_PROCESSOR,
	FUZZ_MPEG4_TIMESTAMPS,
	FUZZ_MPEG_TIMESTAMPS,
	FUZZ_TARGETS
};

struct FuzzChunk
{
	// Bits 1, 2, 4 and 8 mean no PTS, set DTS, delta unit and discontinuity. 0x40 sends a new
	// segment after the buffer, and 0x80 on the first H.264 chunk leaves codec_data out. The bits
	// overlap on purpose of economy: the high four also shift the PTS and the low four also give
	// the segment start.
	std::uint8_t flags = 0;
	std::vector<std::uint8_t> bytes;
};

inline std::vector<FuzzChunk> fuzzChunks(const std::uint8_t* data, std::size_t size)
{
	std::vector<FuzzChunk> chunks;
	std::size_t pos = 0;
	// Needs a whole three-byte chunk header, so one or two trailing bytes are ignored. The limit
	// of 64 bounds the work for one input.
	while (pos + 3 <= size && chunks.size() < 64)
	{
		FuzzChunk chunk;
		std::size_t length = (data[pos] << 8) | data[pos + 1];
		chunk.flags = data[pos + 2];
		pos += 3;
		// A length past the end is cut to what is left: 00 05 01 AA BB announces five bytes and
		// yields a chunk of two.
		if (length > size - pos)
			length = size - pos;
		chunk.bytes.assign(data + pos, data + pos + length);
		pos += length;
		chunks.push_back(chunk);
	}
	return chunks;
}

// Builds an input in the format above.
inline std::vector<std::uint8_t> fuzzInput(VideoFixerTarget target, const std::vector<FuzzChunk>& chunks)
{
	std::vector<std::uint8_t> input = {static_cast<std::uint8_t>(target)};
	for (const FuzzChunk& chunk : chunks)
	{
		// The length field has 16 bits, so longer chunks are cut to 65535 bytes.
		std::size_t length = chunk.bytes.size() > 0xFFFF ? 0xFFFF : chunk.bytes.size();
		input.push_back(static_cast<std::uint8_t>(length >> 8));
		input.push_back(static_cast<std::uint8_t>(length));
		input.push_back(chunk.flags);
		input.insert(input.end(), chunk.bytes.begin(), chunk.bytes.begin() + length);
	}
	return input;
}

inline void registerVideoFixers()
{
	// One factory stands for all four, which makes repeated calls harmless.
	if (!gst_element_factory_find("h264postprocessor"))
	{
		gst_h264_postprocessor_register();
		h264_processor_register();
		mpeg4_timestamp_parser_register();
		mpeg_timestamp_parser_register();
	}
}

// Exactly the bytes, in memory of that size, so that a read past them is
// caught by the address sanitizer.
inline GstBuffer* bufferOfBytes(const std::vector<std::uint8_t>& bytes)
{
	return bytes.empty() ? gst_buffer_new() : gst_buffer_new_memdup(bytes.data(), bytes.size());
}

inline GstBuffer* fuzzBuffer(const FuzzChunk& chunk, int index)
{
	GstBuffer* buffer = bufferOfBytes(chunk.bytes);
	// Chunk 2 with flags 0x32 gets PTS 80 + 30 = 110 ms and DTS 80 ms. The shift reaches 150 ms
	// against a step of 40, so PTS can run backwards from one buffer to the next.
	if (!(chunk.flags & 1))
		GST_BUFFER_PTS(buffer) = (index * 40 + (chunk.flags >> 4) * 10) * GST_MSECOND;
	if (chunk.flags & 2)
		GST_BUFFER_DTS(buffer) = index * 40 * GST_MSECOND;
	if (chunk.flags & 4)
		GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
	if (chunk.flags & 8)
		GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
	return buffer;
}

inline void fuzzSps(const std::vector<FuzzChunk>& chunks)
{
	GstCaps* caps = gst_caps_from_string("video/x-h264,pixel-aspect-ratio=4/3");
	for (const FuzzChunk& chunk : chunks)
	{
		get_sps_id(chunk.bytes.data(), chunk.bytes.size());
		get_pps_id(chunk.bytes.data(), chunk.bytes.size());
		GByteArray* unit = g_byte_array_new();
		g_byte_array_append(unit, chunk.bytes.data(), chunk.bytes.size());
		guint refs = 0;
		// The returned array replaces the one passed in, and only that one is released.
		unit = postprocess_sps(unit, caps, &refs);
		g_byte_array_unref(unit);
	}
	gst_caps_unref(caps);
}

inline void fuzzElement(VideoFixerTarget target, const std::vector<FuzzChunk>& chunks)
{
	const char* factory = target == FUZZ_PROCESSOR ? "H264Processor"
		: target == FUZZ_MPEG4_TIMESTAMPS ? "mpeg4timestampparser"
		: target == FUZZ_MPEG_TIMESTAMPS ? "mpegtimestampparser" : "h264postprocessor";
	GstHarness* harness = gst_harness_new(factory);
	const bool h264 = target <= FUZZ_PROCESSOR;
	size_t first = 0;
	GstCaps* caps;
	if (h264)
	{
		caps = gst_caps_from_string("video/x-h264,stream-format=avc,alignment=au,parsed=true,width=160,height=120,"
			"pixel-aspect-ratio=4/3");
		if (!chunks.empty() && !(chunks[0].flags & 0x80))
		{
			GstBuffer* codecData = bufferOfBytes(chunks[0].bytes);
			gst_caps_set_simple(caps, "codec_data", GST_TYPE_BUFFER, codecData, nullptr);
			gst_buffer_unref(codecData);
		}
		// The first chunk is used up even when its 0x80 flag keeps codec_data out of the caps.
		first = 1;
	}
	else if (target == FUZZ_MPEG4_TIMESTAMPS)
		caps = gst_caps_from_string("video/mpeg,mpegversion=4,systemstream=false,parsed=true,width=160,height=120,"
			"framerate=25/1");
	else
		caps = gst_caps_from_string("video/mpeg,mpegversion=2,systemstream=false,parsed=true");
	if (target == FUZZ_POSTPROCESSOR_BYTE_STREAM)
		gst_harness_set_sink_caps_str(harness, "video/x-h264,stream-format=byte-stream");
	if (target == FUZZ_POSTPROCESSOR_AVC)
		g_object_set(harness->element, "force", TRUE, nullptr);
	if (target == FUZZ_PROCESSOR)
		g_object_set(harness->element, "max-queued-frames", 3, nullptr);
	// The sink caps and properties are set before this, so they already hold when the element sees
	// its input caps. The harness takes over the caps reference.
	gst_harness_set_src_caps(harness, caps);
	for (size_t i = first; i < chunks.size(); ++i)
	{
		gst_harness_push(harness, fuzzBuffer(chunks[i], static_cast<int>(i)));
		if (chunks[i].flags & 0x40)
		{
			GstSegment segment;
			gst_segment_init(&segment, GST_FORMAT_TIME);
			// Flags 0x43 give a start of 300 ms, which applies to the buffers that follow.
			segment.start = (chunks[i].flags & 0x0F) * 100 * GST_MSECOND;
			gst_harness_push_event(harness, gst_event_new_segment(&segment));
		}
		while (GstBuffer* out = gst_harness_try_pull(harness))
			gst_buffer_unref(out);
	}
	gst_harness_push_event(harness, gst_event_new_eos());
	// End of stream can release frames the element still held, so the output is drained once more.
	while (GstBuffer* out = gst_harness_try_pull(harness))
		gst_buffer_unref(out);
	gst_harness_teardown(harness);
}

inline void fuzzVideoFixers(const std::uint8_t* data, std::size_t size)
{
	if (size < 1)
		return;
	const VideoFixerTarget target = static_cast<VideoFixerTarget>(data[0] % FUZZ_TARGETS);
	const std::vector<FuzzChunk> chunks = fuzzChunks(data + 1, size - 1);
	if (target == FUZZ_SPS)
		fuzzSps(chunks);
	else
		fuzzElement(target, chunks);
}

} // namespace QuillonTest

#endif
