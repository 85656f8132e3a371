#ifndef Vornex_Tindral_Network_DeadlineTimer_INCLUDED
#define Vornex_Tindral_Network_DeadlineTimer_INCLUDED

#include <Poco/Timespan.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace Vornex {
namespace Tindral {
namespace Network {

class DeadlineTimer
	/// One thread that runs an action when its deadline passes; calls to
	/// outside services use it to shut down a socket whose peer is too
	/// slow, which no per-read time-out can do for TLS or a trickling peer.
	/// The thread runs only while something is armed: the next arm() after
	/// it ended joins it before starting another, so none outlives its use.
{
public:
	using Id = std::uint64_t;

	static DeadlineTimer& instance();
		/// The process-wide timer.

	Id arm(const Poco::Timespan& timeout, std::function<void()> action);
		/// Runs action on the timer's thread once timeout has passed, unless
		/// disarmed before. Ids are never 0.

	bool disarm(Id id);
		/// Cancels the action; when it is running, waits for it to end.
		/// True when the action had not run. 0 is ignored.

private:
	DeadlineTimer();
	~DeadlineTimer();
		/// Joins the thread; by then nothing may be armed.

	using Clock = std::chrono::steady_clock;

	void run();

	std::mutex _mutex;
	std::condition_variable _changed;
	std::condition_variable _actionDone;
	std::multimap<Clock::time_point, Id> _byTime;
	std::unordered_map<Id, std::pair<Clock::time_point, std::function<void()>>> _actions;
	Id _nextId;
	Id _running;
	std::thread _thread;
	bool _threadRunning;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_DeadlineTimer_INCLUDED
