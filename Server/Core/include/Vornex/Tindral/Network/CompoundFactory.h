#ifndef Vornex_Tindral_Network_CompoundFactory_INCLUDED
#define Vornex_Tindral_Network_CompoundFactory_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

#include <Poco/SharedPtr.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class CompoundFactory: public HTTPRequestHandlerFactory
	/// The handler factory of one server instance: asks its factories in
	/// order, the first handler wins; then the default factory. The handler
	/// is returned inside an HTTPRequestHandlerWrapper. Its serverStopped
	/// event belongs to that one server instance.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	typedef Poco::SharedPtr<HTTPRequestHandlerFactory> FactoryPtr;
	typedef Vornex::Foundation::List<FactoryPtr> FactoryList;

	CompoundFactory(const FactoryList& factories, const FactoryPtr& defaultFactory);
	~CompoundFactory() override;

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override;
		/// A wrapped handler, or null when no factory serves the request.
		/// Throws Poco::BadCastException for a handler that is not a
		/// SecureHTTPRequestHandler (the TLS rule could not be applied).

private:
	FactoryList _factories;
	FactoryPtr _defaultFactory;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_CompoundFactory_INCLUDED
