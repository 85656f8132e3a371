#ifndef Vornex_Tindral_Network_HTTPServerConnectionFactory_INCLUDED
#define Vornex_Tindral_Network_HTTPServerConnectionFactory_INCLUDED

#include "Vornex/Tindral/Network/ConnectionLimits.h"
#include "Vornex/Tindral/Network/PendingConnection.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/SharedPtr.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class HTTPServerConnectionFactory: public Poco::Net::TCPServerConnectionFactory, public PendingConnection::Factory
	/// Makes an HTTPServerConnection for every accepted socket. Its
	/// connections read whole requests ahead in the accept loop, so they
	/// are served only by the system's TCPServer.
{
public:
	HTTPServerConnectionFactory(Poco::Net::HTTPServerParams::Ptr params, Poco::SharedPtr<HTTPRequestHandlerFactory> factory,
		const ConnectionLimits& limits = ConnectionLimits());
		/// Throws Poco::NullPointerException when factory is null.

	~HTTPServerConnectionFactory() override;

	Poco::Net::TCPServerConnection* createConnection(const Poco::Net::StreamSocket& socket) override;
		/// Throws Poco::NotImplementedException: a connection that reads
		/// ahead needs the accept loop.

	PendingConnection* createPendingConnection(int descriptor, const std::string& host, Poco::AutoPtr<ConnectionQuota> quota,
		const Poco::Timestamp& deadline) override;

private:
	Poco::Net::HTTPServerParams::Ptr _params;
	Poco::SharedPtr<HTTPRequestHandlerFactory> _factory;
	ConnectionLimits _limits;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_HTTPServerConnectionFactory_INCLUDED
