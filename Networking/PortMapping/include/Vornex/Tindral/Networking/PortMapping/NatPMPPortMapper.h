#ifndef Vornex_Tindral_Networking_PortMapping_NatPMPPortMapper_INCLUDED
#define Vornex_Tindral_Networking_PortMapping_NatPMPPortMapper_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/PortMapping/IPortMapper.h"
#include "Vornex/Tindral/Networking/PortMapping/PortMappingState.h"

#include <Poco/Mutex.h>
#include <Poco/Net/IPAddress.h>

#include <natpmp.h>

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

class NatPMPPortMapper: public IPortMapper
	/// Maps the server's TCP port through NAT-PMP on the default gateway
	/// (libnatpmp). Waits poll the handle's socket until the library's next
	/// resend is due; close() wakes a waiting operation, which then closes
	/// the handle itself, so a descriptor is never used after its close.
{
	VXF_LOGGING_CATEGORY("portmapper.natpmp")

public:
	struct Timing
		/// Reply time limits; tests shorten them.
	{
		Timing(): initMilliseconds(5000), mapMilliseconds(30000), pauseMilliseconds(100)
		{
		}

		long initMilliseconds;
		long mapMilliseconds;
		long pauseMilliseconds;
	};

	explicit NatPMPPortMapper(PortMappingState::Ptr state);
	NatPMPPortMapper(PortMappingState::Ptr state, const Timing& timing);
	~NatPMPPortMapper() override;

	static Vornex::Foundation::String errorCodeToString(const int& code);

	bool init() override;
	void close() override;
	bool isAvailable() const override;
	bool isMapped() const override;
	bool mapPort(const int& localPort) override;
	bool unmapPort() override;
	Poco::Net::SocketAddress getExternalAddress() override;

private:
	enum WaitResult
	{
		WAIT_REPLY,
		WAIT_TIMEOUT,
		WAIT_ERROR
	};

	WaitResult waitForReply(long limitMilliseconds, natpmpresp_t& response, int& code);
		/// One reply, a time-out or a negative library code (-5 after close()).
	bool request(const char* operation, int privatePort, int publicPort, unsigned lifetime, int resends,
		natpmpresp_t& response);
	void beginOperation();
	void endOperation();
	void closeHandle();
	void wake();
	void sleepUnlessClosed(long milliseconds);

	std::atomic<bool> _available;
	int _privatePort;
	std::atomic<int> _publicPort;
	Poco::Net::IPAddress _externalAddress;
	natpmp_t _natpmp;
	PortMappingState::Ptr _state;
	mutable Poco::Mutex _mutex;

	Timing _timing;
	bool _handleOpen;
	bool _busy;
	bool _closePending;
	int _wakeFd;
};

} } } } // namespace Vornex::Tindral::Networking::PortMapping

#endif // Vornex_Tindral_Networking_PortMapping_NatPMPPortMapper_INCLUDED
