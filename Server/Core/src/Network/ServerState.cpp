/*
 * Registers the text for each ServerState value listed here, spelled like its enumerator;
 * ServerStateItem writes and reads its "State" field by these names, so a changed spelling no
 * longer matches JSON written before.
 */
#include "Vornex/Tindral/Network/ServerState.h"

namespace Vornex {
namespace Foundation {

using Vornex::Tindral::Network::ServerState;

template <>
void EnumString<ServerState>::registerEnumerators()
{
	registerEnumerator(Vornex::Tindral::Network::eServerUndefined, "eServerUndefined");
	registerEnumerator(Vornex::Tindral::Network::eServerStarting, "eServerStarting");
	registerEnumerator(Vornex::Tindral::Network::eServerRunning, "eServerRunning");
	registerEnumerator(Vornex::Tindral::Network::eServerStopping, "eServerStopping");
	registerEnumerator(Vornex::Tindral::Network::eServerStopped, "eServerStopped");
	registerEnumerator(Vornex::Tindral::Network::eServerDestroyed, "eServerDestroyed");
}

} } // namespace Vornex::Foundation
