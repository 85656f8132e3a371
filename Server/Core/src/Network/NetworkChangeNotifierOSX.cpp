/*
 * Turns reachability reports into connection types for the shared notifier. Construction first
 * reads the current state and then starts a monitor, whose callback goes through handleStatus() to
 * setConnectionType(). That stores the type and informs the address observers, then the type
 * observers. Only two types are produced: NONE when offline and UNKNOWN when connected.
 */
#include "Vornex/Tindral/Network/NetworkChangeNotifierOSX.h"

#include "Vornex/Platform/ReachabilityMonitor.h"

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Platform::ReachabilityMonitor;

// The notifier pointer is not owned. The callback captures this object, so the monitor has to be
// stopped before the object goes away.
NetworkChangeNotifierMac::ReachabilityInterface::ReachabilityInterface(NetworkChangeNotifierMac* notifier,
	const Vornex::Foundation::String&):
	_monitor(new ReachabilityMonitor),
	_notifier(notifier)
{
	// The internet connection as a whole: the host is not watched on its own.
	_monitor->start([this](int status) { handleStatus(status); });
}

NetworkChangeNotifierMac::ReachabilityInterface::~ReachabilityInterface()
{
	stop();
}

void NetworkChangeNotifierMac::ReachabilityInterface::stop()
{
	_monitor->stop();
}

void NetworkChangeNotifierMac::ReachabilityInterface::handleStatus(int status)
{
	// Any status other than these three is ignored and the stored type stays as it is.
	if (status == ReachabilityMonitor::STATUS_NOT_REACHABLE)
		_notifier->connectionDown();
	else if (status == ReachabilityMonitor::STATUS_CELLULAR || status == ReachabilityMonitor::STATUS_REACHABLE)
		_notifier->connectionAvailable();
}

NetworkChangeNotifier::NetworkChangeCalculatorParams NetworkChangeNotifierMac::networkChangeCalculatorParamsMac()
{
	NetworkChangeCalculatorParams params;
	// Timespan takes seconds and microseconds, so 500000 is 500 ms. Coming online from an
	// announced NONE, the address event queues 500 ms and the type event then replaces it with 1
	// s.
	params.addressDelayWhileOffline = Poco::Timespan(0, 500000);
	params.addressDelayWhileOnline = Poco::Timespan(0, 500000);
	params.typeDelayWhileOffline = Poco::Timespan(1, 0);
	params.typeDelayWhileOnline = Poco::Timespan(0, 500000);
	return params;
}

NetworkChangeNotifierMac::NetworkChangeNotifierMac(const Poco::Net::SocketAddress& address):
	NetworkChangeNotifierMac(address, networkChangeCalculatorParamsMac())
{
}

NetworkChangeNotifierMac::NetworkChangeNotifierMac(const Poco::Net::SocketAddress& address,
	const NetworkChangeCalculatorParams& params):
	NetworkChangeNotifier(params),
	_addressToCheck(address),
	_connectionType(CONNECTION_UNKNOWN),
	_initialTypeKnown(false)
{
	// The type has to be known before the monitor starts, or a report that arrived early could be
	// overwritten by this first reading.
	setInitialConnectionType();
	_reachability.reset(new ReachabilityInterface(this, address.host().toString()));
}

NetworkChangeNotifierMac::~NetworkChangeNotifierMac()
{
	// Ends the reports while the base part and its calculator still exist. reset() runs the
	// destructor, which stops the monitor a second time, so its stop() has to accept repeated
	// calls.
	if (_reachability)
		_reachability->stop();
	_reachability.reset();
}

void NetworkChangeNotifierMac::setInitialConnectionType()
{
	VXF_LOG_INFO("reading initial connection type");
	ConnectionType type = CONNECTION_NONE;
	if (ReachabilityMonitor::isReachableNow())
	{
		VXF_LOG_INFO("initial connection type: UNKNOWN (we are connected)");
		type = CONNECTION_UNKNOWN;
	}
	else
	{
		VXF_LOG_INFO("initial connection type: NONE (we are NOT connected)");
	}
	// The reachability test runs before the lock is taken, so readers are not held up by it on the
	// mutex.
	Poco::Mutex::ScopedLock lock(_mutex);
	_connectionType = type;
	_initialTypeKnown = true;
	_condition.broadcast();
}

NetworkChangeNotifier::ConnectionType NetworkChangeNotifierMac::getCurrentConnectionType() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	// The wait releases _mutex, and the loop checks again after each wake-up, since a condition
	// may wake without a signal.
	while (!_initialTypeKnown)
		_condition.wait(_mutex);
	return _connectionType;
}

void NetworkChangeNotifierMac::setConnectionType(ConnectionType type)
{
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		_connectionType = type;
	}
	// The type is stored first because the type observers are given the value of
	// getCurrentConnectionType(). The lock is released by now, so the callbacks run without it.
	notifyObserversOfIPAddressChange();
	notifyObserversOfConnectionTypeChange();
}

void NetworkChangeNotifierMac::connectionDown()
{
	setConnectionType(CONNECTION_NONE);
}

void NetworkChangeNotifierMac::connectionAvailable()
{
	setConnectionType(CONNECTION_UNKNOWN);
}

} } } // namespace Vornex::Tindral::Network
