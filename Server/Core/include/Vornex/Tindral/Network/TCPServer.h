#ifndef Vornex_Tindral_Network_TCPServer_INCLUDED
#define Vornex_Tindral_Network_TCPServer_INCLUDED

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/TypeList.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/ConnectionLimits.h"
#include "Vornex/Tindral/Network/ConnectionPoller.h"
#include "Vornex/Tindral/Network/ConnectionQuota.h"
#include "Vornex/Tindral/Network/PendingConnection.h"

#include <Poco/AutoPtr.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/Runnable.h>
#include <Poco/SharedPtr.h>
#include <Poco/Thread.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace Poco {
class ThreadPool;
}

namespace Vornex {
namespace Tindral {
namespace Network {

class TCPServerDispatcher;

class TCPServer: public Poco::Runnable
	/// The accept loop under the HTTP servers.
	///
	/// One thread of its own, named after the listening address, accepts
	/// connections (switching TCP_NODELAY on for each) and watches them
	/// while they wait for their clients, without a worker: connections
	/// that have something go to the TCPServerDispatcher, which advances
	/// and serves them on workers of the thread pool and gives them back
	/// when they wait again. What a connection waits for is the factory's
	/// affair (a PendingConnection::Factory reads whole requests first);
	/// for another factory it is the first byte, and the connection is
	/// then served whole. A connection that waits past its deadline is
	/// closed unanswered.
	///
	/// Open connections are bounded in all and per client address; when
	/// the server is full, the address with the most gives up its oldest
	/// waiting connection to a new address.
	///
	/// When the loop ends on an error rather than by stop(), the error
	/// callback is called once, on the accept thread; the owner uses it to
	/// schedule a restart. A failed server is not started again: its owner
	/// stops and destroys it and builds a new one.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	typedef Vornex::Foundation::Callback<void, Vornex::Foundation::NullType> ErrorCallback;

	enum
	{
		BACKLOG = 64,
		POLL_INTERVAL_MS = 250,
		BUSY_CHECK_MS = 10, ///< while every worker is busy
		ACCEPTS_PER_ROUND = 32
	};

	TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
		Poco::UInt16 port, Poco::AutoPtr<Poco::Net::TCPServerParams> params);
		/// Listens on a new socket bound to the port on all addresses, with
		/// Poco's default thread pool.

	TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
		const Poco::Net::ServerSocket& socket, Poco::AutoPtr<Poco::Net::TCPServerParams> params);
		/// Listens on the given socket, with Poco's default thread pool.

	TCPServer(Poco::Net::TCPServerConnectionFactory::Ptr factory, const ErrorCallback& errorCallback,
		Poco::ThreadPool& threadPool, const Poco::Net::ServerSocket& socket,
		Poco::AutoPtr<Poco::Net::TCPServerParams> params, const ConnectionLimits& limits = ConnectionLimits());
		/// Listens on the given socket; connections run on threadPool, which
		/// must outlive the server.

	~TCPServer() override;
		/// stop(), then releases the dispatcher.

	void start();
		/// Starts the accept thread. Starting a server that is not stopped
		/// (running or failed) violates an assertion.

	void stop();
		/// Ends the accept loop, waits for the accept thread and stops the
		/// dispatcher (queued connections are dropped, running ones go on).
		/// Nothing happens on a stopped server.

	const Poco::Net::TCPServerParams& params() const;

	int currentThreads() const;
	int totalConnections() const;
	int currentConnections() const;
	int maxConcurrentConnections() const;
	int queuedConnections() const;
	int refusedConnections() const;
	int waitingConnections() const;
		/// Connections waiting for their clients, without a worker.

	std::size_t reservedBytes() const;
		/// Bytes of request bodies held beyond each connection's free share.

	Poco::UInt16 port() const;
		/// The bound port of the listening socket.

	const Poco::Net::ServerSocket& socket() const;
		/// The listening socket.

	static std::string threadName(const Poco::Net::ServerSocket& socket);
		/// "TCPServer: " followed by the socket's address ("0.0.0.0:45633").

protected:
	void run() override;
		/// The accept loop.

private:
	enum AcceptResult
	{
		ACCEPT_DONE, ///< one connection taken (or refused); try for more
		ACCEPT_NONE, ///< nothing to accept now
		ACCEPT_FAILED ///< the listening socket failed
	};

	AcceptResult acceptOne();
		/// Accepts one connection and lets it wait for its first byte.
	bool admit(const std::string& host);
		/// Counts a new connection of host open, making room when the
		/// server is full and another address holds more.

	TCPServer(const TCPServer&) = delete;
	TCPServer& operator=(const TCPServer&) = delete;

	static Poco::Net::ServerSocket openSocket(Poco::UInt16 port);

	Poco::Net::ServerSocket _socket;
	ErrorCallback _errorCallback;
	Poco::Net::TCPServerConnectionFactory::Ptr _factory;
	PendingConnection::Factory* _pendingFactory;
	TCPServerDispatcher* _dispatcher;
	ConnectionPoller* _poller;
		/// The dispatcher's.
	Poco::AutoPtr<ConnectionQuota> _quota;
	Poco::Thread _thread;
	std::atomic<bool> _stopped;
	ConnectionLimits _limits;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_TCPServer_INCLUDED
