// libFuzzer target: "Range" header values against files of a few lengths.

#include "ClientInputChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string header(reinterpret_cast<const char*>(data), size);
	// Covers an empty file, a single byte, an ordinary size and the largest Int64, the last length
	// whose cast and subtraction in checkRangeHeader() still fit and where careless sums would
	// overflow.
	for (Poco::UInt64 length: {Poco::UInt64(0), Poco::UInt64(1), Poco::UInt64(1000), Poco::UInt64(9223372036854775807ULL)})
	{
		const std::string problem = QuillonTest::checkRangeHeader(header, length);
		if (!problem.empty())
		{
			std::fprintf(stderr, "%s\n", problem.c_str());
			std::abort();
		}
	}
	return 0;
}
