/*
 * Limits open streams in total and per address: a Slot takes a place when built and returns it
 * when destroyed, so its holder tests it and keeps it while the stream lasts.
 */
#include "Vornex/Tindral/Network/StreamLimiter.h"

namespace Vornex {
namespace Tindral {
namespace Network {

StreamLimiter::StreamLimiter(int maxTotal, int maxPerAddress):
	_maxTotal(maxTotal),
	_maxPerAddress(maxPerAddress),
	_total(0)
{
}

bool StreamLimiter::acquire(const std::string& address)
{
	std::lock_guard<std::mutex> lock(_mutex);
	// A limit of 0 or less means none.
	if (_maxTotal > 0 && _total >= _maxTotal)
		return false;
	int& count = _perAddress[address];
	if (_maxPerAddress > 0 && count >= _maxPerAddress)
		return false;
	++count;
	++_total;
	return true;
}

void StreamLimiter::release(const std::string& address)
{
	std::lock_guard<std::mutex> lock(_mutex);
	auto it = _perAddress.find(address);
	if (it == _perAddress.end())
		return;
	--_total;
	// Dropping addresses at zero keeps the map to those with open streams.
	if (--it->second <= 0)
		_perAddress.erase(it);
}

// Without a limiter the Slot counts as held.
StreamLimiter::Slot::Slot(const std::shared_ptr<StreamLimiter>& limiter, const std::string& address):
	_limiter(limiter),
	_address(address),
	_held(!limiter || limiter->acquire(address))
{
}

StreamLimiter::Slot::~Slot()
{
	if (_held && _limiter)
		_limiter->release(_address);
}

StreamLimiter::Slot::operator bool() const
{
	return _held;
}

} } } // namespace Vornex::Tindral::Network
