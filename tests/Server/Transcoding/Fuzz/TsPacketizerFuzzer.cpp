// libFuzzer target: clang++ -fsanitize=fuzzer,address (see the CMake option
// QUILLON_FUZZ). Runs the transport-stream packetizer with section
// assembly and conversions on arbitrary bytes.

#include "TsDemuxFuzz.h"

#include "QuillonTest/Gst/FuzzStart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	QuillonTest::startGStreamerForFuzzing();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	QuillonTest::fuzzTsPacketizer(data, size);
	return 0;
}
