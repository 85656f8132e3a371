#ifndef Vornex_Tindral_Network_TestDataRequestHandlerFactory_INCLUDED
#define Vornex_Tindral_Network_TestDataRequestHandlerFactory_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class TestDataRequestHandlerFactory: public HTTPRequestHandlerFactory
	/// Serves every URI that begins with "/test-data" with a
	/// TestDataRequestHandler. Public server only.
{
public:
	TestDataRequestHandlerFactory();
	~TestDataRequestHandlerFactory() override;

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_TestDataRequestHandlerFactory_INCLUDED
