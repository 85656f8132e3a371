#ifndef Vornex_Tindral_Network_JsonRequestHandlerFactory_INCLUDED
#define Vornex_Tindral_Network_JsonRequestHandlerFactory_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/JsonHandler.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Types.h>

#include <json/value.h>

#include <atomic>
#include <shared_mutex>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class JsonRequestHandlerFactory: public HTTPRequestHandlerFactory
	/// The JSON RPC endpoint "/json-1.0" and the registry of its methods.
	/// One registry serves both servers; owners register their JsonHandler
	/// objects by method name (names compare exactly). It registers "add"
	/// itself.
	///
	/// A call is one JSON object in the request body:
	///     {"method": ..., "params": ..., "clientInfo": {"verification", "userName",
	///      "password", "clientId", "version", "deviceName", "currentTime"}}
	/// The answer is that object with "result", "errorCode", "errorMessage"
	/// and "serverInfo" set (HTTP status 200 always). Checks in order:
	/// -1 malformed, -5 verification, -2 unknown method, -3 localhost only,
	/// -666 credentials; the handler's exceptions give -666
	/// (AuthenticationException) or -4.
{
	VXF_LOGGING_CATEGORY("core.json")

public:
	enum ErrorCode
	{
		ERROR_NONE = 0,
		ERROR_MALFORMED_REQUEST = -1,
		ERROR_UNKNOWN_METHOD = -2,
		ERROR_LOCALHOST_ONLY = -3,
		ERROR_EXCEPTION = -4,
		ERROR_VERIFICATION_FAILED = -5,
		ERROR_AUTHENTICATION = -666
	};

	static const char* const PATH;
		/// "/json-1.0"

	class Handler: public SecureHTTPRequestHandler
		/// The envelope around one call; TLS only.
	{
		VXF_LOGGING_CATEGORY("core.json")

	public:
		explicit Handler(JsonRequestHandlerFactory* registry);
		~Handler() override;

		void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
			bool secure) override;
			/// Answers the call, compressed with gzip when the request's
			/// "Accept-Encoding" contains "gzip".

		bool requiresSecureConnection(Poco::Net::HTTPServerRequest& request) const override;
			/// True.

		std::string serverInfo(const Vornex::Foundation::String& userId, Poco::Int64 timeDifference,
			bool authenticated);
			/// The "serverInfo" object as compact JSON text: "version", "id",
			/// "name", "multiUserMode", "serverPasswordSalt", "timeDifference",
			/// "remoteId" (authenticated only), "operatingSystemName",
			/// "operatingSystemVersion", "userId" (when not empty).

	private:
		JsonRequestHandlerFactory* _registry;
	};

	JsonRequestHandlerFactory();
		/// An empty registry with "add".

	~JsonRequestHandlerFactory() override;

	void registerHandlerForMethod(const Vornex::Foundation::String& method,
		Vornex::Foundation::AutoPtr<JsonHandler> handler);
		/// Stores the handler under the name, replacing an earlier one.

	Vornex::Foundation::AutoPtr<JsonHandler> getHandler(const Vornex::Foundation::String& method);
		/// The handler registered under the name, or null.

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
		/// A Handler for the URI "/json-1.0" exactly (no query), else null.

	int maxBodySize();
		/// Bytes a call's body may have; larger ones are answered 413 unread.
		/// InfoUtil's setting, read on first use.
	void setMaxBodySize(int bytes);

private:
	std::atomic<int> _maxBodySize;
	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Vornex::Foundation::AutoPtr<JsonHandler> > Registry;

	Registry _registry;
	std::shared_mutex _mutex;
		/// Look-ups share it: calls never queue for one another.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_JsonRequestHandlerFactory_INCLUDED
