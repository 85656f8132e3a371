#ifndef Vornex_Tindral_Network_ConnectionAvailabilityChecker_INCLUDED
#define Vornex_Tindral_Network_ConnectionAvailabilityChecker_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/NetworkChangeNotifier.h"

#include <functional>

namespace Vornex {
namespace Tindral {
namespace Network {

class ConnectionAvailabilityChecker;

class NotifierChecker: public NetworkChangeNotifier::NetworkChangeObserver
	/// Watches the shared notifier for its checker.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	explicit NotifierChecker(ConnectionAvailabilityChecker* owner);
	~NotifierChecker() override;

	void onNetworkChanged(NetworkChangeNotifier::ConnectionType type) override;
	void setAddressToCheck(const Poco::Net::SocketAddress& address);

private:
	friend class ConnectionAvailabilityChecker;

	ConnectionAvailabilityChecker* _owner;
	bool _observing;
	static NetworkChangeNotifier* _notifier;
};

class ConnectionAvailabilityChecker
	/// Restarts the public server whenever a connected state is announced
	/// after a network change; a lost connection is only logged.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	typedef std::function<void()> RestartHandler;

	ConnectionAvailabilityChecker();
	explicit ConnectionAvailabilityChecker(const RestartHandler& restart);
		/// With another restart than the public server's (tests).
	~ConnectionAvailabilityChecker();

	void startChecking();
	void connectionAvailable();
	void connectionUnavailable();

	static void finalCleanup();
		/// Deletes the shared notifier; after the servers have stopped.

	static void setNotifierFactory(const std::function<NetworkChangeNotifier*(const Poco::Net::SocketAddress&)>& factory);
		/// Makes the shared notifier another way (tests); empty restores the
		/// system's.

private:
	ConnectionAvailabilityChecker(const ConnectionAvailabilityChecker&) = delete;
	ConnectionAvailabilityChecker& operator=(const ConnectionAvailabilityChecker&) = delete;

	NotifierChecker* _checker;
	RestartHandler _restart;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ConnectionAvailabilityChecker_INCLUDED
