#ifndef NetworkTest_ServerTestFixture_INCLUDED
#define NetworkTest_ServerTestFixture_INCLUDED

// Real HTTP servers on loopback for tests, with a small HTTP client.
//
//     NetworkTest::ServerFixture servers;            // TLS set up, nothing started
//     servers.registerFactory(new MyFactory);        // on both servers
//     servers.start();                               // waits until both run
//     NetworkTest::HttpClient tls = servers.client(NetworkTest::TLS);
//     NetworkTest::HttpResponse r = tls.request("POST", "/json-1.0", body);
//     NetworkTest::HttpClient plain = servers.client(NetworkTest::PLAIN);
//     EXPECT_EQ(403, plain.request("POST", "/json-1.0", body).status);
//
// The TLS server is a LocalServer (pool "LocalServer") on a free port; the
// plain one a BaseServer of the same kind that never speaks TLS. HOME is
// the test process's temporary one (tests/Support), so the server's
// certificate is made there (with a 2048-bit key, for speed). The client
// checks the server's certificate against the server's own certificate
// file. Every wait is bounded.

#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/BaseServer.h"
#include "Vornex/Tindral/Network/ErrorHandler.h"
#include "Vornex/Tindral/Network/LocalServer.h"
#include "Vornex/Tindral/Network/NetworkSettingsInitializer.h"
#include "QuillonTest/KeyBitsScope.h"

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/StreamCopier.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace NetworkTest {

enum Transport
{
	PLAIN,
	TLS
};

template <class Predicate>
bool waitFor(Predicate predicate, int milliseconds = 10000)
	/// Polls predicate every few milliseconds; false when time ran out.
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (!predicate())
	{
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

inline bool waitForState(const Vornex::Tindral::Network::BaseServer& server, Vornex::Tindral::Network::ServerState state,
	int milliseconds = 10000)
{
	return waitFor([&]() { return server.state() == state; }, milliseconds);
}

inline void ensureDefaultRunLoop()
	/// The servers' error restarts run on the default run loop.
{
	try
	{
		Vornex::Foundation::RunLoop::defaultRunLoop();
	}
	catch (Poco::IllegalStateException&)
	{
		Vornex::Foundation::RunLoop::initDefaultRunLoop();
	}
}

inline bool portIsFree(int port)
	/// Whether a server could listen on the port now. The probe binds as the
	/// servers do, reusing the address: connections a stopped server closed
	/// first wait out their time on the port and refuse only a plain bind.
{
	try
	{
		Poco::Net::ServerSocket probe;
		probe.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), static_cast<Poco::UInt16>(port)), true, false);
		return true;
	}
	catch (Poco::Exception&)
	{
		return false;
	}
}

inline int firstEphemeralPort()
	/// Where the system's ports for outgoing connections begin.
{
	int low = 32768;
	int high = 0;
	std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
	if (range >> low >> high && low > 2048)
		return low;
	return 32768;
}

inline int findFreePorts(int count = 1)
	/// A port p such that p to p + count - 1 are free right now. A run of
	/// several is looked for below the ports of outgoing connections: among
	/// them, a busy suite's connections (and their TIME_WAIT) leave few runs
	/// free.
{
	std::mt19937 random(std::random_device{}());
	const int below = firstEphemeralPort() - count;
	for (int attempt = 0; attempt < 200; ++attempt)
	{
		int port = 0;
		if (count > 1)
			port = std::uniform_int_distribution<int>(1024, below - 1)(random);
		else
		{
			Poco::Net::ServerSocket probe;
			probe.bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), 0), false, false);
			port = probe.address().port();
			probe.close();
		}
		if (port + count > 65535)
			continue;
		bool free = true;
		for (int i = 0; i < count && free; ++i)
			free = portIsFree(port + i);
		if (free)
			return port;
	}
	throw Poco::RuntimeException("no free ports");
}

class PortBlocker
	/// Holds ports the way another program would; with reusePort set it
	/// binds like Poco's own ServerSocket(port) does (SO_REUSEADDR and
	/// SO_REUSEPORT), so that a server binding with SO_REUSEPORT would share
	/// the port instead of moving on.
{
public:
	void block(int port, bool reusePort = true)
	{
		std::unique_ptr<Poco::Net::ServerSocket> socket(new Poco::Net::ServerSocket);
		socket->bind(Poco::Net::SocketAddress(Poco::Net::IPAddress(), static_cast<Poco::UInt16>(port)), reusePort, reusePort);
		socket->listen(8);
		_sockets.push_back(std::move(socket));
	}

	void releaseAll()
	{
		_sockets.clear();
	}

private:
	std::vector<std::unique_ptr<Poco::Net::ServerSocket>> _sockets;
};

class TestServer: public Vornex::Tindral::Network::BaseServer
	/// A BaseServer on a chosen port and transport with its own pool. Records
	/// its states and hooks; optional functions run inside the hooks.
{
public:
	TestServer(int port, bool secure, const std::string& poolName = "TestServer", int maxThreads = 16):
		BaseServer(true),
		_port(port),
		_secure(secure),
		_pool(poolName, 2, maxThreads, 60)
	{
	}

	~TestServer() override
	{
		detachJobs();
		stopServer();
	}

	void setInitialPort(int port)
	{
		std::lock_guard<std::mutex> lock(_recordMutex);
		_port = port;
	}

	std::vector<Vornex::Tindral::Network::ServerState> states() const
	{
		std::lock_guard<std::mutex> lock(_recordMutex);
		return _states;
	}

	int count(const std::string& hook) const
	{
		std::lock_guard<std::mutex> lock(_recordMutex);
		auto it = _hooks.find(hook);
		return it == _hooks.end() ? 0 : it->second;
	}

	std::function<bool()> onPrepareForStart;
	std::function<void()> onPrepareForStop;
	std::function<void()> onStarted;

	using BaseServer::restartServerOnError;

protected:
	bool prepareForStart() override
	{
		record("prepareForStart");
		return onPrepareForStart ? onPrepareForStart() : true;
	}

	void onServerStarted() override
	{
		record("onServerStarted");
		if (onStarted)
			onStarted();
	}

	void prepareForStop() override
	{
		record("prepareForStop");
		if (onPrepareForStop)
			onPrepareForStop();
	}

	void onServerStopped() override
	{
		record("onServerStopped");
	}

	void onStateChanged() override
	{
		std::lock_guard<std::mutex> lock(_recordMutex);
		_states.push_back(state());
	}

	Poco::ThreadPool& threadPool() override
	{
		return _pool;
	}

	int initialPort() override
	{
		std::lock_guard<std::mutex> lock(_recordMutex);
		return _port;
	}

	bool useSecureConnections() override
	{
		return _secure;
	}

private:
	void record(const std::string& hook)
	{
		std::lock_guard<std::mutex> lock(_recordMutex);
		++_hooks[hook];
	}

	mutable std::mutex _recordMutex;
	int _port;
	bool _secure;
	std::vector<Vornex::Tindral::Network::ServerState> _states;
	std::map<std::string, int> _hooks;
	Poco::ThreadPool _pool;
};

class FixtureLocalServer: public Vornex::Tindral::Network::LocalServer
	/// The local server on a port of the test's choosing.
{
public:
	explicit FixtureLocalServer(int port): _port(port)
	{
	}

	~FixtureLocalServer() override
	{
		detachJobs();
		stopServer();
	}

protected:
	int initialPort() override
	{
		return _port;
	}

private:
	int _port;
};

struct HttpResponse
{
	int status = 0;
	std::string reason;
	Poco::Net::NameValueCollection headers;
	std::string body;

	bool has(const std::string& name) const
	{
		return headers.has(name);
	}

	std::string header(const std::string& name) const
	{
		return headers.get(name, "");
	}
};

inline std::string serverCertificatePath()
{
	Vornex::Foundation::String certificate;
	Vornex::Foundation::String key;
	Vornex::Tindral::Core::InfoUtil::instance()->getCredentialsLocation(certificate, key);
	return certificate;
}

inline Poco::Net::Context::Ptr clientContext()
	/// Trusts exactly the server's own certificate.
{
	static Poco::Net::Context::Ptr context;
	static std::mutex mutex;
	std::lock_guard<std::mutex> lock(mutex);
	if (!context)
	{
		Poco::Net::Context::Params params;
		params.caLocation = serverCertificatePath();
		params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
		params.loadDefaultCAs = false;
		context = new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, params);
	}
	return context;
}

class HttpClient
	/// One HTTP/1.1 client session to a server on 127.0.0.1; successive
	/// requests reuse the connection while the server keeps it alive.
{
public:
	HttpClient(Transport transport, Poco::UInt16 port, int timeoutSeconds = 10)
	{
		if (transport == TLS)
			_session.reset(new Poco::Net::HTTPSClientSession("127.0.0.1", port, clientContext()));
		else
			_session.reset(new Poco::Net::HTTPClientSession("127.0.0.1", port));
		_session->setKeepAlive(true);
		_session->setTimeout(Poco::Timespan(timeoutSeconds, 0));
	}

	HttpResponse request(const std::string& method, const std::string& uri, const std::string& body = std::string(),
		const std::map<std::string, std::string>& headers = {})
		/// Sends one request and reads the whole answer.
	{
		Poco::Net::HTTPResponse response;
		std::istream& in = send(method, uri, body, headers, response);
		HttpResponse result;
		result.status = response.getStatus();
		result.reason = response.getReason();
		for (const auto& header : response)
			result.headers.add(header.first, header.second);
		Poco::StreamCopier::copyToString(in, result.body);
		return result;
	}

	std::istream& send(const std::string& method, const std::string& uri, const std::string& body,
		const std::map<std::string, std::string>& headers, Poco::Net::HTTPResponse& response)
		/// Sends one request and returns the body stream, valid until the
		/// next request; for streams that are read piece by piece.
	{
		Poco::Net::HTTPRequest request(method, uri, Poco::Net::HTTPMessage::HTTP_1_1);
		for (const auto& header : headers)
			request.set(header.first, header.second);
		if (!body.empty() || method == Poco::Net::HTTPRequest::HTTP_POST)
			request.setContentLength(static_cast<std::streamsize>(body.size()));
		std::ostream& out = _session->sendRequest(request);
		out << body;
		return _session->receiveResponse(response);
	}

	Poco::Net::HTTPClientSession& session()
	{
		return *_session;
	}

	Poco::Net::StreamSocket& socket()
		/// The session's connection (its local address tells the client port).
	{
		return _session->socket();
	}

private:
	std::unique_ptr<Poco::Net::HTTPClientSession> _session;
};

class ReachabilitySettingsScope
	/// Keeps the process's settings that a public server test changes (the
	/// port, outside access, port mapping and whether TLS is offered) and
	/// puts them back when the test ends: later tests of the process serve
	/// TLS and listen by them.
{
public:
	ReachabilitySettingsScope()
	{
		Vornex::Tindral::Core::InfoUtil* info = Vornex::Tindral::Core::InfoUtil::instance();
		_secure = info->areSecureConnectionsSupported();
		_customPort = info->useCustomInitialPort();
		_port = info->getCustomInitialPort();
		_externalAccess = info->isExternalAccessAllowed();
		_portMapping = info->isPortMappingEnabled();
	}

	~ReachabilitySettingsScope()
	{
		Vornex::Tindral::Core::InfoUtil* info = Vornex::Tindral::Core::InfoUtil::instance();
		info->setAreSecureConnectionsSupported(_secure);
		info->setUseCustomInitialPort(_customPort);
		try
		{
			info->setCustomInitialPort(_port);
		}
		catch (const Poco::InvalidArgumentException&)
		{
			// A port out of range that an earlier test stored stays as it was.
		}
		info->enableExternalAccess(_externalAccess);
		info->enablePortMapping(_portMapping);
	}

	ReachabilitySettingsScope(const ReachabilitySettingsScope&) = delete;
	ReachabilitySettingsScope& operator=(const ReachabilitySettingsScope&) = delete;

private:
	bool _secure;
	bool _customPort;
	int _port;
	bool _externalAccess;
	bool _portMapping;
};

class ServerFixture
	/// A TLS local server and a plain server, both serving the registered
	/// factories, on free ports of 127.0.0.1 / 0.0.0.0. The process-wide
	/// error handler logs what escapes a connection while the fixture lives.
{
public:
	ServerFixture()
	{
		ensureDefaultRunLoop();
		_previousHandler = Poco::ErrorHandler::set(&_errorHandler);
		if (!Vornex::Tindral::Network::NetworkSettingsInitializer::instance()->initialize(true))
			throw Poco::IllegalStateException("TLS contexts could not be set up");
		const int tlsPort = findFreePorts(1);
		int plainPort = findFreePorts(1);
		if (plainPort == tlsPort)
			plainPort = findFreePorts(2) + 1;
		_local.reset(new FixtureLocalServer(tlsPort));
		_plain.reset(new TestServer(plainPort, false, "PlainServer"));
	}

	~ServerFixture()
	{
		stop();
		_plain.reset();
		_local.reset();
		Poco::ErrorHandler::set(_previousHandler);
	}

	void registerFactory(const Vornex::Tindral::Network::BaseServer::FactoryPtr& factory)
		/// Before start(): the factory serves on both servers.
	{
		_local->registerFactory(factory);
		_plain->registerFactory(factory);
	}

	void start()
		/// Starts both servers and waits until they run.
	{
		_local->startServer();
		_plain->startServer();
		if (!waitForState(*_local, Vornex::Tindral::Network::eServerRunning)
			|| !waitForState(*_plain, Vornex::Tindral::Network::eServerRunning))
			throw Poco::IllegalStateException("the test servers did not start");
	}

	void stop()
	{
		if (_local)
			_local->stopServer();
		if (_plain)
			_plain->stopServer();
	}

	Vornex::Tindral::Network::LocalServer& localServer()
	{
		return *_local;
	}

	TestServer& plainServer()
	{
		return *_plain;
	}

	Poco::UInt16 tlsPort() const
	{
		return static_cast<Poco::UInt16>(_local->getPort());
	}

	Poco::UInt16 plainPort() const
	{
		return static_cast<Poco::UInt16>(_plain->getPort());
	}

	Poco::UInt16 port(Transport transport) const
	{
		return transport == TLS ? tlsPort() : plainPort();
	}

	HttpClient client(Transport transport) const
	{
		return HttpClient(transport, port(transport));
	}

private:
	QuillonTest::KeyBitsScope _keyBits{2048};
	Vornex::Tindral::Network::ErrorHandler _errorHandler;
	Poco::ErrorHandler* _previousHandler = nullptr;
	std::unique_ptr<FixtureLocalServer> _local;
	std::unique_ptr<TestServer> _plain;
};

} // namespace NetworkTest

#endif // NetworkTest_ServerTestFixture_INCLUDED
