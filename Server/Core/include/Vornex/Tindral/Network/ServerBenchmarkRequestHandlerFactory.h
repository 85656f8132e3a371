#ifndef Vornex_Tindral_Network_ServerBenchmarkRequestHandlerFactory_INCLUDED
#define Vornex_Tindral_Network_ServerBenchmarkRequestHandlerFactory_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerBenchmarkRequestHandlerFactory: public HTTPRequestHandlerFactory
	/// Serves every URI that begins with "/benchmark" (a longer path such as
	/// "/benchmarkX" included) with a ServerBenchmarkRequestHandler. Public
	/// server only.
{
public:
	ServerBenchmarkRequestHandlerFactory();
	~ServerBenchmarkRequestHandlerFactory() override;

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerBenchmarkRequestHandlerFactory_INCLUDED
