/*
 * Runs a restart handler when a network change reports a usable connection. startChecking()
 * registers a NotifierChecker with a process-wide notifier, which calls it back on changes, and it
 * passes them on to its owning ConnectionAvailabilityChecker. The notifier is created on first use
 * and shared by the checkers until finalCleanup() deletes it.
 */
#include "Vornex/Tindral/Network/ConnectionAvailabilityChecker.h"

#include "Vornex/Tindral/Network/Server.h"

#include <Poco/Exception.h>

#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

std::mutex notifierMutex;
std::function<NetworkChangeNotifier*(const Poco::Net::SocketAddress&)> notifierFactory;

} // namespace

NetworkChangeNotifier* NotifierChecker::_notifier = nullptr;

NotifierChecker::NotifierChecker(ConnectionAvailabilityChecker* owner): _owner(owner), _observing(false)
{
}

NotifierChecker::~NotifierChecker()
{
	std::lock_guard<std::mutex> lock(notifierMutex);
	// Waits for a walk of the observers in progress to end.
	if (_notifier)
		NetworkChangeNotifier::removeNetworkChangeObserver(this);
}

void NotifierChecker::setAddressToCheck(const Poco::Net::SocketAddress& address)
{
	std::lock_guard<std::mutex> lock(notifierMutex);
	// Only the first call creates the notifier; a later call reuses it, and its address has no
	// effect.
	if (!_notifier)
		_notifier = notifierFactory ? notifierFactory(address) : NetworkChangeNotifier::create(address);
	NetworkChangeNotifier::addNetworkChangeObserver(this);
	_observing = true;
}

void NotifierChecker::onNetworkChanged(NetworkChangeNotifier::ConnectionType type)
{
	VXF_LOG_DEBUG("network changed; connection type is: %s", NetworkChangeNotifier::connectionTypeToString(type).c_str());
	// No earlier state is compared: a change from one connection type to another also restarts the
	// server, even without an outage in between.
	if (type == NetworkChangeNotifier::CONNECTION_NONE)
		_owner->connectionUnavailable();
	else
		_owner->connectionAvailable();
}

ConnectionAvailabilityChecker::ConnectionAvailabilityChecker():
	ConnectionAvailabilityChecker([] { Server::instance().restartServer(); })
{
}

ConnectionAvailabilityChecker::ConnectionAvailabilityChecker(const RestartHandler& restart):
	_checker(new NotifierChecker(this)),
	_restart(restart)
{
}

ConnectionAvailabilityChecker::~ConnectionAvailabilityChecker()
{
	delete _checker;
}

void ConnectionAvailabilityChecker::startChecking()
{
	_checker->setAddressToCheck(Poco::Net::SocketAddress("8.8.8.8", 0));
}

void ConnectionAvailabilityChecker::connectionAvailable()
{
	VXF_LOG_DEBUG("internet connection is available again, restarting the server");
	// A Poco exception from the restart is logged here and does not reach the notifier's callback.
	try
	{
		_restart();
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Restart of the server failed: %s", e.displayText().c_str());
	}
}

void ConnectionAvailabilityChecker::connectionUnavailable()
{
	VXF_LOG_DEBUG("internet connection is down");
}

void ConnectionAvailabilityChecker::finalCleanup()
{
	NetworkChangeNotifier* notifier = nullptr;
	{
		// The pointer is cleared under the lock, so a checker destroyed later skips its removal.
		// The delete runs after the lock is released and does not hold up its other users.
		std::lock_guard<std::mutex> lock(notifierMutex);
		notifier = NotifierChecker::_notifier;
		NotifierChecker::_notifier = nullptr;
	}
	delete notifier;
}

void ConnectionAvailabilityChecker::setNotifierFactory(
	const std::function<NetworkChangeNotifier*(const Poco::Net::SocketAddress&)>& factory)
{
	// Takes effect when a notifier is next created; an existing one stays.
	std::lock_guard<std::mutex> lock(notifierMutex);
	notifierFactory = factory;
}

} } } // namespace Vornex::Tindral::Network
