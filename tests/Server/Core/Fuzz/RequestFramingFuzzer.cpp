// libFuzzer target: the framing of requests, with small and large limits.

#include "ClientInputChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string text(reinterpret_cast<const char*>(data), size);
	for (std::size_t limit: {std::size_t(16), std::size_t(4096)})
	{
		const std::string problem = QuillonTest::checkRequestFraming(text, limit, limit);
		if (!problem.empty())
		{
			std::fprintf(stderr, "%s\n", problem.c_str());
			std::abort();
		}
	}
	return 0;
}
