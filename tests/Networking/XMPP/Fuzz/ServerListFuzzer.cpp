// libFuzzer entry: see XMPPFuzzTargets.h.

#include "XMPPFuzzTargets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
	// Seeds are written at start-up, before libFuzzer reads the corpus, so the first run already
	// uses them.
	XMPPFuzz::seedEmptyCorpus(*argc, *argv, XMPPFuzz::serverListSeeds());
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	XMPPFuzz::parseServerList(data, size);
	return 0;
}
