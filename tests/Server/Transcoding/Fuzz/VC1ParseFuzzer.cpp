// libFuzzer target: clang++ -fsanitize=fuzzer,address (see the CMake option
// QUILLON_FUZZ). Runs the VC-1 packetizer on arbitrary bytes.

#include "VC1ParseFuzz.h"

#include "QuillonTest/Gst/FuzzStart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	QuillonTest::startGStreamerForFuzzing();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	QuillonTest::fuzzVC1Packetizer(data, size);
	return 0;
}
