#ifndef QuillonTest_H264CodecDataFuzz_INCLUDED
#define QuillonTest_H264CodecDataFuzz_INCLUDED

// One fuzz input: the bytes as the codec_data of H.264 caps, completed from
// their SPS. Shared by the libFuzzer target and the seeded random-input test.

#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>

namespace QuillonTest {

inline void fuzzH264CodecData(const std::uint8_t* data, std::size_t size)
{
	// Exactly the input's bytes, in memory of that size, so a read past
	// them is caught by the address sanitizer; no bytes, an empty buffer
	// (a copy of none is no memory at all).
	GstBuffer* buffer = size ? gst_buffer_new_memdup(data, size) : gst_buffer_new();
	GstCaps* caps = gst_caps_new_simple("video/x-h264", "codec_data", GST_TYPE_BUFFER, buffer, nullptr);
	gst_buffer_unref(buffer);
	GstCaps* fixed = Vornex::Tindral::Transcoding::GstUtils::fixH264Caps(caps);
	Vornex::Tindral::Transcoding::GstUtils::capsToStringDebug(fixed);
	gst_caps_unref(fixed);
	gst_caps_unref(caps);
}

} // namespace QuillonTest

#endif
