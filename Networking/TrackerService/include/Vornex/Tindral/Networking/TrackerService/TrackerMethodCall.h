#ifndef Vornex_Tindral_Networking_TrackerService_TrackerMethodCall_INCLUDED
#define Vornex_Tindral_Networking_TrackerService_TrackerMethodCall_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>
#include <Poco/Types.h>

#include <json/value.h>

#include <atomic>
#include <memory>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Network {
class ServiceCall;
} } }

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

typedef Poco::Int32 TrackerErrorCode;

class TrackerError
	/// The outcome of a tracker call: 0 for success, 1 (state not
	/// serialized), 100 (no tracker host), 101 (wrong content type), 102
	/// (network failure or aborted), 103 (unreadable reply), or the
	/// tracker's own code.
{
public:
	TrackerError(TrackerErrorCode code = 0, const Vornex::Foundation::String& description = Vornex::Foundation::String());

	TrackerErrorCode code;
	Vornex::Foundation::String description;
};

class TrackerMethodCall
	/// One JSON method call to the tracker: POST "/method" to port 1112
	/// (http) or 1113 (https) of the tracker hosts, in the configured
	/// order; a host that fails with a network error gives way to the next.
	///
	/// Calls in flight are registered so that interruptAllCalls() can end
	/// them; a call's state otherwise lives on the calling thread. A call
	/// belongs to the generation it was made in (the number of interrupts
	/// so far, or the job's): once an interrupt has ended that generation,
	/// the call fails with 102 and never connects.
{
	VXF_LOGGING_CATEGORY("core.trackerService.trackerMethodCall")

public:
	enum
	{
		PLAIN_PORT = 1112,
		SECURE_PORT = 1113,
		PROTOCOL_VERSION = 100
	};

	explicit TrackerMethodCall(Poco::UInt64 generation = interruptions());

	static void interruptAllCalls();
		/// Aborts every call in flight and ends the current generation:
		/// those calls end with 102, and so does any later call of it.

	static Poco::UInt64 interruptions();
		/// How many times interruptAllCalls() ran; a job compares it to see
		/// whether it was overtaken.

	static TrackerError readReply(const std::string& reply, Json::Value& result);
		/// Reads a reply body: 103 for one that is not a JSON object or whose
		/// "errorCode" or "description" has the wrong type; else the
		/// tracker's code (0 when absent) and description.

	static Vornex::Foundation::String maskedBody(const std::string& body);
		/// The body for the log, with PINs, ids and encrypted state hidden.

protected:
	TrackerError callMethod(bool secure, const Vornex::Foundation::String& name, const Json::Value& params, Json::Value& result);
		/// Sends the method; result receives the parsed reply object (null
		/// when the call failed before a reply was read).

	TrackerError sendRequest(bool secure, const Vornex::Foundation::String& body, Vornex::Foundation::String& reply);
		/// Posts body; on success reply holds the whole reply body.

private:
	TrackerError sendToHost(const std::string& host, bool secure, const Vornex::Foundation::String& body,
		Vornex::Foundation::String& reply, Poco::UInt64 generation);

	typedef std::shared_ptr<Vornex::Tindral::Network::ServiceCall> CallPtr;

	static void addCall(const CallPtr& call, Poco::UInt64 generation);
		/// Registers the call; aborts it at once when its generation has ended.
	static void removeCall(const CallPtr& call);

	const Poco::UInt64 _generation;

	static std::vector<CallPtr> _clientSessions;
	static Poco::FastMutex _cs;
	static std::atomic<Poco::UInt64> _interruptions;
};

} } } } // namespace Vornex::Tindral::Networking::TrackerService

#endif // Vornex_Tindral_Networking_TrackerService_TrackerMethodCall_INCLUDED
