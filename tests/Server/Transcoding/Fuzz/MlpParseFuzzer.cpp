// libFuzzer target: clang++ -fsanitize=fuzzer,address (see the CMake option
// QUILLON_FUZZ). Runs mlpparse on arbitrary bytes.

#include "MlpParseFuzz.h"

#include "MLPParse/gstmlpparse.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	gst_init(nullptr, nullptr);
	gst_mlp_parse_register();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	QuillonTest::fuzzMlpParse(data, size);
	return 0;
}
