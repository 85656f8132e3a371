#ifndef Vornex_Tindral_Network_NetworkChangeNotifierOSX_INCLUDED
#define Vornex_Tindral_Network_NetworkChangeNotifierOSX_INCLUDED

#include "Vornex/Tindral/Network/NetworkChangeNotifier.h"

#include <Poco/Condition.h>

#include <memory>

namespace Vornex {
namespace Platform {
class ReachabilityMonitor;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class NetworkChangeNotifierMac: public NetworkChangeNotifier
	/// The system's source of reports: a monitor of the internet connection
	/// (on Linux the rtnetlink layer) says when it becomes reachable or not.
{
	VXF_LOGGING_CATEGORY("core.server")

public:
	class ReachabilityInterface
		/// The bridge to the monitor; its handler runs on the monitor's thread.
	{
	public:
		ReachabilityInterface(NetworkChangeNotifierMac* notifier, const Vornex::Foundation::String& host);
		~ReachabilityInterface();

		void stop();
		void handleStatus(int status);

	private:
		std::unique_ptr<Vornex::Platform::ReachabilityMonitor> _monitor;
		NetworkChangeNotifierMac* _notifier;
	};

	explicit NetworkChangeNotifierMac(const Poco::Net::SocketAddress& address);
	NetworkChangeNotifierMac(const Poco::Net::SocketAddress& address, const NetworkChangeCalculatorParams& params);
		/// With other delays (tests).
	~NetworkChangeNotifierMac() override;

	static NetworkChangeCalculatorParams networkChangeCalculatorParamsMac();

	ConnectionType getCurrentConnectionType() const override;
	void connectionDown();
	void connectionAvailable();

private:
	void setInitialConnectionType();
	void setConnectionType(ConnectionType type);

	Poco::Net::SocketAddress _addressToCheck;
	std::unique_ptr<ReachabilityInterface> _reachability;
	ConnectionType _connectionType;
	bool _initialTypeKnown;
	mutable Poco::Mutex _mutex;
	mutable Poco::Condition _condition;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_NetworkChangeNotifierOSX_INCLUDED
