#ifndef Vornex_Tindral_Network_ServerVerificationRequestHandlerFactory_INCLUDED
#define Vornex_Tindral_Network_ServerVerificationRequestHandlerFactory_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerVerificationRequestHandlerFactory: public HTTPRequestHandlerFactory
	/// Serves "/" (exactly) and every URI that begins with "/verify" with a
	/// ServerVerificationRequestHandler. Registered on both servers.
{
public:
	ServerVerificationRequestHandlerFactory();
	~ServerVerificationRequestHandlerFactory() override;

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerVerificationRequestHandlerFactory_INCLUDED
