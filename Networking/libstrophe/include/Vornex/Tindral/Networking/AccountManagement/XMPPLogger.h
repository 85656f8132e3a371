#ifndef Vornex_Tindral_Networking_AccountManagement_XMPPLogger_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_XMPPLogger_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"

#include <mutex>
#include <string>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

class XMPPLogger
	/// Routes the XMPP library's messages into the category
	/// "xmpp.libstrophe". Credentials that the library's debug output
	/// carries (SASL data, registration passwords) are masked first, and so
	/// are the secrets made known with addSecret() (the PIN and the
	/// server's ids) wherever they stand: account names, addresses,
	/// attributes, text.
{
public:
	static XMPPLogger& instance();
		/// Created on first use, never destroyed.

	void log(int level, const char* area, const char* message);
		/// Levels 0 to 3 are DEBUG, INFO, WARN and ERROR; others log nothing.

	static std::string maskCredentials(const std::string& text);
		/// The text with the contents of password, auth, response,
		/// challenge and success elements replaced by "***".

	void addSecret(const std::string& text);
		/// From now on no message shows text whole: each occurrence is cut
		/// as maskIdentifier() cuts it. Texts under four characters are too
		/// common to hide; the most recent secrets are kept.

	std::string maskSecrets(const std::string& text);
		/// The text with the secrets added so far cut.

	static std::string maskIdentifier(const std::string& text);
		/// An account name (PIN or remote server id), or the account part of
		/// a JID, cut to its first two characters and "***": the logs may
		/// show which account, never the whole identifier.

	VXF_LOGGING_CATEGORY("xmpp.libstrophe")

private:
	XMPPLogger() = default;

	enum
	{
		MAX_SECRETS = 32
	};

	std::mutex _secretsMutex;
	std::vector<std::string> _secrets;
};

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_XMPPLogger_INCLUDED
