#include "Vornex/Tindral/Network/RateLimit.h"

namespace Vornex {
namespace Tindral {
namespace Network {

RateLimit::RateLimit(int maxPerWindow, std::chrono::seconds window):
	_maxPerWindow(maxPerWindow),
	_window(window),
	_windowStart(Clock::now()),
	_admitted(0),
	_turnedAway(0)
{
}

bool RateLimit::admit(int& turnedAway)
{
	std::lock_guard<std::mutex> lock(_mutex);
	turnedAway = 0;
	const Clock::time_point now = Clock::now();
	if (now - _windowStart >= _window)
	{
		turnedAway = _turnedAway;
		_turnedAway = 0;
		_admitted = 0;
		_windowStart = now;
	}
	if (_admitted < _maxPerWindow)
	{
		++_admitted;
		return true;
	}
	++_turnedAway;
	return false;
}

} } } // namespace Vornex::Tindral::Network
