#ifndef QuillonTest_XMPP_XMPPFuzzTargets_INCLUDED
#define QuillonTest_XMPP_XMPPFuzzTargets_INCLUDED

// The parsers of outside bytes in the rendezvous, one entry each: used by
// the libFuzzer programs (scripts/fuzz-xmpp.sh) and by the seeded random
// replay unit test that the sanitizer tree runs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace XMPPFuzz {

void dispatchStanza(const std::uint8_t* data, std::size_t size);
	/// xmpp_stanza_new_from_string into a server-role and a client-role dispatcher.
void parseServerList(const std::uint8_t* data, std::size_t size);
	/// The server list parser and the candidate choice.
void decodeSRV(const std::uint8_t* data, std::size_t size);
	/// The DNS answer decoder of the SRV look-up.

std::vector<std::string> stanzaSeeds();
std::vector<std::string> serverListSeeds();
std::vector<std::string> srvSeeds();

void seedEmptyCorpus(int argc, char** argv, const std::vector<std::string>& seeds);
	/// For a libFuzzer program's start: writes the seeds into its corpus
	/// folder (the first argument that is not a flag) when that is empty,
	/// so that a first run does not start from nothing.

} // namespace XMPPFuzz

#endif // QuillonTest_XMPP_XMPPFuzzTargets_INCLUDED
