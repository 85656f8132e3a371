#ifndef Vornex_Tindral_Network_NetworkChangeNotifier_INCLUDED
#define Vornex_Tindral_Network_NetworkChangeNotifier_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/SharedPtr.h>
#include <Poco/Timespan.h>

#include <vector>

namespace Vornex {
namespace Tindral {
namespace Network {

class NetworkChangeNotifier
	/// The process-wide notifier of address, connection-type and network
	/// changes. Its calculator waits until reports have been quiet for a
	/// short delay on the default run loop, then announces one network change.
{
public:
	enum ConnectionType
	{
		CONNECTION_UNKNOWN = 0,
		CONNECTION_ETHERNET = 1,
		CONNECTION_WIFI = 2,
		CONNECTION_2G = 3,
		CONNECTION_3G = 4,
		CONNECTION_4G = 5,
		CONNECTION_NONE = 6
	};

	class IPAddressObserver
	{
	public:
		virtual void onIPAddressChanged() = 0;
		virtual ~IPAddressObserver()
		{
		}
	};

	class ConnectionTypeObserver
	{
	public:
		virtual void onConnectionTypeChanged(ConnectionType type) = 0;
		virtual ~ConnectionTypeObserver()
		{
		}
	};

	class NetworkChangeObserver
	{
	public:
		virtual void onNetworkChanged(ConnectionType type) = 0;
		virtual ~NetworkChangeObserver()
		{
		}
	};

	struct NetworkChangeCalculatorParams
	{
		Poco::Timespan addressDelayWhileOffline;
		Poco::Timespan addressDelayWhileOnline;
		Poco::Timespan typeDelayWhileOffline;
		Poco::Timespan typeDelayWhileOnline;
	};

	class NetworkChangeCalculator: public ConnectionTypeObserver, public IPAddressObserver
		/// Debounces address and type reports into network-change announcements.
	{
		VXF_LOGGING_CATEGORY("core.server")

	public:
		explicit NetworkChangeCalculator(const NetworkChangeCalculatorParams& params);
		~NetworkChangeCalculator() override;

		void onIPAddressChanged() override;
		void onConnectionTypeChanged(ConnectionType type) override;
		void notify();

	private:
		void schedule(const Poco::Timespan& delay);

		Poco::Timespan _addressDelayWhileOffline;
		Poco::Timespan _addressDelayWhileOnline;
		Poco::Timespan _typeDelayWhileOffline;
		Poco::Timespan _typeDelayWhileOnline;
		bool _typeChanged;
		ConnectionType _announcedType;
		ConnectionType _pendingType;
		unsigned long _performId;
		bool _scheduled;
		Poco::Mutex _mutex;
		Poco::Mutex _scheduleMutex;
	};

	virtual ~NetworkChangeNotifier();

	virtual ConnectionType getCurrentConnectionType() const = 0;

	static NetworkChangeNotifier* create(const Poco::Net::SocketAddress& address);
		/// The system's notifier (rtnetlink); the caller owns it.
	static ConnectionType getConnectionType();
	static bool isOffline();
	static Vornex::Foundation::String connectionTypeToString(ConnectionType type);

	static void addIPAddressObserver(IPAddressObserver* observer);
	static void addConnectionTypeObserver(ConnectionTypeObserver* observer);
	static void addNetworkChangeObserver(NetworkChangeObserver* observer);
	static void removeIPAddressObserver(IPAddressObserver* observer);
	static void removeConnectionTypeObserver(ConnectionTypeObserver* observer);
	static void removeNetworkChangeObserver(NetworkChangeObserver* observer);

	static void notifyObserversOfIPAddressChange();
	static void notifyObserversOfConnectionTypeChange();
	static void notifyObserversOfNetworkChange(ConnectionType type);

protected:
	explicit NetworkChangeNotifier(const NetworkChangeCalculatorParams& params);

private:
	NetworkChangeNotifier(const NetworkChangeNotifier&) = delete;
	NetworkChangeNotifier& operator=(const NetworkChangeNotifier&) = delete;

	std::vector<IPAddressObserver*> _addressObservers;
	std::vector<ConnectionTypeObserver*> _typeObservers;
	std::vector<NetworkChangeObserver*> _networkObservers;
	Poco::Mutex _addressMutex;
	Poco::Mutex _typeMutex;
	Poco::Mutex _networkMutex;
	Poco::SharedPtr<NetworkChangeCalculator> _calculator;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_NetworkChangeNotifier_INCLUDED
