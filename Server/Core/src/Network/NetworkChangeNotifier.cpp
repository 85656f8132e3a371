/*
 * Passes network events to registered observers and merges bursts of them into one delayed
 * announcement. Address and type events reach the calculator, which is itself an observer of both;
 * each event restarts a single timer on the default run loop. When the timer fires, notify()
 * compares the pending type with the announced one and tells the network observers. The static
 * methods work through one global notifier pointer and do nothing, or answer "unknown", while it
 * is null. Each of the three observer lists has its own mutex.
 */
#include "Vornex/Tindral/Network/NetworkChangeNotifier.h"

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Network/NetworkChangeNotifierOSX.h"

#include <algorithm>
#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::Callback;
using Vornex::Foundation::NullType;
using Vornex::Foundation::RunLoop;
using Vornex::Foundation::String;

namespace {

// Set by the constructor and cleared by the destructor; it does not own the notifier.
std::atomic<NetworkChangeNotifier*> g_networkChangeNotifier(nullptr);

template <class T>
void removeAll(std::vector<T*>& list, T* observer)
{
	// Removes repeated registrations as well; an observer that is not in the list changes nothing.
	list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

unsigned int toMilliseconds(const Poco::Timespan& delay)
{
	const Poco::Timespan::TimeDiff milliseconds = delay.totalMilliseconds();
	// A negative delay would turn into a huge unsigned number, so it becomes 0.
	return milliseconds > 0 ? static_cast<unsigned int>(milliseconds) : 0;
}

} // namespace

NetworkChangeNotifier::NetworkChangeCalculator::NetworkChangeCalculator(const NetworkChangeCalculatorParams& params):
	_addressDelayWhileOffline(params.addressDelayWhileOffline),
	_addressDelayWhileOnline(params.addressDelayWhileOnline),
	_typeDelayWhileOffline(params.typeDelayWhileOffline),
	_typeDelayWhileOnline(params.typeDelayWhileOnline),
	_typeChanged(false),
	_announcedType(CONNECTION_NONE),
	_pendingType(CONNECTION_NONE),
	_performId(0),
	_scheduled(false)
{
}

NetworkChangeNotifier::NetworkChangeCalculator::~NetworkChangeCalculator()
{
	{
		// This lock ends with the inner block, before the observers are removed. A notifying
		// thread holds a list mutex and then takes _scheduleMutex; holding them here in the
		// opposite order could deadlock.
		Poco::Mutex::ScopedLock lock(_scheduleMutex);
		if (_scheduled)
		{
			try
			{
				RunLoop::defaultRunLoop()->cancelPerform(_performId);
			}
			catch (Poco::Exception&)
			{
			}
		}
	}
	// Removal takes the list mutex, so it waits for a notification running on another thread. It
	// also needs the global pointer to be set still.
	NetworkChangeNotifier::removeConnectionTypeObserver(this);
	NetworkChangeNotifier::removeIPAddressObserver(this);
}

// Replaces the queued call with a new one, so the delay counts from the latest event. With 500 ms
// delays, events at 0 and 300 ms lead to one notify() at about 800 ms.
void NetworkChangeNotifier::NetworkChangeCalculator::schedule(const Poco::Timespan& delay)
{
	Poco::Mutex::ScopedLock lock(_scheduleMutex);
	RunLoop* loop = RunLoop::defaultRunLoop();
	// Entry ids start at 0: whether one is queued is kept apart.
	if (_scheduled)
		loop->cancelPerform(_performId);
	loop->performAfterDelay<void>(Callback<void, NullType>(this, &NetworkChangeCalculator::notify), toMilliseconds(delay),
		&_performId);
	// Stays true from the first call on; _performId holds no usable id before that.
	_scheduled = true;
}

void NetworkChangeNotifier::NetworkChangeCalculator::onIPAddressChanged()
{
	Poco::Timespan delay;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		// The delay depends on the type last announced, not on the pending one, so the offline
		// delays apply until a connection has been announced.
		delay = _announcedType == CONNECTION_NONE ? _addressDelayWhileOffline : _addressDelayWhileOnline;
	}
	schedule(delay);
}

void NetworkChangeNotifier::NetworkChangeCalculator::onConnectionTypeChanged(ConnectionType type)
{
	VXF_LOG_DEBUG("onConnectionTypeChanged is: %s", connectionTypeToString(type).c_str());
	Poco::Timespan delay;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		if (_pendingType != type)
		{
			_pendingType = type;
			// Remembers that the type moved even if it returns to its old value before the timer
			// fires: going from NONE to UNKNOWN and back to NONE is still announced, as NONE.
			_typeChanged = true;
		}
		delay = _announcedType == CONNECTION_NONE ? _typeDelayWhileOffline : _typeDelayWhileOnline;
	}
	schedule(delay);
}

void NetworkChangeNotifier::NetworkChangeCalculator::notify()
{
	ConnectionType type = CONNECTION_NONE;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		// An address event alone leaves both types equal and the flag unset, so nothing is
		// announced. A first type event of NONE ends here too, because both types start as NONE.
		if (_announcedType == _pendingType && !_typeChanged)
			return;
		_typeChanged = false;
		_announcedType = _pendingType;
		type = _pendingType;
	}
	// Called after _mutex is released, so an observer is free to cause events that lock the
	// calculator again.
	NetworkChangeNotifier::notifyObserversOfNetworkChange(type);
}

NetworkChangeNotifier::NetworkChangeNotifier(const NetworkChangeCalculatorParams& params):
	_calculator(new NetworkChangeCalculator(params))
{
	// Must come before the two registrations, which find the notifier through this pointer and
	// would otherwise do nothing.
	g_networkChangeNotifier = this;
	addConnectionTypeObserver(_calculator.get());
	addIPAddressObserver(_calculator.get());
}

NetworkChangeNotifier::~NetworkChangeNotifier()
{
	// The calculator goes first: its destructor unregisters through the global pointer, which
	// therefore has to be valid until then.
	_calculator = nullptr;
	g_networkChangeNotifier = nullptr;
}

// The notifier is allocated here and not kept by an owner, so the caller has to delete it.
NetworkChangeNotifier* NetworkChangeNotifier::create(const Poco::Net::SocketAddress& address)
{
	return new NetworkChangeNotifierMac(address);
}

NetworkChangeNotifier::ConnectionType NetworkChangeNotifier::getConnectionType()
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	return notifier ? notifier->getCurrentConnectionType() : CONNECTION_UNKNOWN;
}

// Without a notifier the type is CONNECTION_UNKNOWN, so this returns false.
bool NetworkChangeNotifier::isOffline()
{
	return getConnectionType() == CONNECTION_NONE;
}

String NetworkChangeNotifier::connectionTypeToString(ConnectionType type)
{
	switch (type)
	{
	case CONNECTION_UNKNOWN: return "CONNECTION_UNKNOWN";
	case CONNECTION_ETHERNET: return "CONNECTION_ETHERNET";
	case CONNECTION_WIFI: return "CONNECTION_WIFI";
	case CONNECTION_2G: return "CONNECTION_2G";
	case CONNECTION_3G: return "CONNECTION_3G";
	case CONNECTION_4G: return "CONNECTION_4G";
	case CONNECTION_NONE: return "CONNECTION_NONE";
	default: return "CONNECTION_INVALID";
	}
}

// A registration made before a notifier exists is dropped without a sign. The list holds plain
// pointers, so an observer must be removed before it is destroyed.
void NetworkChangeNotifier::addIPAddressObserver(IPAddressObserver* observer)
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	Poco::Mutex::ScopedLock lock(notifier->_addressMutex);
	notifier->_addressObservers.push_back(observer);
}

void NetworkChangeNotifier::addConnectionTypeObserver(ConnectionTypeObserver* observer)
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	Poco::Mutex::ScopedLock lock(notifier->_typeMutex);
	notifier->_typeObservers.push_back(observer);
}

void NetworkChangeNotifier::addNetworkChangeObserver(NetworkChangeObserver* observer)
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	Poco::Mutex::ScopedLock lock(notifier->_networkMutex);
	notifier->_networkObservers.push_back(observer);
}

void NetworkChangeNotifier::removeIPAddressObserver(IPAddressObserver* observer)
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	Poco::Mutex::ScopedLock lock(notifier->_addressMutex);
	removeAll(notifier->_addressObservers, observer);
}

void NetworkChangeNotifier::removeConnectionTypeObserver(ConnectionTypeObserver* observer)
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	Poco::Mutex::ScopedLock lock(notifier->_typeMutex);
	removeAll(notifier->_typeObservers, observer);
}

void NetworkChangeNotifier::removeNetworkChangeObserver(NetworkChangeObserver* observer)
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	Poco::Mutex::ScopedLock lock(notifier->_networkMutex);
	removeAll(notifier->_networkObservers, observer);
}

void NetworkChangeNotifier::notifyObserversOfIPAddressChange()
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	// The mutex is held during the callbacks. Because it is recursive, an observer could change
	// this list from its own callback without blocking, but that would invalidate the loop's
	// iterators and must not be done.
	Poco::Mutex::ScopedLock lock(notifier->_addressMutex);
	for (IPAddressObserver* observer: notifier->_addressObservers)
		observer->onIPAddressChanged();
}

void NetworkChangeNotifier::notifyObserversOfConnectionTypeChange()
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	Poco::Mutex::ScopedLock lock(notifier->_typeMutex);
	// The type is read anew for each observer, so one called later may receive a newer type.
	for (ConnectionTypeObserver* observer: notifier->_typeObservers)
		observer->onConnectionTypeChanged(notifier->getCurrentConnectionType());
}

void NetworkChangeNotifier::notifyObserversOfNetworkChange(ConnectionType type)
{
	NetworkChangeNotifier* notifier = g_networkChangeNotifier;
	if (!notifier)
		return;
	Poco::Mutex::ScopedLock lock(notifier->_networkMutex);
	for (NetworkChangeObserver* observer: notifier->_networkObservers)
		observer->onNetworkChanged(type);
}

} } } // namespace Vornex::Tindral::Network
