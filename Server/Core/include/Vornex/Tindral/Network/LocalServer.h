#ifndef Vornex_Tindral_Network_LocalServer_INCLUDED
#define Vornex_Tindral_Network_LocalServer_INCLUDED

#include "Vornex/Foundation/ThreadPool.h"
#include "Vornex/Tindral/Network/BaseServer.h"

#include <Poco/ThreadPool.h>

namespace Poco {
namespace Net {
class HTTPServerRequest;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class LocalServer: public BaseServer
	/// The HTTP server through which the menu-bar application controls the
	/// server core: ports 45601 to 45620 on all IPv4 interfaces, TLS when
	/// secure connections are supported, connections on its own pool
	/// "LocalServer" (2 to 16 threads). One per process.
	///
	///     LocalServer& server = LocalServer::instance();
	///     server.registerFactory(jsonFactory);
	///     server.startServer();
	///     ...
	///     server.stopServer();
	///     LocalServer::releaseInstance();
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	enum
	{
		INITIAL_PORT = 45601,
		MIN_THREADS = 2,
		MAX_THREADS = 16,
		IDLE_TIME_S = 60
	};

	LocalServer();
	~LocalServer() override;
		/// Stops the server, then ends the pool's threads.

	static LocalServer& instance();
		/// Created on first use; throws Poco::NotFoundException
		/// ("Singleton has already been released!") after releaseInstance().

	static void releaseInstance();
		/// Drops the process's reference; the server goes when no other
		/// reference remains.

	static bool isControlRequest(const Poco::Net::HTTPServerRequest& request);
		/// Whether the request came from a loopback address to this
		/// server's port: the menu-bar application on this machine.

protected:
	Poco::ThreadPool& threadPool() override;
	int initialPort() override;

private:
	Vornex::Foundation::ThreadPool _threadPool;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_LocalServer_INCLUDED
