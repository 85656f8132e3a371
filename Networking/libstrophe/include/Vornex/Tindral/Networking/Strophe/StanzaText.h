#ifndef Vornex_Tindral_Networking_Strophe_StanzaText_INCLUDED
#define Vornex_Tindral_Networking_Strophe_StanzaText_INCLUDED

#include <strophe.h>

#include <string>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Strophe {

bool stanzaText(xmpp_stanza_t* stanza, std::string& text);
	/// The joined text of the stanza's text children; false when the stanza
	/// is missing or has no text. The library's own accessors do not
	/// accept a missing stanza.

bool childText(xmpp_stanza_t* stanza, const char* name, std::string& text);
	/// The text of the first child element of that name.

} } } } // namespace Vornex::Tindral::Networking::Strophe

#endif // Vornex_Tindral_Networking_Strophe_StanzaText_INCLUDED
