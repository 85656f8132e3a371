#ifndef QuillonTest_MlpParseFuzz_INCLUDED
#define QuillonTest_MlpParseFuzz_INCLUDED

// One fuzz input for mlpparse: the bytes pushed through the element in a
// harness, in blocks whose size the first byte picks, then end of stream.
// Shared by the libFuzzer target and the seeded random-input test.

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace QuillonTest {

inline void fuzzMlpParse(const std::uint8_t* data, std::size_t size)
{
	GstHarness* harness = gst_harness_new("mlpparse");
	gst_harness_set_src_caps_str(harness, "audio/x-true-hd");
	const std::size_t chunk = size ? 1 + data[0] % 251 : 1;
	for (std::size_t offset = 0; offset < size; offset += chunk)
	{
		const std::size_t n = std::min(chunk, size - offset);
		// Exactly the input's bytes, so a read past them is caught by the
		// address sanitizer.
		GstBuffer* buffer = gst_buffer_new_memdup(data + offset, n);
		GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = offset == 0 ? 0 : GST_CLOCK_TIME_NONE;
		gst_harness_push(harness, buffer);
	}
	gst_harness_push_event(harness, gst_event_new_eos());
	while (GstBuffer* out = gst_harness_try_pull(harness))
		gst_buffer_unref(out);
	gst_harness_teardown(harness);
}

} // namespace QuillonTest

#endif
