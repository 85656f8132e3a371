/*
 * Keeps two budgets, waiting connections and buffered bytes, each counted per host and in total
 * under one mutex. open() and close() move the connection counts, reserveBytes() and
 * releaseBytes() the byte counts. A total and its per-host count change in the same locked step,
 * so the total stays the sum over the hosts. Entries whose counts are both zero are dropped on
 * release, so hosts that left do not pile up in the map.
 */
#include "Vornex/Tindral/Network/ConnectionQuota.h"

#include <algorithm>

namespace Vornex {
namespace Tindral {
namespace Network {

ConnectionQuota::ConnectionQuota(const ConnectionLimits& limits): _limits(limits), _connections(0), _bytes(0)
{
}

ConnectionQuota::~ConnectionQuota()
{
}

ConnectionQuota::Admission ConnectionQuota::open(const std::string& host)
{
	std::lock_guard<std::mutex> lock(_mutex);
	Use& use = _byHost[host];
	// A limit of 0 turns the check per address off. A refusal here needs no clean-up, since the
	// host holds at least one connection.
	if (_limits.maxWaitingPerAddress > 0 && use.connections >= _limits.maxWaitingPerAddress)
		return ADDRESS_FULL;
	if (_connections >= _limits.maxWaitingConnections)
	{
		// The look-up above may have created an entry for a new host.
		forgetIfUnused(_byHost.find(host));
		return SERVER_FULL;
	}
	++use.connections;
	++_connections;
	return ADMITTED;
}

void ConnectionQuota::close(const std::string& host)
{
	std::lock_guard<std::mutex> lock(_mutex);
	auto it = _byHost.find(host);
	if (it == _byHost.end() || it->second.connections == 0)
		return;
	--it->second.connections;
	--_connections;
	forgetIfUnused(it);
}

std::string ConnectionQuota::busiestHost(int& connections) const
{
	std::lock_guard<std::mutex> lock(_mutex);
	std::string busiest;
	connections = 0;
	for (const auto& entry : _byHost)
	{
		if (entry.second.connections > connections)
		{
			busiest = entry.first;
			connections = entry.second.connections;
		}
	}
	return busiest;
}

int ConnectionQuota::connections() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _connections;
}

bool ConnectionQuota::reserveBytes(const std::string& host, std::size_t bytes)
{
	std::lock_guard<std::mutex> lock(_mutex);
	Use& use = _byHost[host];
	// Subtracting from the limit cannot overflow as adding to the count could, and the counts
	// never pass their limits. With a limit of 100 and 70 reserved, 30 is granted and 31 refused.
	if (bytes > _limits.bufferedBytes - _bytes || bytes > _limits.bufferedBytesPerAddress - use.bytes)
	{
		forgetIfUnused(_byHost.find(host));
		return false;
	}
	use.bytes += bytes;
	_bytes += bytes;
	return true;
}

void ConnectionQuota::releaseBytes(const std::string& host, std::size_t bytes)
{
	std::lock_guard<std::mutex> lock(_mutex);
	auto it = _byHost.find(host);
	if (it == _byHost.end())
		return;
	// Giving back more than the host holds must not wrap the unsigned counts.
	const std::size_t given = std::min(bytes, it->second.bytes);
	it->second.bytes -= given;
	_bytes -= given;
	forgetIfUnused(it);
}

std::size_t ConnectionQuota::reserved() const
{
	std::lock_guard<std::mutex> lock(_mutex);
	return _bytes;
}

void ConnectionQuota::forgetIfUnused(std::map<std::string, Use>::iterator it)
{
	if (it != _byHost.end() && it->second.connections == 0 && it->second.bytes == 0)
		_byHost.erase(it);
}

} } } // namespace Vornex::Tindral::Network
