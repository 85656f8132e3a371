#include "Vornex/Tindral/Network/Server.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Network/ReachabilityService.h"
#include "Vornex/Tindral/Network/RendezvousService.h"
#include "Vornex/Tindral/Network/ServiceCall.h"

#include <Poco/Exception.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetworkInterface.h>
#include <mutex>

namespace Vornex {
namespace Foundation {

// The holder gives back its reference instead of deleting: whoever still
// holds one keeps the server alive.
template <>
struct SingletonHolder<Vornex::Tindral::Network::Server>::RegularFree
{
	static void free(Vornex::Tindral::Network::Server* instance)
	{
		instance->release();
	}
};

} } // namespace Vornex::Foundation

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;

namespace {

Vornex::Foundation::SingletonHolder<Server> holder;

Poco::Net::SocketAddress wildcardAddress()
{
	return Poco::Net::SocketAddress(Poco::Net::IPAddress(Poco::Net::IPAddress::IPv4), 0);
}

} // namespace

const char* const Server::SERVICE_TYPE = "_brimholt._tcp";

Server::Server():
	BaseServer(true),
	_checkerRunning(false),
	_stateItem(new ServerStateItem),
	_configurationCounter(0),
	_externalAddress(wildcardAddress()),
	_threadPool("Server", MIN_THREADS, MAX_THREADS, IDLE_TIME_S)
{
	// A PIN change republishes the state item. The handler goes through
	// instance() so that it does nothing once the server has been released.
	InfoUtil::instance()->setServerStateChangedHandler([]
	{
		try
		{
			Server::instance().onStateChanged();
		}
		catch (Poco::NotFoundException&)
		{
		}
	});
}

Server::~Server()
{
	detachJobs();
	stopServer();
	setState(eServerDestroyed);
	try
	{
		InfoUtil::instance()->setServerStateChangedHandler(InfoUtil::ServerStateChangedHandler());
	}
	catch (Poco::Exception&)
	{
	}
	_threadPool.stopAll();
}

Server& Server::instance()
{
	return *holder.get();
}

void Server::releaseInstance()
{
	holder.freeInstance();
}

void Server::onStateChanged()
{
	InfoUtil* info = InfoUtil::instance();
	_stateItem->updateState(state(), getPort(), info->serverPin(), info->isPortMappingEnabled(),
		info->isExternalAccessAllowed());
}

bool Server::prepareForStart()
{
	return true;
}

void Server::onServerStarted()
{
	ReachabilityService* reachability = ReachabilityService::instance();
	if (reachability)
	{
		reachability->stopConnectionChecking();
		reachability->startConnectionChecking();
		_checkerRunning = true;
		InfoUtil* info = InfoUtil::instance();
		// DNS-SD says itself why it did not register (no daemon is normal).
		if (!reachability->registerService(info->computerName(), SERVICE_TYPE, info->getCertificateHash(),
			info->publicServerId(), static_cast<unsigned short>(getPort())))
		{
			VXF_LOG_DEBUG("DNS-SD registration was not accepted");
		}
	}
	else
	{
		VXF_LOG_INFO("Connection checker and DNS-SD are not available");
	}
	configureNetworking(true);
}

void Server::prepareForStop()
{
	configureNetworking(false);
}

void Server::onServerStopped()
{
	ReachabilityService* reachability = ReachabilityService::instance();
	if (reachability && _checkerRunning)
		reachability->stopConnectionChecking();
	_checkerRunning = false;
	VXF_LOG_LOG("Stopping bonjour registration");
	if (reachability)
		reachability->unregisterService();
	VXF_LOG_LOG("Server stopped.");
	// Live-streaming sessions do not survive a stop.
	closeLiveSessions();
}

namespace {

std::mutex liveSessionsCloserMutex;
std::function<void()> liveSessionsCloser;

} // namespace

void Server::setLiveSessionsCloser(const std::function<void()>& closer)
{
	std::lock_guard<std::mutex> lock(liveSessionsCloserMutex);
	liveSessionsCloser = closer;
}

void Server::closeLiveSessions()
{
	std::function<void()> closer;
	{
		std::lock_guard<std::mutex> lock(liveSessionsCloserMutex);
		closer = liveSessionsCloser;
	}
	if (!closer)
	{
		VXF_LOG_DEBUG_STATIC("Live streaming is not available, no sessions to close");
		return;
	}
	try
	{
		closer();
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR_STATIC("Closing the live-streaming sessions failed: %s", e.displayText().c_str());
	}
	catch (std::exception& e)
	{
		VXF_LOG_ERROR_STATIC("Closing the live-streaming sessions failed: %s", e.what());
	}
}

Poco::ThreadPool& Server::threadPool()
{
	return _threadPool;
}

int Server::initialPort()
{
	return InfoUtil::instance()->getInitialPort();
}

int Server::getExternalPort()
{
	Poco::Mutex::ScopedLock lock(mutex());
	ReachabilityService* reachability = ReachabilityService::instance();
	if (reachability && reachability->isPortMapped())
		return reachability->portMappingExternalAddress().port();
	return getPort();
}

bool Server::isPortMappingRequired()
{
	InfoUtil* info = InfoUtil::instance();
	return info->isPortMappingEnabled() && info->isExternalAccessAllowed() && isRunning();
}

bool Server::isExternalAccessAllowed()
{
	return InfoUtil::instance()->isExternalAccessAllowed() && isRunning();
}

void Server::startPortMapping()
{
	if (InfoUtil::instance()->isPortMappingEnabled())
		return;
	InfoUtil::instance()->enablePortMapping(true);
	onStateChanged();
	configureNetworking(true);
}

void Server::stopPortMapping()
{
	if (!InfoUtil::instance()->isPortMappingEnabled())
		return;
	InfoUtil::instance()->enablePortMapping(false);
	onStateChanged();
	configureNetworking(true);
}

void Server::startExternalAccess()
{
	InfoUtil::instance()->enableExternalAccess(true);
	onStateChanged();
	configureNetworking(true);
}

void Server::stopExternalAccess()
{
	InfoUtil::instance()->enableExternalAccess(false);
	onStateChanged();
	configureNetworking(true);
}

bool Server::interrupted(int run, int line)
{
	Poco::Mutex::ScopedLock lock(mutex());
	if (_configurationCounter == run)
		return false;
	VXF_LOG_INFO("EXIT_IF_INTERRUPTED at line %d", line);
	return true;
}

void Server::configureNetworking(bool starting)
{
	int run = 0;
	Poco::Net::SocketAddress externalAddress;
	{
		Poco::Mutex::ScopedLock lock(mutex());
		run = ++_configurationCounter;
		_externalAddress = wildcardAddress();
		externalAddress = _externalAddress;
		_addressList = updateNetworkInterfaceList(_externalAddress);
	}
	// A stop waits for the configuration it overtakes: the outside calls
	// in flight (external address, configuration downloads, tracker, XMPP
	// server list) end now rather than at their deadlines.
	if (!starting)
		ServiceCall::abortAll();

	ReachabilityService* reachability = ReachabilityService::instance();

	// Port mapping
	try
	{
		if (starting && isPortMappingRequired())
		{
			if (!reachability)
				VXF_LOG_INFO("Port mapping is not available");
			else if (!reachability->isPortMappingAvailable())
				reachability->configurePortMapping(getPort());
		}
		else if (reachability)
		{
			reachability->stopPortMapping();
		}
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Exception caught while configuring port mapping: %s", e.displayText().c_str());
	}
	if (interrupted(run, __LINE__))
		return;

	// External address
	if (isExternalAccessAllowed() && starting)
	{
		if (!reachability)
		{
			VXF_LOG_INFO("External address look-up is not available");
		}
		else if (reachability->resolveExternalAddress(externalAddress))
		{
			if (externalAddress.port() == 0)
				externalAddress = Poco::Net::SocketAddress(externalAddress.host(),
					static_cast<Poco::UInt16>(getExternalPort()));
			VXF_LOG_INFO("Resolved external address: %s", externalAddress.toString().c_str());
			if (externalAddress.host().isLoopback())
			{
				VXF_LOG_DEBUG("External address appears to be a loopback address. We will ignore it.");
				externalAddress = wildcardAddress();
			}
		}
		else
		{
			externalAddress = wildcardAddress();
		}
	}
	else
	{
		VXF_LOG_INFO("External access not allowed or networking not starting");
	}
	if (interrupted(run, __LINE__))
		return;

	if (isExternalAccessAllowed() && starting)
	{
		Poco::Mutex::ScopedLock lock(mutex());
		_externalAddress = externalAddress;
		_addressList = updateNetworkInterfaceList(_externalAddress);
	}
	if (interrupted(run, __LINE__))
		return;

	RendezvousService* rendezvous = RendezvousService::instance();
	if (!isExternalAccessAllowed() || !starting)
	{
		try
		{
			// A service that is off said so at start and stays quiet.
			if (!reachability)
				VXF_LOG_INFO("Tracker service is not available");
			else if (!reachability->isTrackerConfigured())
				reachability->unregisterServer();
			else if (reachability->unregisterServer())
				VXF_LOG_INFO("Unregistration from the tracker service has been queued");
			else
				VXF_LOG_ERROR("Failed to unregister server from the tracker service");
			if (rendezvous)
				rendezvous->stopXmppServices();
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_ERROR("Exception caught while stopping XMPP services: %s", e.displayText().c_str());
		}
		return;
	}

	AddressList addresses = addressList();
	if (!reachability)
	{
		VXF_LOG_INFO("Tracker service is not available");
	}
	else if (!reachability->isTrackerConfigured())
	{
		// Off: this only ends calls still in flight, and sends nothing.
		reachability->registerServer(addresses);
	}
	else
	{
		VXF_LOG_INFO("External access enabled, configuring tracker service");
		// The registration, the version gate included, runs on the
		// tracker's own executor, which logs its outcome: no wait here.
		if (reachability->registerServer(addresses))
			VXF_LOG_INFO("Registration at the tracker service has been queued");
		else
			VXF_LOG_ERROR("Failed to register server at the tracker service");
	}

	if (!rendezvous)
	{
		VXF_LOG_INFO("XMPP services are not available");
		return;
	}
	try
	{
		if (!rendezvous->isConfigured())
		{
			// Off (its server list is not set): said once at start.
			rendezvous->stopXmppServices();
			return;
		}
		VXF_LOG_INFO("Configuring XMPP");
		if (!rendezvous->configure(addresses))
			VXF_LOG_ERROR("Configuration of XMPP services failed");
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Exception caught while configuring XMPP services: %s", e.displayText().c_str());
	}
}

Server::AddressList Server::updateNetworkInterfaceList(const Poco::Net::SocketAddress& externalAddress)
{
	AddressList list;
	if (!isRunning())
	{
		_stateItem->updateLocalInterfaces(ServerStateItem::Interfaces());
		_stateItem->updateRemoteInterface("");
		return list;
	}
	try
	{
		const int port = getPort();
		if (port < 1)
		{
			VXF_LOG_ERROR("Server's port is invalid, most probably the server has thrown an exception and it is not running!!!");
			return list;
		}
		const Poco::UInt16 listeningPort = static_cast<Poco::UInt16>(port);

		ServerStateItem::Interfaces localInterfaces;
		Poco::Net::NetworkInterface::List interfaces = Poco::Net::NetworkInterface::list(true, true);
		for (const Poco::Net::NetworkInterface& networkInterface : interfaces)
		{
			if (!networkInterface.supportsIPv4())
				continue;
			const Poco::Net::IPAddress address = networkInterface.firstAddress(Poco::Net::IPAddress::IPv4);
			if (address.isLoopback())
				continue;
			list->push_back(Poco::Net::SocketAddress(address, listeningPort));
			if (address.isSiteLocal())
				localInterfaces->push_back(address.toString());
		}
		_stateItem->updateLocalInterfaces(localInterfaces);
		const Poco::Net::IPAddress externalHost = externalAddress.host();
		_stateItem->updateRemoteInterface(externalHost.isWildcard() ? String() : String(externalHost.toString()));

		ReachabilityService* reachability = ReachabilityService::instance();
		const bool gateway = reachability && reachability->isPortMappingAvailable();
		const Poco::Net::SocketAddress mapped = gateway ? reachability->portMappingExternalAddress() : wildcardAddress();
		Poco::Net::IPAddress chosen;
		if (!externalHost.isWildcard() && !mapped.host().isWildcard())
		{
			reachability->setResolvedExternalAddress(externalAddress);
			chosen = Poco::Net::IPAddress(reachability->realExternalAddress());
		}
		else if (!externalHost.isWildcard())
		{
			chosen = externalHost;
		}
		else
		{
			chosen = mapped.host();
		}

		// A wildcard is no address a client can use: it is never advertised.
		if (!chosen.isWildcard())
		{
			list->push_back(Poco::Net::SocketAddress(chosen, listeningPort));
			if (gateway && mapped.port() != listeningPort)
				list->push_back(Poco::Net::SocketAddress(chosen, mapped.port()));
		}
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Exception caught in updateNetworkInterfaceList(): %s", e.displayText().c_str());
	}
	return list;
}

Server::AddressList Server::addressList()
{
	Poco::Mutex::ScopedLock lock(mutex());
	return _addressList;
}

const ServerStateItem& Server::stateItem() const
{
	return *_stateItem;
}

} } } // namespace Vornex::Tindral::Network
