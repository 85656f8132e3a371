#ifndef Vornex_Tindral_Network_ServerPresenceRequestHandlerFactory_INCLUDED
#define Vornex_Tindral_Network_ServerPresenceRequestHandlerFactory_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerPresenceRequestHandlerFactory: public HTTPRequestHandlerFactory
	/// Serves every URI that begins with "/presence" with a
	/// ServerPresenceRequestHandler (TLS only). Public server only.
{
public:
	ServerPresenceRequestHandlerFactory();
		/// Handlers write a space every 60 s.

	explicit ServerPresenceRequestHandlerFactory(Poco::Int64 intervalMicroseconds);
		/// Handlers write a space every intervalMicroseconds; for tests.

	~ServerPresenceRequestHandlerFactory() override;

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;

private:
	Poco::Int64 _intervalMicroseconds;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerPresenceRequestHandlerFactory_INCLUDED
