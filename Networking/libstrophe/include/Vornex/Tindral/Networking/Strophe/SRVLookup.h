#ifndef Vornex_Tindral_Networking_Strophe_SRVLookup_INCLUDED
#define Vornex_Tindral_Networking_Strophe_SRVLookup_INCLUDED

#include <cstddef>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Strophe {

class SRVLookup
	/// DNS SRV look-up of a domain's XMPP client service through the
	/// system's resolver library, on a resolver state of our own.
{
public:
	SRVLookup();
	~SRVLookup();

	void setNameserver(const std::string& address, unsigned short port);
		/// Asks this IPv4 name server in place of the system's.

	bool lookup(const std::string& service, const std::string& protocol, const std::string& domain,
		std::string& host, unsigned short& port);
		/// "_service._protocol.domain"; true with the last SRV record's
		/// target and port, else false with the domain and 5222.

	static bool decode(const unsigned char* answer, std::size_t length, std::string& host, unsigned short& port);
		/// Reads a DNS answer; every read stays inside it, compression
		/// pointers may only point backwards. True when an SRV record was
		/// taken (the last one before the end or any damage).

private:
	SRVLookup(const SRVLookup&) = delete;
	SRVLookup& operator=(const SRVLookup&) = delete;

	struct State;
	State* _state;
};

} } } } // namespace Vornex::Tindral::Networking::Strophe

#endif // Vornex_Tindral_Networking_Strophe_SRVLookup_INCLUDED
