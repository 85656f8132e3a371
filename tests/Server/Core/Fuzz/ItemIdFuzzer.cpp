// libFuzzer target: item identifier texts as clients send them.

#include "ClientInputChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string problem = QuillonTest::checkItemIdText(std::string(reinterpret_cast<const char*>(data), size));
	if (!problem.empty())
	{
		std::fprintf(stderr, "%s\n", problem.c_str());
		std::abort();
	}
	return 0;
}
