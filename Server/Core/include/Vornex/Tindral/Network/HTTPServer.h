#ifndef Vornex_Tindral_Network_HTTPServer_INCLUDED
#define Vornex_Tindral_Network_HTTPServer_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/TCPServer.h"

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/SharedPtr.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class HTTPServer: public TCPServer
	/// An HTTP server on the system's accept loop: every accepted connection
	/// is served by an HTTPServerConnection with the given handler factory.
	/// Built stopped; start() begins accepting; stopAll() ends it for good.
{
public:
	HTTPServer(Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ErrorCallback& errorCallback,
		Poco::UInt16 port, Poco::Net::HTTPServerParams::Ptr params);
		/// Listens on the port, with Poco's default thread pool.

	HTTPServer(Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ErrorCallback& errorCallback,
		const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params);
		/// Listens on the socket, with Poco's default thread pool.

	HTTPServer(Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ErrorCallback& errorCallback,
		Poco::ThreadPool& threadPool, const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
		const ConnectionLimits& limits = ConnectionLimits());
		/// Listens on the socket; connections run on threadPool.

	~HTTPServer() override;

	void stopAll(bool abort);
		/// Tells every open connection that the server stops (abort: shut
		/// down at once; otherwise after the request in progress), then
		/// stops the accept loop.

	const Poco::SharedPtr<HTTPRequestHandlerFactory>& factory() const;

	static ConnectionLimits boundedBySession(ConnectionLimits limits, const Poco::Net::HTTPServerParams& params);
		/// limits with the first-byte deadline no longer than the session time-out.

private:
	Poco::SharedPtr<HTTPRequestHandlerFactory> _factory;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_HTTPServer_INCLUDED
