#ifndef Vornex_Tindral_Network_ServerState_INCLUDED
#define Vornex_Tindral_Network_ServerState_INCLUDED

#include "Vornex/Foundation/EnumString.h"

namespace Vornex {
namespace Tindral {
namespace Network {

enum ServerState
	/// The life of one HTTP server. Exchanged by name ("eServerRunning" ...)
	/// through Vornex::Foundation::EnumString<ServerState>.
{
	eServerUndefined = 0,  /// not yet started
	eServerStarting = 1,   /// starting or restarting
	eServerRunning = 2,    /// listening
	eServerStopping = 3,   /// stopping
	eServerStopped = 4,    /// stopped
	eServerDestroyed = 5   /// the server object is being destroyed
};

} } } // namespace Vornex::Tindral::Network

namespace Vornex {
namespace Foundation {

template <>
void EnumString<Vornex::Tindral::Network::ServerState>::registerEnumerators();
	/// Registers the six names in the order of their values.

} } // namespace Vornex::Foundation

#endif // Vornex_Tindral_Network_ServerState_INCLUDED
