#ifndef Vornex_Tindral_Networking_TrackerService_TrackerServices_INCLUDED
#define Vornex_Tindral_Networking_TrackerService_TrackerServices_INCLUDED

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerMethodCall.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

class TrackerServices
	/// Keeps the tracker's record of this server current: a registration
	/// makes sure of a PIN and sends the state (an encrypted update, or the
	/// full state when that fails or the PIN is new); an unregistration
	/// sends the state without addresses.
	///
	/// The work runs as jobs on the tracker's own pool, one at a time in
	/// the order queued; the version gate is asked there, so that no caller
	/// waits for the configuration host. A job holds copies of its data only, so it may
	/// outlive this object; a job overtaken by a newer one (its calls were
	/// aborted) ends without sending more.
{
	VXF_LOGGING_CATEGORY("core.trackerService")

public:
	typedef Vornex::Foundation::List<Poco::Net::SocketAddress> AddressList;

	TrackerServices();
	~TrackerServices();
		/// Queues a last unregistration; does not wait for it.

	bool registerServer(AddressList addresses);
		/// Aborts the calls in flight and queues a registration; false when
		/// the tracker service is off (see isConfigured()). Never waits on
		/// the network: the job itself refreshes the configuration and ends
		/// when the service is remotely disabled.
	bool unregisterServer();
		/// The same for an unregistration.

	static bool isConfigured();
		/// Whether a tracker configuration URL is set: a placeholder host
		/// (".invalid") or none turns the tracker service off, quietly.

	static bool finish(long milliseconds);
		/// At shut-down: gives the jobs queued so far (the last
		/// unregistration) up to that long, then aborts what still runs and
		/// drops what waits; nothing they started connects afterwards. True
		/// when they had ended.

	static bool registerServerInternal(AddressList addresses, Poco::UInt64 generation);
		/// The registration job: true when the tracker took the state.
	static bool unregisterServerInternal(Poco::UInt64 generation);
	static bool generateServerPin(Vornex::Foundation::String& pin,
		Poco::UInt64 generation = TrackerMethodCall::interruptions());

	static Vornex::Foundation::AsyncExecutor& getExecutor();
		/// One worker thread named "XMPP thread pool", made on first use.

private:
	static bool allowed();
		/// The version gate after a refresh of the configuration.

	TrackerServices(const TrackerServices&) = delete;
	TrackerServices& operator=(const TrackerServices&) = delete;
};

} } } } // namespace Vornex::Tindral::Networking::TrackerService

#endif // Vornex_Tindral_Networking_TrackerService_TrackerServices_INCLUDED
