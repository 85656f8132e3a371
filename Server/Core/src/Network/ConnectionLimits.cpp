/*
 * Sets the default connection limits and derives the buffer budgets from the body size.
 */
#include "Vornex/Tindral/Network/ConnectionLimits.h"

namespace Vornex {
namespace Tindral {
namespace Network {

ConnectionLimits::ConnectionLimits():
	firstByteTimeout(5, 0),
	headTimeout(10, 0),
	bodyTimeout(60, 0),
	maxConnectionsPerAddress(16),
	maxWaitingConnections(1024),
	maxWaitingPerAddress(256),
	maxHeadSize(32 * 1024),
	maxBodySize(0),
	bufferedBytes(0),
	bufferedBytesPerAddress(0),
	bufferedBytesFree(64 * 1024)
{
	setMaxBodySize(16 * 1024 * 1024);
}

// Keeps the three values in step: 16 MiB gives 64 MiB in total and 17 MiB per address.
void ConnectionLimits::setMaxBodySize(std::size_t size)
{
	maxBodySize = size;
	bufferedBytes = 4 * size;
	bufferedBytesPerAddress = size + 1024 * 1024;
}

} } } // namespace Vornex::Tindral::Network
