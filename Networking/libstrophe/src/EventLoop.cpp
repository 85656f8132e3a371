#include "Vornex/Tindral/Networking/Strophe/EventLoop.h"

#include "Vornex/Foundation/ThreadPool.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"

#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>

#include <condition_variable>
#include <cstring>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Strophe {

namespace {

Poco::ThreadPool& xmppThreadPool()
{
	static Vornex::Foundation::ThreadPool* pool = new Vornex::Foundation::ThreadPool("XMPP thread pool", 2, 16, 60);
	return *pool;
}

std::once_flag libraryInitialized;

} // namespace

EventLoop::EventLoop():
	_ctx(nullptr),
	_running(false),
	_started(false),
	_authenticationFailed(false),
	_finished(true)
{
	std::call_once(libraryInitialized, [] { xmpp_initialize(); });
	_log.handler = &EventLoop::logHandler;
	_log.userdata = this;
	_ctx = xmpp_ctx_new(nullptr, &_log);
}

EventLoop::~EventLoop()
{
	stop();
	runTasks();
	if (_ctx)
		xmpp_ctx_free(_ctx);
}

void EventLoop::logHandler(void* userdata, xmpp_log_level_t level, const char* area, const char* message)
{
	EventLoop* loop = static_cast<EventLoop*>(userdata);
	if (loop && message && std::strstr(message, "Cannot authenticate with known methods"))
		loop->_authenticationFailed = true;
	AccountManagement::XMPPLogger::instance().log(static_cast<int>(level), area, message);
}

void EventLoop::start()
{
	if (!_ctx || _started.exchange(true))
		return;
	_running = true;
	_finished.reset();
	try
	{
		xmppThreadPool().start(*this);
	}
	catch (Poco::Exception&)
	{
		// Pool exhausted: a thread of its own.
		xmppThreadPool().addCapacity(1);
		xmppThreadPool().start(*this);
	}
}

void EventLoop::stop()
{
	if (!_started)
		return;
	if (_running.exchange(false) && !isLoopThread())
		_finished.tryWait(10000);
}

bool EventLoop::isLoopThread() const
{
	return _threadId.load() == std::this_thread::get_id();
}

void EventLoop::post(std::function<void()> work)
{
	std::lock_guard<std::mutex> lock(_mutex);
	_tasks.push_back(std::move(work));
}

bool EventLoop::call(const std::function<void()>& work, long milliseconds)
{
	if (isLoopThread() || !_running)
	{
		if (!_running && _started)
			return false;
		work();
		return true;
	}
	struct Done
	{
		std::mutex mutex;
		std::condition_variable condition;
		bool done = false;
	};
	std::shared_ptr<Done> done = std::make_shared<Done>();
	post([work, done] {
		work();
		std::lock_guard<std::mutex> lock(done->mutex);
		done->done = true;
		done->condition.notify_all();
	});
	std::unique_lock<std::mutex> lock(done->mutex);
	return done->condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return done->done; });
}

void EventLoop::runTasks()
{
	for (;;)
	{
		std::function<void()> task;
		{
			std::lock_guard<std::mutex> lock(_mutex);
			if (_tasks.empty())
				return;
			task = std::move(_tasks.front());
			_tasks.pop_front();
		}
		task();
	}
}

void EventLoop::run()
{
	_threadId = std::this_thread::get_id();
	while (_running)
	{
		const auto before = std::chrono::steady_clock::now();
		xmpp_run_once(_ctx, 100);
		runTasks();
		// Without a socket to watch the library returns at once.
		if (std::chrono::steady_clock::now() - before < std::chrono::milliseconds(5))
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	runTasks();
	_threadId = std::thread::id();
	_finished.set();
}

} } } } // namespace Vornex::Tindral::Networking::Strophe
