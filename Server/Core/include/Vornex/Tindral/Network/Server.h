#ifndef Vornex_Tindral_Network_Server_INCLUDED
#define Vornex_Tindral_Network_Server_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/ThreadPool.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/BaseServer.h"
#include "Vornex/Tindral/Network/ServerStateItem.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/ThreadPool.h>

#include <atomic>
#include <functional>

namespace Vornex {
namespace Tindral {
namespace Network {

class Server: public BaseServer
	/// The public HTTP server that client devices reach: it listens from
	/// the initial port of the settings (45633 or the custom port), serves
	/// its connections on the pool "Server" (2 to 96 threads), publishes the
	/// "ServerStateItem" entry of the shared state and, while it runs, makes
	/// itself reachable: DNS-SD, the connection checker, port mapping, the
	/// external address, the tracker and the XMPP rendezvous. Those go
	/// through ReachabilityService and RendezvousService; while none is
	/// registered the server is reachable on the local network only.
	///
	/// configureNetworking() runs on start, before a stop and on each of the
	/// four switches; a newer run makes an older one give up at its next
	/// checkpoint, so the newest settings win. One per process:
	///
	///     Server& server = Server::instance();
	///     server.registerFactory(...);
	///     server.startServer();
	///     ...
	///     server.stopServer();
	///     Server::releaseInstance();
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	typedef Vornex::Foundation::List<Poco::Net::SocketAddress> AddressList;

	enum
	{
		MIN_THREADS = 2,
		MAX_THREADS = 96,
		IDLE_TIME_S = 60
	};

	static const char* const SERVICE_TYPE;
		/// "_brimholt._tcp", the DNS-SD service type.

	Server();
		/// A stopped server; installs itself as InfoUtil's server state
		/// handler (a PIN change republishes the state item).

	~Server() override;
		/// Stops the server, publishes eServerDestroyed, ends the pool.

	static Server& instance();
		/// Created on first use; throws Poco::NotFoundException
		/// ("Singleton has already been released!") after releaseInstance().

	static void releaseInstance();
		/// Drops the process's reference.

	void onStateChanged() override;
		/// Publishes state, listening port, PIN and the two switches in the
		/// "ServerStateItem" entry.

	int getExternalPort();
		/// The mapped external port when the port is mapped, else the
		/// listening port.

	bool isPortMappingRequired();
		/// Port mapping enabled, external access allowed and the server
		/// starting or running.

	bool isExternalAccessAllowed();
		/// External access allowed and the server starting or running.

	void startPortMapping();
	void stopPortMapping();
		/// Unless the setting already has that value: store it, republish
		/// the state item, reconfigure networking.

	void startExternalAccess();
	void stopExternalAccess();
		/// Store the setting, republish the state item, reconfigure
		/// networking (also when the setting had that value).

	void configureNetworking(bool starting);
		/// Makes the server reachable (starting) or withdraws it: port
		/// mapping, external address, address list, tracker and XMPP.

	AddressList updateNetworkInterfaceList(const Poco::Net::SocketAddress& externalAddress);
		/// The addresses at which clients reach the server: the machine's
		/// non-loopback IPv4 addresses, then the public address with the
		/// local port, then with the mapped port. Publishes the private ones
		/// and the external host in the state item.

	AddressList addressList();
		/// The list of the last configuration run.

	const ServerStateItem& stateItem() const;

	static void setLiveSessionsCloser(const std::function<void()>& closer);
		/// What ends every live-streaming session when the server stops
		/// (set at start-up; an empty function removes it).

	static void closeLiveSessions();
		/// Runs the closer, if any; its failures are logged.

protected:
	bool prepareForStart() override;
	void onServerStarted() override;
	void prepareForStop() override;
	void onServerStopped() override;
	Poco::ThreadPool& threadPool() override;
	int initialPort() override;

private:
	Server(const Server&) = delete;
	Server& operator=(const Server&) = delete;

	bool interrupted(int run, int line);

	std::atomic<bool> _checkerRunning;
	Vornex::Foundation::AutoPtr<ServerStateItem> _stateItem;
	int _configurationCounter;
	Poco::Net::SocketAddress _externalAddress;
	AddressList _addressList;
	Vornex::Foundation::ThreadPool _threadPool;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_Server_INCLUDED
