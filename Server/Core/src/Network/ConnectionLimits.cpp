#include "Vornex/Tindral/Network/ConnectionLimits.h"

namespace Vornex {
namespace Tindral {
namespace Network {

ConnectionLimits::ConnectionLimits():
	firstByteTimeout(5, 0),
	headTimeout(10, 0),
	bodyTimeout(60, 0),
	maxConnectionsPerAddress(64),
	maxWaitingConnections(1024),
	maxWaitingPerAddress(256)
{
}

} } } // namespace Vornex::Tindral::Network
