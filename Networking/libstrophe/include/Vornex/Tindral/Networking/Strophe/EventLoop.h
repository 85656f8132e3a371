#ifndef Vornex_Tindral_Networking_Strophe_EventLoop_INCLUDED
#define Vornex_Tindral_Networking_Strophe_EventLoop_INCLUDED

#include <strophe.h>

#include <Poco/Event.h>
#include <Poco/Runnable.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Strophe {

class EventLoop: public Poco::Runnable
	/// One XMPP library context and the thread that drives it. The library
	/// takes no lock, so every call on the context or its connections runs
	/// on this thread: other threads hand their work over with post() or
	/// call(). The threads come from the shared "XMPP thread pool".
{
public:
	EventLoop();
	~EventLoop() override;
		/// Stops the loop and frees the context; its connections must have
		/// been released before.

	xmpp_ctx_t* context() const { return _ctx; }

	void start();
	void stop();
		/// Ends the loop after its current step; waits at most 10 s.

	bool isLoopThread() const;

	void post(std::function<void()> work);
		/// Runs work on the loop thread after the current step.
	bool call(const std::function<void()>& work, long milliseconds);
		/// Runs work on the loop thread and waits for it (at once when called
		/// on the loop thread); false when it did not run in time. Never call
		/// it while holding a lock that the loop's callbacks take.

	bool authenticationFailed() const { return _authenticationFailed; }
	void resetAuthenticationFailed() { _authenticationFailed = false; }
		/// The library reports a refused login only in its log; the log hook
		/// of this context records it here.

	void run() override;

private:
	static void logHandler(void* userdata, xmpp_log_level_t level, const char* area, const char* message);
	void runTasks();

	xmpp_ctx_t* _ctx;
	xmpp_log_t _log;
	std::mutex _mutex;
	std::deque<std::function<void()>> _tasks;
	std::atomic<bool> _running;
	std::atomic<bool> _started;
	std::atomic<bool> _authenticationFailed;
	std::atomic<std::thread::id> _threadId;
	Poco::Event _finished;
};

} } } } // namespace Vornex::Tindral::Networking::Strophe

#endif // Vornex_Tindral_Networking_Strophe_EventLoop_INCLUDED
