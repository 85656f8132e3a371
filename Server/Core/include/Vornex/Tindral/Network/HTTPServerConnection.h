#ifndef Vornex_Tindral_Network_HTTPServerConnection_INCLUDED
#define Vornex_Tindral_Network_HTTPServerConnection_INCLUDED

#include "Vornex/Tindral/Network/ConnectionLimits.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/PendingConnection.h"
#include "Vornex/Tindral/Network/ReadAheadSocketImpl.h"
#include "Vornex/Tindral/Network/RequestFraming.h"

#include <Poco/Mutex.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocketImpl.h>
#include <Poco/SharedPtr.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace Poco {
namespace Net {
class HTTPServerSession;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class HTTPServerConnection: public PendingConnection
	/// One accepted connection of an HTTP server. While its client sends,
	/// it waits in the accept loop and takes no worker: the first byte
	/// decides between TLS (whose handshake is run there too, a step at a
	/// time) and plain HTTP, then a whole request, head and body, is read
	/// ahead. Only then does a worker serve it: it asks the handler factory
	/// for a handler, and answers 501 when none serves it, 400 for a
	/// malformed request and 500 when a handler fails before sending
	/// anything. Between requests (keep-alive) it waits in the loop again.
	///
	/// When the server stops (the factory's serverStopped event) the
	/// connection's socket is shut down, never closed: the descriptor is
	/// released only with the connection.
{
public:
	HTTPServerConnection(int descriptor, const std::string& host, Poco::AutoPtr<ConnectionQuota> quota,
		const Poco::Timestamp& deadline, Poco::Net::HTTPServerParams::Ptr params,
		Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ConnectionLimits& limits);
		/// Owns the socket descriptor. Throws Poco::NullPointerException
		/// when factory is null.

	~HTTPServerConnection() override;

	static const HTTPRequestHandlerFactory* currentFactory();
		/// The handler factory of the connection that the calling thread
		/// serves, or null.

	static bool whenAnswered(const std::function<void()>& job);
		/// Runs job on the calling thread once the request it serves has
		/// been answered. False, and job is not kept, when the thread
		/// serves no request.

	Step advance() override;
	Step serve() override;
	void expire() override;
	bool wantsToWrite() const override;

protected:
	void onServerStopped(const void* sender, const bool& abort);
		/// With abort, shuts the socket down at once; otherwise after the
		/// request in progress.

	static void sendErrorResponse(Poco::Net::HTTPServerSession& session, Poco::Net::HTTPResponse::HTTPStatus status);
		/// A bare response with the status and "Connection: close"; switches
		/// the session's keep-alive off.

private:
	typedef ReadAheadSocketImpl<Poco::Net::StreamSocketImpl> PlainImpl;
	typedef ReadAheadSocketImpl<Poco::Net::SecureStreamSocketImpl> SecureImpl;

	enum Phase
	{
		FIRST_BYTE,
		HANDSHAKE,
		REQUEST,
		READY
	};

	Step firstByte();
	Step handshake();
	Step receive();
		/// Reads what the socket has, until a request is complete.
	Step frame();
		/// Looks at the bytes read for the end of the request.
	Step ready(Poco::Net::HTTPResponse::HTTPStatus refusal = Poco::Net::HTTPResponse::HTTP_OK);
	bool makeRoom(std::size_t bytes);
		/// Takes what the buffer budget needs for bytes more.
	void giveBackRoom();
		/// Gives what makeRoom took back to the address's budget.
	bool sendAhead(const std::string& text);
		/// Sends without waiting; false unless all went.
	bool serveRequest();
		/// Serves the complete request; true when the connection stays.
	void refuseRequest();
	void nextRequest();
	void setBlocking(bool blocking);
	void shutdownSocket();
	std::string peer();
	ReadAheadBuffer& buffer();

	static Poco::Net::StreamSocket adopt(int descriptor);

	Poco::Net::HTTPServerParams::Ptr _params;
	Poco::SharedPtr<HTTPRequestHandlerFactory> _factory;
	const ConnectionLimits _limits;
	Poco::AutoPtr<ConnectionQuota> _quota;
	PlainImpl* _plain;
	SecureImpl* _secure;
		/// Both owned by the socket; _secure only on a TLS connection.
	RequestFraming _framing;
	Phase _phase;
	Poco::Net::HTTPResponse::HTTPStatus _refusal;
	bool _wantsToWrite;
	bool _requestStarted;
	bool _headRead;
	std::size_t _reserved;
	int _requests;
	std::atomic<bool> _stopped;
	Poco::FastMutex _mutex;
		/// Held by a worker while it serves a request.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_HTTPServerConnection_INCLUDED
