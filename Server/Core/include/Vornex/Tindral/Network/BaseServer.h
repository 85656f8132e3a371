#ifndef Vornex_Tindral_Network_BaseServer_INCLUDED
#define Vornex_Tindral_Network_BaseServer_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/ConnectionLimits.h"
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/ServerState.h"

#include <Poco/Condition.h>
#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/SharedPtr.h>

#include <memory>
#include <mutex>

namespace Poco {
class ThreadPool;
}

namespace Vornex {
namespace Tindral {
namespace Network {

class HTTPServer;

class BaseServer: public Vornex::Foundation::RefCountedObject
	/// The life of one HTTP server: its request-handler factories, its
	/// listening socket and its running HTTPServer.
	///
	/// A start runs as a job of the default executor and tries 20 ports
	/// from initialPort(); a taken port moves it to the next. A stop waits
	/// for a start in progress and ends every open connection. When the
	/// accept loop fails, the server restarts itself on the default run loop
	/// 3000 ms after the last failure, on a newly bound socket.
	///
	/// Subclasses give threadPool() and initialPort(), may override the
	/// hooks, and begin their destructor with detachJobs() and stopServer():
	///
	///     MyServer::~MyServer()
	///     {
	///         detachJobs();
	///         stopServer();
	///     }
	///
	/// Lock order: the server's mutex is taken before the locks that an
	/// onStateChanged() override takes (settings, shared state); code that
	/// holds those does not call into a server.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	typedef Poco::SharedPtr<HTTPRequestHandlerFactory> FactoryPtr;
	typedef Vornex::Foundation::List<FactoryPtr> FactoryList;

	enum
	{
		TRY_PORTS = 20,
		BACKLOG = 64,
		SOCKET_BUFFER_SIZE = 262144,
		SOCKET_BUFFER_SIZE_FALLBACK = 65536,
		SOCKET_TIMEOUT_S = 5,
		KEEP_ALIVE_TIMEOUT_S = 8,
		ERROR_RESTART_DELAY_MS = 3000
	};

	explicit BaseServer(bool reuseAddress);
		/// A stopped server (eServerUndefined) without factories.

	~BaseServer() override;
		/// Closes the listening socket. Does not stop a running instance:
		/// subclasses stop in their own destructor.

	void registerFactory(const FactoryPtr& factory);
		/// Appends a factory; not locked. A server that runs serves it after
		/// its next start.

	void setDefaultFactory(const FactoryPtr& factory);
		/// The factory asked when no registered one serves a request.

	void startServer();
		/// Unless starting or running: eServerStarting and a start attempt on
		/// the default executor. Returns at once. Asked while a stop is in
		/// progress, the start follows when the stop has ended.

	void stopServer();
		/// Unless stopped or stopping: waits for a start in progress, stops
		/// the running instance (open connections are shut down) and ends in
		/// eServerStopped. Not to be called from the thread of a start attempt.

	void restartServer();
		/// Stops and starts again, on the default executor, a server that is
		/// starting or running. Returns at once.

	ServerState state() const;
	bool isRunning() const;
		/// eServerStarting or eServerRunning.

	int getPort() const;
		/// The listening port of the running instance, or -1.

	Poco::Net::SocketAddress boundAddress() const;
		/// The listening address; for the wildcard host, the first IPv4
		/// address of an interface that is up and not loopback. The IPv4
		/// wildcard with port 0 when there is no instance.

	void setErrorRestartDelay(unsigned int milliseconds);
		/// The delay of the restart after an accept failure (3000 ms); tests
		/// shorten it.

protected:
	virtual bool prepareForStart();
		/// Asked at every start attempt; false refuses the start.
	virtual void onServerStarted();
		/// After eServerRunning, on the starting thread.
	virtual void prepareForStop();
		/// At every stop, before the wait for a start in progress.
	virtual void onServerStopped();
		/// After a running instance was stopped.
	virtual void onStateChanged();
		/// After every state change, with the server's mutex held.
	virtual Poco::ThreadPool& threadPool() = 0;
		/// The pool of the connection workers.
	virtual int initialPort() = 0;
		/// The first port to try.
	virtual bool useSecureConnections();
		/// Whether a new listening socket speaks TLS: by default
		/// InfoUtil::areSecureConnectionsSupported().

	void setState(ServerState state);
	bool setStateIfInState(ServerState state, ServerState expected);
	void startServerInternal();
	void stopServerInternal();
	void closeListeningSocket();
	void breakServerStartupIfNeeded();
	void waitForServerStartStop();
	void restartServerInternal();
	void restartServerOnError();
		/// The accept loop's error callback: schedules one restart on the
		/// default run loop, replacing a pending one.
	HTTPServer* newServerInstance(const Poco::Net::ServerSocket& socket);
	ConnectionLimits connectionLimits();
		/// The bounds of outside connections from the settings, with the TLS
		/// server context when secure connections are supported.

	void detachJobs();
		/// Waits for a running start or restart job of this server and
		/// makes the queued ones do nothing. Subclass destructors call it
		/// first, while the subclass is still whole.

	Poco::Mutex& mutex() const;
		/// The server's recursive mutex.

private:
	class JobTarget;

	BaseServer(const BaseServer&) = delete;
	BaseServer& operator=(const BaseServer&) = delete;

	void restartServerAfterError();
	void restart(bool newSocket);
	void markStopping();
		/// With the mutex held: eServerStopping, and the start/stop event
		/// set for a wait (reset while a start is in progress).
	void startAfterStop();
	bool afterTheAnswer(const Vornex::Foundation::Callback<void, Vornex::Foundation::NullType>& job);
		/// With the mutex held, on one of this server's own connections:
		/// submits job once that connection's answer has gone; false
		/// elsewhere.
	Poco::Net::ServerSocket* openSocket(int port);
	static void configureSocket(Poco::Net::ServerSocket& socket);

	int _tryPorts;
	bool _reuseAddress;
	Poco::Event _startStopEvent;
	ServerState _state;
	std::unique_ptr<HTTPServer> _server;
	unsigned long _restartPerformId;
	bool _restartPending;
	Poco::SharedPtr<Poco::Net::ServerSocket> _socket;
	FactoryList _factories;
	FactoryPtr _defaultFactory;
	mutable Poco::Mutex _mutex;
	Poco::Condition _stateChanged;
	std::mutex _attemptMutex;
		/// Held by a start attempt; guards _socket.
	std::mutex _restartMutex;
	unsigned int _errorRestartDelay;
	bool _discardSocket;
		/// The next attempt binds a new socket (after an accept failure);
		/// guarded by _attemptMutex.
	Vornex::Foundation::AutoPtr<JobTarget> _jobTarget;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_BaseServer_INCLUDED
