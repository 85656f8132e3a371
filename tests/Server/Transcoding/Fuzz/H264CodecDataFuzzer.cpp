// libFuzzer target: clang++ -fsanitize=fuzzer,address (see the CMake option
// QUILLON_FUZZ). Runs GstUtils::fixH264Caps on arbitrary codec_data.

#include "H264CodecDataFuzz.h"

#include "QuillonTest/Gst/FuzzStart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	QuillonTest::startGStreamerForFuzzing();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	QuillonTest::fuzzH264CodecData(data, size);
	return 0;
}
