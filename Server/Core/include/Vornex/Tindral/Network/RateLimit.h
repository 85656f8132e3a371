#ifndef Vornex_Tindral_Network_RateLimit_INCLUDED
#define Vornex_Tindral_Network_RateLimit_INCLUDED

#include <chrono>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Network {

class RateLimit
	/// At most a number of events per window of time, from any thread, so
	/// that what outside clients cause to be written stays bounded.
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
	Clock::time_point _windowStart;
	int _admitted;
	int _turnedAway;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_RateLimit_INCLUDED
