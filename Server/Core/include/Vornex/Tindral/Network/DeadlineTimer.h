#ifndef Vornex_Tindral_Network_DeadlineTimer_INCLUDED
#define Vornex_Tindral_Network_DeadlineTimer_INCLUDED

#include <Poco/Timespan.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>

namespace Vornex {
namespace Tindral {
namespace Network {

class DeadlineTimer
	/// One thread that runs an action when its deadline passes; the
	/// connections use it to shut down a socket whose peer is too slow,
	/// which no per-read time-out can do for TLS or for a trickling peer.
{
public:
	using Id = std::uint64_t;

	static DeadlineTimer& instance();
		/// The process-wide timer; never destroyed.

	Id arm(const Poco::Timespan& timeout, std::function<void()> action);
		/// Runs action on the timer's thread once timeout has passed, unless
		/// disarmed before. Ids are never 0.

	bool disarm(Id id);
		/// Cancels the action; when it is running, waits for it to end.
		/// True when the action had not run. 0 is ignored.

private:
	DeadlineTimer();
	~DeadlineTimer();
		/// Never run: the thread lives as long as the process.

	using Clock = std::chrono::steady_clock;

	void run();

	std::mutex _mutex;
	std::condition_variable _changed;
	std::condition_variable _actionDone;
	std::multimap<Clock::time_point, Id> _byTime;
	std::unordered_map<Id, std::pair<Clock::time_point, std::function<void()>>> _actions;
	Id _nextId;
	Id _running;
	bool _started;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_DeadlineTimer_INCLUDED
