#ifndef Quillon_UI_OperationQueue_INCLUDED
#define Quillon_UI_OperationQueue_INCLUDED

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Quillon {
namespace UI {

class OperationQueue
	/// Runs jobs on at most a fixed number of threads at once, in order.
{
public:
	explicit OperationQueue(int maxConcurrent);
	~OperationQueue();
		/// close() with its default wait.

	bool add(const std::function<void()>& job);
		/// False (and nothing queued) once closed.

	bool close(int waitMilliseconds = 10000);
		/// Accepts no more jobs, drops those not started and waits at most
		/// that long for the running ones; true when none runs any more.

private:
	struct Shared
	{
		std::mutex mutex;
		std::condition_variable changed;
		std::deque<std::function<void()>> jobs;
		int running = 0;
		int threads = 0;
		bool closed = false;
	};

	static void work(std::shared_ptr<Shared> shared);

	std::shared_ptr<Shared> _shared;
	int _maxConcurrent;
};

} } // namespace Quillon::UI

#endif // Quillon_UI_OperationQueue_INCLUDED
