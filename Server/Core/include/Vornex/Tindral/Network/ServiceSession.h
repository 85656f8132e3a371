#ifndef Vornex_Tindral_Network_ServiceSession_INCLUDED
#define Vornex_Tindral_Network_ServiceSession_INCLUDED

#include "Vornex/Foundation/String.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/SharedPtr.h>
#include <Poco/URI.h>

#include <istream>

namespace Vornex {
namespace Tindral {
namespace Network {

class ServiceSession
	/// HTTP sessions to the maker's outside services (service host,
	/// tracker), made through the process-wide session factory.
{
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
		/// Takes the host from the setting (the default when unset).

	static Poco::SharedPtr<Poco::Net::HTTPClientSession> create(const Poco::URI& uri);
		/// A session for the URI's scheme, host and port. A host in the
		/// ".invalid" domain fails at once (Poco::Net::HostNotFoundException)
		/// without asking the resolver.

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
