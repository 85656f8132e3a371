// libFuzzer target: clang++ -fsanitize=fuzzer,address (see the CMake option
// QUILLON_FUZZ). Feeds the H.264 and MPEG video fixers arbitrary parameter
// sets, codec data and access units.

#include "VideoFixersFuzz.h"

#include "QuillonTest/Gst/FuzzStart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	QuillonTest::startGStreamerForFuzzing();
	QuillonTest::registerVideoFixers();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	QuillonTest::fuzzVideoFixers(data, size);
	return 0;
}
