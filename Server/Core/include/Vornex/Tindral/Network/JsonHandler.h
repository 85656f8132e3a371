#ifndef Vornex_Tindral_Network_JsonHandler_INCLUDED
#define Vornex_Tindral_Network_JsonHandler_INCLUDED

#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"

#include <json/value.h>

namespace Poco {
namespace Net {
class HTTPServerRequest;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class JsonHandler: public Vornex::Foundation::RefCountedObject
	/// Base of every JSON method. An owner registers one handler object
	/// under each of its method names with the JsonRequestHandlerFactory;
	/// the envelope calls handleMethod() on the request's worker thread,
	/// from several threads at once, so a handler keeps no per-call state.
	///
	///     class EchoHandler: public JsonHandler
	///     {
	///     public:
	///         Json::Value handleMethod(const String& method, const Json::Value& params,
	///             String& error, const RequestContext& context) override
	///         {
	///             return params;
	///         }
	///         bool needsAuthentication() override { return true; }
	///         bool localhostOnly() override { return false; }
	///     };
	///
	///     factory.registerHandlerForMethod("echo", new EchoHandler);
{
public:
	class RequestContext
		/// What the envelope knows of one call; valid during handleMethod() only.
	{
	public:
		RequestContext(Poco::Net::HTTPServerRequest& request, const Vornex::Foundation::String& clientId,
			double clientVersion, bool authenticated, const Vornex::Foundation::String& userId,
			const Vornex::Foundation::String& userName, const Vornex::Foundation::String& deviceName);

		Poco::Net::HTTPServerRequest& request;    /// the HTTP request (client address)
		Vornex::Foundation::String clientId;      /// "clientId" of "clientInfo"
		double clientVersion;                     /// "version" of "clientInfo"
		bool authenticated;                       /// whether the credentials were accepted
		Vornex::Foundation::String userId;        /// the accepted user's id, else empty
		Vornex::Foundation::String userName;      /// "userName" of "clientInfo"
		Vornex::Foundation::String deviceName;    /// "deviceName" of "clientInfo"
	};

	virtual ~JsonHandler();

	virtual Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
		Vornex::Foundation::String& error, const RequestContext& context) = 0;
		/// Performs the call named method and returns its result. An
		/// expected failure is reported by filling error (the answer keeps
		/// code 0); missing rights by throwing AuthenticationException (-666);
		/// any other exception becomes -4 with its text.

	virtual bool needsAuthentication() = 0;
		/// True when the call must carry accepted credentials.

	virtual bool localhostOnly() = 0;
		/// True when only a loopback caller may call it.

protected:
	JsonHandler();
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_JsonHandler_INCLUDED
