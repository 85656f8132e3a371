/*
 * Admits a fixed number of calls per time window and counts the refused ones. A full window
 * refuses without locking; other calls take the mutex and may start a new window.
 */
#include "Vornex/Tindral/Network/RateLimit.h"

namespace Vornex {
namespace Tindral {
namespace Network {

RateLimit::RateLimit(int maxPerWindow, std::chrono::seconds window):
	_maxPerWindow(maxPerWindow),
	_window(window),
	_windowStart(Clock::now().time_since_epoch().count()),
	_full(false),
	_admitted(0),
	_turnedAway(0)
{
}

bool RateLimit::admit(int& turnedAway)
{
	turnedAway = 0;
	const Clock::time_point now = Clock::now();
	// Loads the start on each use, so the test under the lock sees a window another thread has
	// just begun.
	const auto windowStart = [this]() { return Clock::time_point(Clock::duration(_windowStart.load())); };
	if (_full.load() && now - windowStart() < _window)
	{
		// A refusal counted late (behind a window's end) goes to the next one.
		++_turnedAway;
		return false;
	}
	std::lock_guard<std::mutex> lock(_mutex);
	if (now - windowStart() >= _window)
	{
		// With a limit of 3 and 5 calls in a window, the first call of the next one reports 2
		// turned away.
		turnedAway = _turnedAway.exchange(0);
		_admitted = 0;
		_windowStart = now.time_since_epoch().count();
		_full = false;
	}
	if (_admitted < _maxPerWindow)
	{
		if (++_admitted == _maxPerWindow)
			_full = true;
		return true;
	}
	_full = true;
	++_turnedAway;
	return false;
}

} } } // namespace Vornex::Tindral::Network
