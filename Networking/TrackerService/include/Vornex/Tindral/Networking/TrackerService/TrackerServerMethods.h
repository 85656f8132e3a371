#ifndef Vornex_Tindral_Networking_TrackerService_TrackerServerMethods_INCLUDED
#define Vornex_Tindral_Networking_TrackerService_TrackerServerMethods_INCLUDED

#include "Vornex/Tindral/Networking/TrackerService/SerializableObjects.h"
#include "Vornex/Tindral/Networking/TrackerService/TrackerMethodCall.h"

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

class GenerateServerPin: public TrackerMethodCall
	/// "generateServerPin" over https: a new PIN from the tracker.
{
	VXF_LOGGING_CATEGORY("core.trackerService")

public:
	explicit GenerateServerPin(Poco::UInt64 generation = interruptions()): TrackerMethodCall(generation) {}
		/// A call of that generation (see TrackerMethodCall).

	TrackerError operator()(Vornex::Foundation::String& pin);
		/// 103 with pin empty when the reply carries no usable PIN.
};

class ResubmitServerState: public TrackerMethodCall
	/// "resubmitServerState" over https: the whole state in the clear.
{
	VXF_LOGGING_CATEGORY("core.trackerService")

public:
	explicit ResubmitServerState(Poco::UInt64 generation = interruptions()): TrackerMethodCall(generation) {}
		/// A call of that generation (see TrackerMethodCall).

	TrackerError operator()(const ServerState::Ptr& state);
};

class UpdateServerState: public TrackerMethodCall
	/// "updateServerState" over plain http: the public id and the state
	/// encrypted with the remote id.
{
	VXF_LOGGING_CATEGORY("core.trackerService")

public:
	explicit UpdateServerState(Poco::UInt64 generation = interruptions()): TrackerMethodCall(generation) {}
		/// A call of that generation (see TrackerMethodCall).

	TrackerError operator()(const ServerState::Ptr& state);
};

} } } } // namespace Vornex::Tindral::Networking::TrackerService

#endif // Vornex_Tindral_Networking_TrackerService_TrackerServerMethods_INCLUDED
