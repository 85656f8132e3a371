#include "UI/OperationQueue.h"

#include <chrono>
#include <thread>

namespace Quillon {
namespace UI {

OperationQueue::OperationQueue(int maxConcurrent):
	_shared(std::make_shared<Shared>()),
	_maxConcurrent(maxConcurrent)
{
}

OperationQueue::~OperationQueue()
{
	close();
}

bool OperationQueue::add(const std::function<void()>& job)
{
	std::lock_guard<std::mutex> lock(_shared->mutex);
	if (_shared->closed)
		return false;
	_shared->jobs.push_back(job);
	// A thread per job up to the limit; idle threads end, so a closed
	// queue leaves none behind.
	if (_shared->threads < _maxConcurrent && _shared->threads - _shared->running < static_cast<int>(_shared->jobs.size()))
	{
		++_shared->threads;
		std::thread(work, _shared).detach();
	}
	_shared->changed.notify_all();
	return true;
}

bool OperationQueue::close(int waitMilliseconds)
{
	std::unique_lock<std::mutex> lock(_shared->mutex);
	_shared->closed = true;
	_shared->jobs.clear();
	_shared->changed.notify_all();
	return _shared->changed.wait_for(lock, std::chrono::milliseconds(waitMilliseconds),
		[this] { return _shared->threads == 0; });
}

void OperationQueue::work(std::shared_ptr<Shared> shared)
{
	std::unique_lock<std::mutex> lock(shared->mutex);
	while (!shared->jobs.empty())
	{
		std::function<void()> job = shared->jobs.front();
		shared->jobs.pop_front();
		++shared->running;
		lock.unlock();
		job();
		lock.lock();
		--shared->running;
	}
	--shared->threads;
	shared->changed.notify_all();
}

} } // namespace Quillon::UI
