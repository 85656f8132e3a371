// libFuzzer target: clang++ -fsanitize=fuzzer,address (see the CMake option
// QUILLON_FUZZ). Runs mlpparse on arbitrary bytes.

#include "MlpParseFuzz.h"

#include "MLPParse/gstmlpparse.h"

#include "QuillonTest/Gst/FuzzStart.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	QuillonTest::startGStreamerForFuzzing();
	gst_mlp_parse_register();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	QuillonTest::fuzzMlpParse(data, size);
	return 0;
}
