#ifndef Vornex_Tindral_Network_HTTPServerConnection_INCLUDED
#define Vornex_Tindral_Network_HTTPServerConnection_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

#include <Poco/Mutex.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/SharedPtr.h>

#include <atomic>

namespace Poco {
namespace Net {
class HTTPServerSession;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class HTTPServerConnection: public Poco::Net::TCPServerConnection
	/// One accepted connection of an HTTP server: reads requests one after
	/// another (keep-alive), asks the handler factory for a handler per
	/// request and answers 501 when none serves it, 400 for a malformed
	/// request and 500 when a handler fails before sending anything.
	///
	/// When the server stops (the factory's serverStopped event) the
	/// connection's socket is shut down, never closed: the descriptor is
	/// released only by this connection's own thread.
{
public:
	HTTPServerConnection(const Poco::Net::StreamSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
		Poco::SharedPtr<HTTPRequestHandlerFactory> factory);
		/// Throws Poco::NullPointerException when factory is null.

	~HTTPServerConnection() override;

	void run() override;
		/// The request loop.

protected:
	void onServerStopped(const void* sender, const bool& abort);
		/// With abort, shuts the socket down at once; otherwise after the
		/// request in progress.

	static void sendErrorResponse(Poco::Net::HTTPServerSession& session, Poco::Net::HTTPResponse::HTTPStatus status);
		/// A bare response with the status and "Connection: close"; switches
		/// the session's keep-alive off.

private:
	void shutdownSocket();

	Poco::Net::HTTPServerParams::Ptr _params;
	Poco::SharedPtr<HTTPRequestHandlerFactory> _factory;
	std::atomic<bool> _stopped;
	Poco::FastMutex _mutex;
		/// Held by the connection's thread for one request.
	Poco::FastMutex _socketMutex;
	bool _socketReleased;
		/// Set, under _socketMutex, before the session closes the socket.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_HTTPServerConnection_INCLUDED
