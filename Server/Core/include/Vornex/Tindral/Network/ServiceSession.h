#ifndef Vornex_Tindral_Network_ServiceSession_INCLUDED
#define Vornex_Tindral_Network_ServiceSession_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Net/HTTPResponse.h>

#include <istream>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class ServiceSession
	/// What the calls to the maker's outside services (service host,
	/// tracker, configuration hosts) share: the service host, the test for
	/// a placeholder host, and bounded reading of replies. The calls
	/// themselves are ServiceCall.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	enum
	{
		MAX_BODY_SIZE = 1024 * 1024 /// largest reply body taken from a service
	};

	static const char* const SETTING_SERVICE_HOST;
		/// Application.prefs key of the service host.
	static const char* const DEFAULT_SERVICE_HOST;

	static Vornex::Foundation::String serviceHost();
		/// The host set last, else the default placeholder.
	static void setServiceHost(const Vornex::Foundation::String& host);
	static void loadServiceHost();
		/// Takes the host from the setting (the default when unset). A
		/// placeholder turns the address look-up and the connection test
		/// off, which one INFO line says.

	static bool isPlaceholderHost(const std::string& host);
		/// Empty, "invalid" or a name in the ".invalid" domain (any letter
		/// case, trailing dots ignored): a host that names no service.

	static bool isPlaceholderUrl(const std::string& url);
		/// Empty, unreadable, or naming a placeholder host: a service
		/// configured so is off.

	static std::string readBody(std::istream& in, std::size_t limit = MAX_BODY_SIZE);
		/// The body to its end; throws Poco::DataFormatException when it
		/// exceeds limit. A body cut short is returned as far as it came.

	static bool readTypedBody(const Poco::Net::HTTPResponse& response, std::istream& in, const std::string& contentType,
		std::string& body, std::string& error);
		/// Reads the body (bounded as readBody) when the response's content
		/// type starts with contentType. Otherwise false, with the text to
		/// log in error.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServiceSession_INCLUDED
