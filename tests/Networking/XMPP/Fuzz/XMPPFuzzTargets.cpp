/*
 * Hands raw bytes to three parsers and supplies the inputs a fuzzer starts from. Return values and
 * output are discarded, so a bad input shows itself through a crash, a sanitizer report or an
 * escaping exception. The stanza entry keeps its clients between inputs, while the other two start
 * afresh on each call.
 */
#include "XMPPFuzzTargets.h"

#include "../DispatchTestSupport.h"

#include "Vornex/Tindral/Networking/Strophe/SRVLookup.h"
#include "Vornex/Tindral/Networking/XMPPServerAddressRetriever.h"

#include <filesystem>
#include <fstream>

namespace XMPPFuzz {

using namespace XMPPTest;

void dispatchStanza(const std::uint8_t* data, std::size_t size)
{
	// Built on the first call and never deleted, which keeps each input cheap. State such as the
	// online list and the priority carries over, so a finding may depend on earlier inputs.
	static RecordingHandler* handler = new RecordingHandler;
	static DispatchClient* server = new DispatchClient(*handler, xmppRoleServer);
	static DispatchClient* client = new DispatchClient(*handler, xmppRoleClient);
	const std::string text(reinterpret_cast<const char*>(data), size);
	server->feed(text);
	// The own address fits the client role, so the same text is tried from both sides.
	client->feed(text, "acct@localhost/client-1");
	// Without this the recorded replies would pile up over a long run.
	server->sent.clear();
	client->sent.clear();
}

void parseServerList(const std::uint8_t* data, std::size_t size)
{
	Vornex::Tindral::Networking::XMPPServerAddressRetriever retriever;
	const std::string text(reinterpret_cast<const char*>(data), size);
	retriever.parseServerList(text);
	// The input doubles as the lookup argument; substr shortens itself, so inputs under 16 bytes,
	// even empty ones, are fine.
	retriever.getServerAddressCandidates(text.substr(0, 16));
	retriever.setServerList(text, text.substr(0, 20), text.substr(0, 20), static_cast<int>(size));
}

void decodeSRV(const std::uint8_t* data, std::size_t size)
{
	std::string host;
	unsigned short port = 0;
	Vornex::Tindral::Networking::Strophe::SRVLookup::decode(data, size, host, port);
}

std::vector<std::string> stanzaSeeds()
{
	return {
		"<message type='getServerId' from='acct@localhost/client-7' to='acct@localhost' version='1.0'><body/></message>",
		"<message type='getDirectConnectionDataResponse' from='acct@localhost/server-1'><body>1.2.3.4:5;6.7.8.9:10</body></message>",
		"<message type='getServerIdResponse' from='acct@localhost/server-1'><body publicId='a' remoteId='b' certificateHash='c'/></message>",
		"<message type='getServerCandidates' from='acct@localhost/client-7' version='1.0'><body>x</body></message>",
		"<presence from='acct@localhost/server-2'><priority>10</priority></presence>",
		"<iq type='get' from='localhost' id='c2s1'><ping xmlns='urn:xmpp:ping'/></iq>",
		"<message type='getServerIdResponse' from='acct@localhost/server-1' errorCode='wrongVersion'/>",
	};
}

std::vector<std::string> serverListSeeds()
{
	return {"ServerPollingInterval=12\n# comment\n0: a, b\n5:c\r\n16: h\n", "16:,\n", "17: x\n", "x: y\n16:\n"};
}

std::vector<std::string> srvSeeds()
{
	// One question and one SRV answer pointing back at the question's name.
	const unsigned char answer[] = {0, 0, 0x81, 0x80, 0, 1, 0, 1, 0, 0, 0, 0, 1, 'a', 1, 'b', 0, 0, 33, 0, 1, 0xC0, 12, 0, 33, 0, 1, 0, 0,
		0, 60, 0, 9, 0, 1, 0, 1, 0x14, 0x66, 0xC0, 12, 0};
	// The length is given because the data holds zero bytes; built as a C string it would end at
	// the very first one.
	return {std::string(reinterpret_cast<const char*>(answer), sizeof(answer))};
}

void seedEmptyCorpus(int argc, char** argv, const std::vector<std::string>& seeds)
{
	for (int i = 1; i < argc; ++i)
	{
		if (argv[i][0] == '-')
			continue;
		// With the error_code overloads a path that does not exist gives false instead of an
		// exception.
		std::error_code error;
		const std::filesystem::path folder(argv[i]);
		if (std::filesystem::is_directory(folder, error) && std::filesystem::is_empty(folder, error))
		{
			// Files are named seed-0, seed-1 and so on; binary mode keeps line endings and zero
			// bytes as they are.
			for (std::size_t k = 0; k < seeds.size(); ++k)
				std::ofstream(folder / ("seed-" + std::to_string(k)), std::ios::binary) << seeds[k];
		}
		// Ends the search at the first non-flag argument: for "-runs=10 corpus other" just corpus
		// is considered, whether or not it was seeded.
		return;
	}
}

} // namespace XMPPFuzz
