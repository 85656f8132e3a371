#ifndef Vornex_Tindral_Networking_PortMapping_UPnPPortMapper_INCLUDED
#define Vornex_Tindral_Networking_PortMapping_UPnPPortMapper_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/PortMapping/IPortMapper.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"

#include <Poco/Mutex.h>

#include <miniupnpc/igd_desc_parse.h>
#include <miniupnpc/miniupnpc.h>

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

typedef int UPnPErrorCodes;

class UPnPPortMapper: public IPortMapper
	/// Maps the server's TCP port on the Internet gateway device (miniupnpc).
	/// Before adding anything it scans the gateway's table and reuses this
	/// server's entry from an earlier run; after adding, it reads the entry
	/// back to verify it. The mapping is never removed by close().
{
	VXF_LOGGING_CATEGORY("portmapper.upnp")

public:
	explicit UPnPPortMapper(PortMappingState::Ptr state, int discoveryDelayMilliseconds = 5000);
	~UPnPPortMapper() override;

	bool init() override;
	void close() override;
	bool isAvailable() const override;
	bool isMapped() const override;
	bool mapPort(const int& localPort) override;
	bool unmapPort() override;
	Poco::Net::SocketAddress getExternalAddress() override;

	struct UPNPDev* discover(int delayMilliseconds);
	bool resolveDomain(const Vornex::Foundation::String& hostName, Vornex::Foundation::String& address);
	static int compareAddresses(Poco::UInt32 first, Poco::UInt32 second);
		/// Number of equal leading bits, 0 to 32.
	bool isMapped(const Vornex::Foundation::String& protocol, const Vornex::Foundation::String& name,
		const Vornex::Foundation::String& localAddress, int& localPort, int& remotePort);
		/// Scans the gateway's table for this server's entry.
	int addPortMapping(const Vornex::Foundation::String& protocol, const Vornex::Foundation::String& name,
		const int& localPort, const int& remotePort);
	bool deletePortMapping(const Vornex::Foundation::String& protocol, const int& remotePort);
	bool getSpecificPortMappingEntry(const Vornex::Foundation::String& protocol, const int& remotePort,
		Vornex::Foundation::String& client, int& localPort);
	static Vornex::Foundation::String errorCodeToString(const UPnPErrorCodes& code);

	static bool descriptionMatches(const Vornex::Foundation::String& description, const Vornex::Foundation::String& prefix);
		/// The description holds prefix followed by ":" (so "…at 10.0.0.12:"
		/// is not taken for "…at 10.0.0.1").

private:
	bool interrupted() const;
	void releaseGatewayData();
	void beginOperation();
	void endOperation();
	void replaceLoopbackAddress();

	std::atomic<bool> _available;
	struct UPNPUrls _urls;
	struct IGDdatas _data;
	std::atomic<int> _mappedPort;
	bool _interrupted;
	mutable Poco::Mutex _mutex;
	char _lanAddress[40];
	char _externalAddress[40];
	PortMappingState::Ptr _state;

	int _discoveryDelay;
	std::atomic<bool> _hasControlUrl;
	int _operations;
	bool _releasePending;
};

} } } } // namespace Vornex::Tindral::Networking::PortMapping

#endif // Vornex_Tindral_Networking_PortMapping_UPnPPortMapper_INCLUDED
