#include "Vornex/Tindral/Network/BaseServer.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/OwnershipPolicy.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/CompoundFactory.h"
#include "Vornex/Tindral/Network/HTTPServer.h"
#include "Vornex/Tindral/Network/HTTPServerConnection.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetworkInterface.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Timespan.h>

#include <condition_variable>
#include <mutex>

using Vornex::Foundation::Callback;
using Vornex::Foundation::NullType;
using Vornex::Foundation::ReferenceOwnershipPolicy;

namespace Vornex {
namespace Tindral {
namespace Network {

class BaseServer::JobTarget: public Vornex::Foundation::RefCountedObject
	/// What the server's executor and run-loop jobs call: it refers to the
	/// server without owning it, and after detach() its jobs do nothing.
	/// detach() waits for the jobs that are running.
{
public:
	explicit JobTarget(BaseServer* server): _server(server), _active(0)
	{
	}

	void start()
	{
		run(&BaseServer::startServerInternal);
	}

	void restart()
	{
		run(&BaseServer::restartServerInternal);
	}

	void restartAfterError()
	{
		run(&BaseServer::restartServerAfterError);
	}

	void startAfterStop()
	{
		run(&BaseServer::startAfterStop);
	}

	void stop()
	{
		run(&BaseServer::stopServer);
	}

	void detach()
	{
		std::unique_lock<std::mutex> lock(_mutex);
		_server = nullptr;
		_idle.wait(lock, [this]() { return _active == 0; });
	}

private:
	void run(void (BaseServer::*job)())
	{
		BaseServer* server;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			server = _server;
			if (!server)
				return;
			++_active;
		}
		try
		{
			(server->*job)();
		}
		catch (...)
		{
			leave();
			throw;
		}
		leave();
	}

	void leave()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (--_active == 0)
			_idle.notify_all();
	}

	std::mutex _mutex;
	std::condition_variable _idle;
	BaseServer* _server;
	int _active;
};

BaseServer::BaseServer(bool reuseAddress):
	_tryPorts(TRY_PORTS),
	_reuseAddress(reuseAddress),
	_startStopEvent(Poco::Event::EVENT_AUTORESET),
	_state(eServerUndefined),
	_restartPerformId(0),
	_restartPending(false),
	_errorRestartDelay(ERROR_RESTART_DELAY_MS),
	_discardSocket(false),
	_jobTarget(new JobTarget(this))
{
}

BaseServer::~BaseServer()
{
	detachJobs();
	if (_restartPending)
	{
		try
		{
			Vornex::Foundation::RunLoop::defaultRunLoop()->cancelPerform(_restartPerformId);
		}
		catch (...)
		{
		}
	}
	_server.reset();
	_socket = nullptr;
}

void BaseServer::registerFactory(const FactoryPtr& factory)
{
	_factories.push_back(factory);
}

void BaseServer::setDefaultFactory(const FactoryPtr& factory)
{
	_defaultFactory = factory;
}

void BaseServer::startServer()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_state == eServerStarting || _state == eServerRunning)
		return;
	if (_state == eServerStopping)
	{
		// The attempt must not run before the stop has ended.
		Vornex::Foundation::AsyncExecutor::defaultExecutor()->run<void>(
			Callback<void, NullType>(_jobTarget.get(), &JobTarget::startAfterStop, ReferenceOwnershipPolicy<JobTarget>()));
		return;
	}
	setState(eServerStarting);
	_startStopEvent.reset();
	Vornex::Foundation::AsyncExecutor::defaultExecutor()->run<void>(
		Callback<void, NullType>(_jobTarget.get(), &JobTarget::start, ReferenceOwnershipPolicy<JobTarget>()));
}

void BaseServer::startAfterStop()
{
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		while (_state == eServerStopping)
			_stateChanged.wait(_mutex);
	}
	startServer();
}

void BaseServer::stopServer()
{
	{
		// Stopped from one of its own connections (a control call on this
		// server), the stop would cut off that call's answer: it starts
		// once the answer has gone.
		Poco::Mutex::ScopedLock lock(_mutex);
		if (afterTheAnswer(Callback<void, NullType>(_jobTarget.get(), &JobTarget::stop,
			ReferenceOwnershipPolicy<JobTarget>())))
			return;
	}
	{
		// Checked and marked at once: of two stops, only one goes on.
		Poco::Mutex::ScopedLock lock(_mutex);
		if (_state == eServerStopped || _state == eServerStopping)
			return;
		markStopping();
	}
	prepareForStop();
	waitForServerStartStop();
	stopServerInternal();
}

void BaseServer::restartServer()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	Callback<void, NullType> restart(_jobTarget.get(), &JobTarget::restart, ReferenceOwnershipPolicy<JobTarget>());
	// As a stop, it would cut off the answer of a call on this server.
	if (!afterTheAnswer(restart))
		Vornex::Foundation::AsyncExecutor::defaultExecutor()->run<void>(restart);
}

bool BaseServer::afterTheAnswer(const Callback<void, NullType>& job)
{
	if (!_server || HTTPServerConnection::currentFactory() != _server->factory().get())
		return false;
	return HTTPServerConnection::whenAnswered([job]()
	{
		Vornex::Foundation::AsyncExecutor::defaultExecutor()->run<void>(job);
	});
}

ServerState BaseServer::state() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _state;
}

bool BaseServer::isRunning() const
{
	ServerState current = state();
	return current == eServerStarting || current == eServerRunning;
}

int BaseServer::getPort() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!_server)
		return -1;
	try
	{
		return _server->port();
	}
	catch (Poco::Exception&)
	{
		return -1;
	}
}

Poco::Net::SocketAddress BaseServer::boundAddress() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!_server)
		return Poco::Net::SocketAddress();
	Poco::Net::SocketAddress address;
	try
	{
		address = _server->socket().address();
	}
	catch (Poco::Exception&)
	{
		return Poco::Net::SocketAddress();
	}
	if (!address.host().isWildcard())
		return address;
	const Poco::UInt16 port = address.port();
	try
	{
		Poco::Net::NetworkInterface::List interfaces = Poco::Net::NetworkInterface::list(true, true);
		for (const Poco::Net::NetworkInterface& networkInterface : interfaces)
		{
			if (!networkInterface.supportsIPv4())
				continue;
			Poco::Net::IPAddress host = networkInterface.firstAddress(Poco::Net::IPAddress::IPv4);
			if (!host.isLoopback())
				return Poco::Net::SocketAddress(host, port);
		}
	}
	catch (Poco::Exception&)
	{
	}
	return Poco::Net::SocketAddress(Poco::Net::IPAddress(), port);
}

void BaseServer::setErrorRestartDelay(unsigned int milliseconds)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_errorRestartDelay = milliseconds;
}

bool BaseServer::prepareForStart()
{
	return true;
}

void BaseServer::onServerStarted()
{
}

void BaseServer::prepareForStop()
{
}

void BaseServer::onServerStopped()
{
}

void BaseServer::onStateChanged()
{
}

bool BaseServer::useSecureConnections()
{
	return Core::InfoUtil::instance()->areSecureConnectionsSupported();
}

void BaseServer::setState(ServerState state)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (state == _state)
		return;
	VXF_LOG_DEBUG("Setting server state from %s to %s",
		Vornex::Foundation::EnumString<ServerState>::from(_state).c_str(),
		Vornex::Foundation::EnumString<ServerState>::from(state).c_str());
	_state = state;
	_stateChanged.broadcast();
	onStateChanged();
}

bool BaseServer::setStateIfInState(ServerState state, ServerState expected)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_state != expected)
		return false;
	setState(state);
	return true;
}

void BaseServer::configureSocket(Poco::Net::ServerSocket& socket)
{
	// Linux reports back twice the size it was given, and clamps it to the
	// system's limit: fall back only when less than asked for was granted.
	socket.setReceiveBufferSize(SOCKET_BUFFER_SIZE);
	if (socket.getReceiveBufferSize() < SOCKET_BUFFER_SIZE)
		socket.setReceiveBufferSize(SOCKET_BUFFER_SIZE_FALLBACK);
	socket.setSendBufferSize(SOCKET_BUFFER_SIZE);
	if (socket.getSendBufferSize() < SOCKET_BUFFER_SIZE)
		socket.setSendBufferSize(SOCKET_BUFFER_SIZE_FALLBACK);
	socket.setReceiveTimeout(Poco::Timespan(SOCKET_TIMEOUT_S, 0));
	socket.setSendTimeout(Poco::Timespan(SOCKET_TIMEOUT_S, 0));
}

Poco::Net::ServerSocket* BaseServer::openSocket(int port)
{
	// Always a plain socket: each connection's first byte decides between
	// TLS and plain HTTP.
	std::unique_ptr<Poco::Net::ServerSocket> socket(new Poco::Net::ServerSocket);
	// SO_REUSEPORT stays off: with it a bind to a taken port would succeed
	// and the search for a free port would never move on.
	socket->bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), static_cast<Poco::UInt16>(port)), _reuseAddress, false);
	socket->listen(BACKLOG);
	configureSocket(*socket);
	return socket.release();
}

void BaseServer::startServerInternal()
{
	// Attempts run one at a time: they share the listening socket.
	std::lock_guard<std::mutex> attemptLock(_attemptMutex);
	if (!prepareForStart())
	{
		setState(eServerStopped);
		_startStopEvent.set();
		return;
	}

	bool started = false;
	try
	{
		int port = initialPort();
		int triesLeft = _tryPorts;
		VXF_LOG_LOG("Starting HTTP Server with initialPort: %i, tryPorts: %i", port, triesLeft);
		while (triesLeft > 0)
		{
			if (state() != eServerStarting)
				break;
			{
				Poco::Mutex::ScopedLock lock(_mutex);
				if (_server)
				{
					// An earlier attempt made the server run already.
					started = true;
					setStateIfInState(eServerRunning, eServerStarting);
					break;
				}
			}
			try
			{
				if (_socket)
				{
					int boundPort = -1;
					try
					{
						boundPort = _socket->address().port();
					}
					catch (Poco::Exception&)
					{
						// A socket without an address is of no use any more.
					}
					if (_discardSocket || boundPort != initialPort())
					{
						try
						{
							_socket->impl()->shutdown();
						}
						catch (...)
						{
						}
						try
						{
							_socket->close();
						}
						catch (...)
						{
						}
						_socket = nullptr;
					}
				}
				_discardSocket = false;
				if (!_socket)
					_socket = openSocket(port);

				HTTPServer* server = newServerInstance(*_socket);
				if (!server)
				{
					VXF_LOG_ERROR("Failed to create HTTP Server instance\n");
					break;
				}
				{
					Poco::Mutex::ScopedLock lock(_mutex);
					_server.reset(server);
					_server->start();
					int boundPort = -1;
					try
					{
						boundPort = _server->port();
					}
					catch (Poco::Exception&)
					{
					}
					VXF_LOG_INFO("Started HTTP Server on port %i.", boundPort);
				}
				started = true;
				if (setStateIfInState(eServerRunning, eServerStarting))
				{
					try
					{
						onServerStarted();
					}
					catch (...)
					{
						VXF_LOG_ERROR("Exception caught in onServerStarted()");
					}
				}
				break;
			}
			catch (Poco::IOException& e)
			{
				if (e.message().compare(0, 22, "Address already in use") != 0)
					throw;
				VXF_LOG_WARN("Port %i is already in use. Will try next", port);
				++port;
				--triesLeft;
			}
		}
		if (triesLeft == 0)
			VXF_LOG_ERROR("All requested ports were already in use. Server start failed.");
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception when trying to start HTTP Server %s\n", e.displayText().c_str());
	}
	if (!started)
		setStateIfInState(eServerStopped, eServerStarting);
	_startStopEvent.set();
}

HTTPServer* BaseServer::newServerInstance(const Poco::Net::ServerSocket& socket)
{
	Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
	params->setServerName("Quillon");
	params->setKeepAliveTimeout(Poco::Timespan(KEEP_ALIVE_TIMEOUT_S, 0));
	FactoryPtr factory(new CompoundFactory(_factories, _defaultFactory));
	Callback<void, NullType> errorCallback(this, &BaseServer::restartServerOnError);
	return new HTTPServer(factory, errorCallback, threadPool(), socket, params, connectionLimits());
}

ConnectionLimits BaseServer::connectionLimits()
{
	ConnectionLimits limits;
	if (useSecureConnections())
	{
		try
		{
			limits.tlsContext = Poco::Net::SSLManager::instance().defaultServerContext();
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_ERROR("No TLS server context, serving plain HTTP only: %s", e.displayText().c_str());
		}
	}
	Core::InfoUtil* info = Core::InfoUtil::instance();
	limits.firstByteTimeout = Poco::Timespan(info->getFirstByteTimeout(), 0);
	limits.headTimeout = Poco::Timespan(info->getRequestHeadTimeout(), 0);
	limits.bodyTimeout = Poco::Timespan(info->getRequestBodyTimeout(), 0);
	limits.maxConnectionsPerAddress = info->getMaxConnectionsPerAddress();
	limits.setMaxBodySize(static_cast<std::size_t>(info->getMaxRequestBodySize()));
	return limits;
}

void BaseServer::breakServerStartupIfNeeded()
{
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		markStopping();
	}
	prepareForStop();
	waitForServerStartStop();
}

void BaseServer::markStopping()
{
	// A start in progress signals the event when it ends; otherwise the
	// wait for it returns at once.
	if (_state == eServerStarting)
	{
		setState(eServerStopping);
		_startStopEvent.reset();
	}
	else
	{
		setState(eServerStopping);
		_startStopEvent.set();
	}
}

void BaseServer::waitForServerStartStop()
{
	ServerState current = state();
	if (current == eServerStarting || current == eServerStopping)
		_startStopEvent.wait();
}

void BaseServer::stopServerInternal()
{
	std::unique_ptr<HTTPServer> server;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		server.swap(_server);
	}
	if (server)
	{
		int port = -1;
		try
		{
			port = server->port();
		}
		catch (Poco::Exception&)
		{
		}
		try
		{
			VXF_LOG_INFO("Stopping HTTP Server on port %i", port);
			server->stopAll(true);
			server.reset();
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_ERROR("Couldn't stop server: %s", e.displayText().c_str());
		}
		onServerStopped();
	}
	closeListeningSocket();
	setState(eServerStopped);
}

void BaseServer::closeListeningSocket()
{
	// A stopped server refuses connects; the next start binds the port anew.
	std::lock_guard<std::mutex> attemptLock(_attemptMutex);
	if (!_socket)
		return;
	try
	{
		_socket->close();
	}
	catch (...)
	{
	}
	_socket = nullptr;
}

void BaseServer::restartServerInternal()
{
	restart(false);
}

void BaseServer::restartServerAfterError()
{
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		_restartPending = false;
	}
	// The accept loop failed on this socket: the new start binds a new one.
	restart(true);
}

void BaseServer::restart(bool newSocket)
{
	// One restart at a time: a second one would find the server stopping,
	// skip its stop and start while the first is still stopping.
	std::lock_guard<std::mutex> restartLock(_restartMutex);
	if (!isRunning())
		return;
	stopServer();
	if (newSocket)
	{
		// Dropped by the next attempt, before it binds: an attempt of
		// another thread may be using the socket right now.
		std::lock_guard<std::mutex> attemptLock(_attemptMutex);
		_discardSocket = true;
	}
	{
		// A stop of another thread that is under way ends first; a start
		// of another thread that came in between stands for this one.
		Poco::Mutex::ScopedLock lock(_mutex);
		while (_state == eServerStopping)
			_stateChanged.wait(_mutex);
		if (_state != eServerStopped && _state != eServerUndefined)
			return;
		setState(eServerStarting);
		_startStopEvent.reset();
	}
	startServerInternal();
}

void BaseServer::restartServerOnError()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	VXF_LOG_DEBUG("Restarting server on error, timeout = %d ms", static_cast<int>(_errorRestartDelay));
	Vornex::Foundation::RunLoop* runLoop = Vornex::Foundation::RunLoop::defaultRunLoop();
	if (_restartPending)
		runLoop->cancelPerform(_restartPerformId);
	runLoop->performAfterDelay<void>(
		Callback<void, NullType>(_jobTarget.get(), &JobTarget::restartAfterError, ReferenceOwnershipPolicy<JobTarget>()),
		_errorRestartDelay, &_restartPerformId);
	_restartPending = true;
}

void BaseServer::detachJobs()
{
	_jobTarget->detach();
	// No job runs from now on: a start that was queued will never end on
	// its own.
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_state == eServerStarting && !_server)
	{
		setState(eServerStopped);
		_startStopEvent.set();
	}
}

Poco::Mutex& BaseServer::mutex() const
{
	return _mutex;
}

} } } // namespace Vornex::Tindral::Network
