// Seeded random inputs for the parsers of outside bytes, bounded in count
// and time, so that the sanitizer tree checks them on every run. The
// libFuzzer programs (scripts/fuzz-xmpp.sh) explore further.

#include "Fuzz/XMPPFuzzTargets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>

namespace {

void replay(const std::vector<std::string>& seeds, const std::function<void(const std::uint8_t*, std::size_t)>& target)
{
	std::mt19937 random(20240611);
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
	for (int round = 0; round < 20000 && std::chrono::steady_clock::now() < end; ++round)
	{
		std::string input = seeds[random() % seeds.size()];
		const int edits = 1 + static_cast<int>(random() % 8);
		for (int i = 0; i < edits; ++i)
		{
			const std::size_t at = input.empty() ? 0 : random() % input.size();
			switch (random() % 4)
			{
			case 0:
				if (!input.empty())
					input[at] = static_cast<char>(random());
				break;
			case 1:
				input.insert(at, 1, static_cast<char>(random()));
				break;
			case 2:
				if (!input.empty())
					input.erase(at, 1 + random() % 4);
				break;
			default:
				input = input.substr(0, at);
				break;
			}
		}
		target(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
	}
}

TEST(XMPPFuzzReplay, MalformedInputNeverCrashes)
{
	replay(XMPPFuzz::stanzaSeeds(), XMPPFuzz::dispatchStanza);
	replay(XMPPFuzz::serverListSeeds(), XMPPFuzz::parseServerList);
	replay(XMPPFuzz::srvSeeds(), XMPPFuzz::decodeSRV);
}

} // namespace
