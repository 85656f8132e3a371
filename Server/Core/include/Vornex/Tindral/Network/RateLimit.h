#ifndef Vornex_Tindral_Network_RateLimit_INCLUDED
#define Vornex_Tindral_Network_RateLimit_INCLUDED

#include <atomic>
#include <chrono>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Network {

class RateLimit
	/// At most a number of events per window of time, from any thread, so
	/// that what outside clients cause to be written stays bounded. Once a
	/// window is full, the refusals until its end take no lock: callers
	/// that come at a high rate never queue for one another.
{
public:
	RateLimit(int maxPerWindow, std::chrono::seconds window);

	bool admit(int& turnedAway);
		/// True when the event may go ahead. turnedAway: the events refused
		/// in the window that has just ended, once, when a new one begins;
		/// otherwise 0.

private:
	using Clock = std::chrono::steady_clock;

	const int _maxPerWindow;
	const std::chrono::seconds _window;
	std::mutex _mutex;
	std::atomic<Clock::rep> _windowStart;
	std::atomic<bool> _full;
		/// Nothing more is admitted until the window ends.
	int _admitted;
	std::atomic<int> _turnedAway;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_RateLimit_INCLUDED
