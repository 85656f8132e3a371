#include "Vornex/Tindral/Networking/Strophe/StanzaText.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Strophe {

bool stanzaText(xmpp_stanza_t* stanza, std::string& text)
{
	text.clear();
	if (!stanza)
		return false;
	char* raw = xmpp_stanza_get_text(stanza);
	if (!raw)
		return false;
	text = raw;
	xmpp_free(xmpp_stanza_get_context(stanza), raw);
	return true;
}

bool childText(xmpp_stanza_t* stanza, const char* name, std::string& text)
{
	text.clear();
	return stanza && stanzaText(xmpp_stanza_get_child_by_name(stanza, name), text);
}

} } } } // namespace Vornex::Tindral::Networking::Strophe
