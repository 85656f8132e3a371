#ifndef Vornex_Tindral_Network_HTTPServerConnection_INCLUDED
#define Vornex_Tindral_Network_HTTPServerConnection_INCLUDED

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

#include "Vornex/Tindral/Network/ConnectionLimits.h"

#include <Poco/Mutex.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/TCPServerConnection.h>
#include <Poco/SharedPtr.h>

#include <atomic>
#include <cstdint>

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
		Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ConnectionLimits& limits = ConnectionLimits());
		/// Throws Poco::NullPointerException when factory is null.

	static bool validContentLength(const Poco::Net::HTTPRequest& request);
		/// False when a Content-Length is not a non-negative decimal number
		/// that fits 63 bits, or when two Content-Length headers differ.

	static const HTTPRequestHandlerFactory* currentFactory();
		/// The handler factory of the connection that the calling thread
		/// serves, or null.

	static bool hasBody(const Poco::Net::HTTPRequest& request);
		/// Chunked, or a Content-Length above 0. Without either, a request
		/// has no body, whatever its method.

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
	bool openSession(Poco::Net::StreamSocket& socket);
		/// Waits for the first byte and, for a TLS handshake record, runs
		/// the handshake; false when the connection is to be dropped.
	void armDeadline(const Poco::Timespan& timeout);
	void disarmDeadline();
	void shutdownSocket();

	Poco::Net::HTTPServerParams::Ptr _params;
	Poco::SharedPtr<HTTPRequestHandlerFactory> _factory;
	ConnectionLimits _limits;
	std::atomic<bool> _stopped;
	std::atomic<bool> _expired;
		/// Set when a deadline has shut the socket down.
	std::uint64_t _deadline;
	Poco::FastMutex _mutex;
		/// Held by the connection's thread for one request.
	Poco::FastMutex _socketMutex;
	bool _socketReleased;
		/// Set, under _socketMutex, before the session closes the socket.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_HTTPServerConnection_INCLUDED
