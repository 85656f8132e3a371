#ifndef QuillonTest_AudioFramingFuzz_INCLUDED
#define QuillonTest_AudioFramingFuzz_INCLUDED

// One fuzz input for the readers of outside AAC and AC-3 framing: the
// bytes as an ADTS header, an AudioSpecificConfig and a LOAS frame (cold
// and after a configuration), and through the elements themselves. Shared
// by the libFuzzer target and the seeded random-input test.

#include "AacTransform/aacframing.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstddef>
#include <cstring>
#include <cstdint>

namespace QuillonTest {

inline void fuzzAacFraming(const std::uint8_t* data, std::size_t size)
{
	// Exactly the input's bytes, so a read past them is caught.
	std::uint8_t* copy = static_cast<std::uint8_t*>(g_malloc(size ? size : 1));
	if (size)
		std::memcpy(copy, data, size);

	AacAdtsHeader header;
	aac_parse_adts_header(copy, size, &header);
	AacConfig config;
	if (aac_parse_config_for_adts(copy, size, &config))
	{
		std::uint8_t adts[AAC_ADTS_HEADER_SIZE];
		aac_write_adts_header(&config, size, adts);
	}

	AacLoasState state = {};
	for (int pass = 0; pass < 2; ++pass)
	{
		GstBuffer* payload = nullptr;
		GstBuffer* codecData = nullptr;
		const gchar* message = nullptr;
		aac_parse_loas_frame(&state, copy, size, &payload, &codecData, &message);
		if (payload)
			gst_buffer_unref(payload);
		if (codecData)
			gst_buffer_unref(codecData);
		state.config_seen = TRUE; // the second pass reads useSameStreamMux frames too
	}
	g_free(copy);
}

// The bytes as one buffer through an element between the given caps.
inline void fuzzElement(const char* factory, const char* inputCaps, const char* outputCaps,
	const std::uint8_t* data, std::size_t size)
{
	GstHarness* harness = gst_harness_new(factory);
	gst_harness_set_sink_caps_str(harness, outputCaps);
	gst_harness_set_src_caps_str(harness, inputCaps);
	// Twice: once while the element decides its carriage, once after.
	for (int i = 0; i < 2; ++i)
		gst_harness_push(harness, size ? gst_buffer_new_memdup(data, size) : gst_buffer_new());
	while (GstBuffer* out = gst_harness_try_pull(harness))
		gst_buffer_unref(out);
	gst_harness_teardown(harness);
}

} // namespace QuillonTest

#endif
