#include "Vornex/Tindral/Model/MediaInfoCreator.h"

#include "Vornex/Platform/VolumeInfo.h"
#include "Vornex/Tindral/Transcoding/ImageUtils.h"

#include <Poco/Exception.h>
#include <Poco/ScopedUnlock.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Tindral::Transcoding::BufferImage;
using Vornex::Tindral::Transcoding::Image;
using Vornex::Tindral::Transcoding::ImageUtils;
using Vornex::Tindral::Transcoding::MediaAnalyzer;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

const char* const LOGGING_TAG = "analyze";

std::atomic<unsigned> taskCounter(0);

typedef Poco::ScopedUnlock<Poco::FastMutex> Unlocked;
typedef Vornex::Foundation::Future<MediaAnalyzer::Result> ResultFuture;

bool holdsResult(const ResultFuture& future)
{
	try
	{
		future.data();
		return true;
	}
	catch (Poco::NullPointerException&)
	{
		return false;
	}
}

// How long the caller waits for an analyzer to stop.
const long STOP_WAIT_MILLISECONDS = 3000;

} // namespace


// CallThreads


class MediaInfoCreator::CallThreads
	/// Runs calls into analyzers that may not return in time (a stop, a
	/// pipeline that does not start) on threads of their own, which are
	/// joined once they end and at the latest when the creator goes.
{
public:
	CallThreads(): _shared(new Shared)
	{
	}

	~CallThreads()
	{
		joinAll(STOP_WAIT_MILLISECONDS);
	}

	void start(std::function<void()> work)
	{
		std::lock_guard<std::mutex> lock(_shared->mutex);
		joinEnded();
		_threads.emplace_back();
		Entry& entry = _threads.back();
		std::shared_ptr<Shared> shared = _shared;
		std::shared_ptr<bool> ended = entry.ended;
		entry.thread = std::thread([work, shared, ended]() mutable
		{
			try
			{
				work();
			}
			catch (std::exception&)
			{
			}
			// What the work captured goes before the thread counts as ended.
			work = nullptr;
			std::lock_guard<std::mutex> lock(shared->mutex);
			*ended = true;
			shared->changed.notify_all();
		});
	}

	bool joinAll(long milliseconds)
		/// Waits at most that long for every thread to end and joins them;
		/// false (and the rest left to end alone) when some did not.
	{
		std::unique_lock<std::mutex> lock(_shared->mutex);
		_shared->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this]
		{
			for (const Entry& entry: _threads)
				if (!*entry.ended)
					return false;
			return true;
		});
		joinEnded();
		for (Entry& entry: _threads)
			entry.thread.detach();
		const bool all = _threads.empty();
		_threads.clear();
		return all;
	}

private:
	struct Shared
	{
		std::mutex mutex;
		std::condition_variable changed;
	};

	struct Entry
	{
		std::thread thread;
		std::shared_ptr<bool> ended = std::make_shared<bool>(false);
			/// Guarded by the shared mutex.
	};

	void joinEnded()
		/// With the shared mutex held; an ended thread needs it no more.
	{
		for (auto it = _threads.begin(); it != _threads.end();)
		{
			if (*it->ended)
			{
				it->thread.join();
				it = _threads.erase(it);
			}
			else
			{
				++it;
			}
		}
	}

	std::shared_ptr<Shared> _shared;
	std::list<Entry> _threads;
};


namespace {

bool cancelAndDrop(MediaAnalyzer::Ptr& analyzer, MediaInfoCreator::CallThreads& threads)
	/// Cancels and releases the analyzer on a thread of its own: an element
	/// that never returns must not keep the caller (an HTTP worker) or the
	/// task's slot. False when it did not stop in time; its description may
	/// then still change and is not used.
{
	if (!analyzer)
		return true;
	std::shared_ptr<Poco::Event> stopped(new Poco::Event(Poco::Event::EVENT_MANUALRESET));
	MediaAnalyzer::Ptr stopping = analyzer;
	analyzer = nullptr;
	threads.start([stopping, stopped]() mutable
	{
		try
		{
			stopping->cancel();
			stopping = nullptr;
		}
		catch (std::exception&)
		{
		}
		stopped->set();
	});
	stopping = nullptr;
	return stopped->tryWait(STOP_WAIT_MILLISECONDS);
}

} // namespace

const char* const MediaInfoCreator::BLACKLISTED_ERROR = "File has caused server crash.";
const char* const MediaInfoCreator::NO_LENGTH_ERROR = "Could not determine file length.";


// Task


MediaInfoCreator::Task::Task(const String& path):
	path(path),
	userCount(0),
	cancelRequestCount(0),
	cancelled(false),
	timedOut(false),
	finished(Poco::Event::EVENT_MANUALRESET),
	currentFuture(nullptr),
	loggingTag(LOGGING_TAG, static_cast<std::uint8_t>(++taskCounter)),
	waiting(0),
	started(false),
	networkShare(isNetworkPath(path) || Vornex::Platform::isOnNetworkFileSystem(path)),
	first(false)
{
}


Logging::Tag MediaInfoCreator::Task::vxf_getLoggingTag() const
{
	return loggingTag;
}


bool MediaInfoCreator::Task::isNetworkPath(const String& path)
{
	if (path.compare(0, 2, "\\\\") == 0)
		return true;
	const String lower = path.toLowerCaseASCII();
	return lower.compare(0, 9, "/volumes/") == 0 && lower.compare(0, 22, "/volumes/macintosh hd/") != 0;
}


bool MediaInfoCreator::Task::isOnNetworkShare() const
{
	return networkShare;
}


void MediaInfoCreator::Task::analyze(Poco::FastMutex& mutex, MediaInfoBlacklist& blacklist,
	const AnalyzerFactory& factory, const Limits& limits, CallThreads& threads)
{
	started = true;
	if (cancelled)
	{
		finished.set();
		return;
	}

	// Only the task's fields are touched under the mutex. The marks, the
	// calls into the analyzer, the waits and the picture's coding run
	// without it, so that a slow or stuck file holds up no other analysis;
	// and every call into the analyzer is waited for only within the time
	// of its pass (callBounded), so that the file's own wait is bounded too.
	const bool network = isOnNetworkShare();
	const long firstWait = network ? limits.firstWaitNetwork : limits.firstWait;
	const long graceWait = network ? limits.graceWaitNetwork : limits.graceWait;
	Poco::Int64 id = -1;
	{
		Unlocked unlocked(mutex);
		id = blacklist.startAnalyze(path);
	}
	try
	{
		MediaAnalyzer::Ptr analyzer;
		if (factory)
		{
			Unlocked unlocked(mutex);
			analyzer = factory(path, false, true, Image::BGRx);
		}
		if (!analyzer)
			throw Poco::NotImplementedException("No media analyzer available");
		analyzer->setLoggingTag(loggingTag);

		// First pass: started and answered within the first wait, then told
		// to finish with what it has and given the grace.
		Poco::Timestamp begun;
		std::shared_ptr<ResultFuture> opened(new ResultFuture);
		bool responsive = callBounded(mutex, threads, [analyzer, opened] {
			*opened = analyzer->analyze(0.0, MediaAnalyzer::Fast);
		}, firstWait, &begun);
		ResultFuture future = responsive ? *opened : ResultFuture();
		if (responsive)
			waitFor(mutex, future, firstWait - static_cast<long>(begun.elapsed() / 1000));
		if (responsive && !cancelled)
		{
			Poco::Timestamp grace;
			responsive = callBounded(mutex, threads, [analyzer] { analyzer->analyzeWillTimeOut(); }, graceWait,
				&grace);
			if (responsive)
				waitFor(mutex, future, graceWait - static_cast<long>(grace.elapsed() / 1000));
		}

		bool complete = false;
		bool stopped = true;
		if (!cancelled)
		{
			const bool available = future.available();
			const std::string error = future.error();
			if (available && error.empty())
			{
				complete = true;
			}
			else if (error.empty())
			{
				VXF_LOG_WARN("Analyzing file %s took too long, cancelling", path.c_str());
				timedOut = true;
			}
		}

		if (complete && holdsResult(future))
		{
			MediaAnalyzer::Result& first = future.data();
			const MediaInfo::Ptr record = first.mediaInfo;
			// The shared record is read only once the analyzer has stopped;
			// until then its streaming threads may still write to it.
			const MediaInfo::Ptr answered = first.mediaInfoAtAnswer;
			const bool secondPassPossible = first.image.width() != 0 && answered && answered->errors->empty()
				&& answered->hasProperty(MediaInfo::PROP_DURATION, Value::TYPE_NUMBER);
			if (!secondPassPossible)
			{
				bool noPicture = false;
				{
					Unlocked unlocked(mutex);
					stopped = cancelAndDrop(analyzer, threads);
					// An analyzer that did not stop may still write its record.
					if (stopped && record && record->errors->empty()
						&& record->missingCodecs(Vornex::Foundation::Set<String>())->empty())
					{
						// A file without video (audio only) has no picture to
						// wait for; a video without one counts as timed out.
						if (first.image.width() != 0)
							record->errors->insert(NO_LENGTH_ERROR);
						else if (record->videoStream())
							noPicture = true;
					}
					if (stopped && record)
						logParsingErrors(record);
				}
				if (noPicture)
					timedOut = true;
			}
			else
			{
				const double duration = answered->duration();
				if (duration > 30.0 && !cancelled)
				{
					const long half = static_cast<long>(duration * 0.5);
					const double position = half > 179 ? 180.0 : static_cast<double>(half);
					VXF_LOG_INFO("Analyzing file %s - seeking to %f and getting thumbnail", path.c_str(), position);
					const ResultFuture firstFuture = future;
					Poco::Timestamp seeking;
					std::shared_ptr<ResultFuture> sought(new ResultFuture);
					bool answered = callBounded(mutex, threads, [analyzer, sought, position] {
						*sought = analyzer->analyze(position, MediaAnalyzer::Precise);
					}, limits.secondPassWait, &seeking);
					if (answered)
					{
						future = *sought;
						waitFor(mutex, future, limits.secondPassWait - static_cast<long>(seeking.elapsed() / 1000));
						if (!cancelled)
							answered = callBounded(mutex, threads, [analyzer] { analyzer->analyzeWillTimeOut(); }, graceWait);
					}
					if (!answered || cancelled || !future.available() || !future.error().empty() || !holdsResult(future)
						|| future.data().image.width() == 0)
						future = firstFuture;
				}
				// The analyzer stops before its description is copied, so
				// no streaming thread writes to it any more.
				Unlocked unlocked(mutex);
				stopped = cancelAndDrop(analyzer, threads);
			}
		}
		else
		{
			Unlocked unlocked(mutex);
			stopped = cancelAndDrop(analyzer, threads);
		}

		if (!stopped)
			VXF_LOG_WARN("Analysis of %s did not stop in time, its result is dropped", path.c_str());
		if (!cancelled && stopped && future.available() && holdsResult(future) && future.data().mediaInfo)
		{
			const MediaAnalyzer::Result& result = future.data();
			MediaInfo::Ptr record = result.mediaInfo->deepCopy();
			if (result.image.width() > 0 && result.image.height() > 0)
			{
				Unlocked unlocked(mutex);
				const BufferImage picture = ImageUtils::scaleThumbnail(result.image, MAX_SNAPSHOT_WIDTH);
				const Buffer jpeg = ImageUtils::compressImageToJPG(picture, SNAPSHOT_QUALITY);
				if (!jpeg.empty())
				{
					record->setProperty(MediaInfo::PROP_SNAPSHOT, Value(jpeg, "image/jpeg"));
					record->setProperty(MediaInfo::PROP_SNAPSHOT_HASH, Value(jpeg.SHA1()));
				}
			}
			mediaInfo = record;
		}
	}
	catch (std::exception& e)
	{
		currentFuture = nullptr;
		VXF_LOG_WARN("Uncaught during media info generation: %s\n", e.what());
	}

	{
		Unlocked unlocked(mutex);
		blacklist.endAnalyze(id);
	}
	finished.set();
}


bool MediaInfoCreator::Task::waitFor(Poco::FastMutex& mutex, ResultFuture& future, long milliseconds)
{
	if (milliseconds > 0 && !cancelled)
	{
		currentFuture = &future;
		{
			Unlocked unlocked(mutex);
			future.tryWait(milliseconds);
		}
		currentFuture = nullptr;
	}
	return future.available();
}


bool MediaInfoCreator::Task::callBounded(Poco::FastMutex& mutex, CallThreads& threads,
	const std::function<void()>& call, long milliseconds, Poco::Timestamp* begun)
{
	if (cancelled)
		return false;
	// The call runs on a thread of its own; one that overruns goes on alone
	// with what it captured and ends when the call returns. Its time counts
	// from when it begins: a loaded machine's delay in starting the thread
	// is not the analyzer's.
	struct Call
	{
		std::function<void()> work;
		Poco::Timestamp begun;
		std::atomic<bool> returned{false};
	};
	std::shared_ptr<Call> state(new Call);
	state->work = call;
	ResultFuture started;
	ResultFuture done;
	threads.start([state, started, done]() mutable
	{
		state->begun.update();
		started.notify();
		try
		{
			state->work();
		}
		catch (std::exception&)
		{
		}
		state->work = nullptr;
		state->returned.store(true);
		done.notify();
	});
	if (!waitFor(mutex, started, STOP_WAIT_MILLISECONDS + milliseconds))
		return false;
	if (begun)
		*begun = state->begun;
	waitFor(mutex, done, milliseconds - static_cast<long>(state->begun.elapsed() / 1000));
	return state->returned.load();
}


bool MediaInfoCreator::Task::release(MediaInfo::Ptr& result, bool& cancelledOut, bool& timedOutOut)
{
	if (timedOut)
	{
		timedOutOut = true;
		cancelledOut = false;
		result = nullptr;
	}
	else if (cancelled)
	{
		cancelledOut = true;
		timedOutOut = false;
		result = nullptr;
	}
	else
	{
		cancelledOut = false;
		timedOutOut = false;
		result = mediaInfo ? mediaInfo->deepCopy() : MediaInfo::Ptr();
	}
	--userCount;
	return userCount == 0;
}


MediaInfoCreator::Task::CancelResult MediaInfoCreator::Task::cancel()
{
	++cancelRequestCount;
	if (cancelRequestCount < userCount)
		return CANCEL_NOT_YET;
	VXF_LOG_INFO("Canceling analysis of %s", path.c_str());
	cancelled = true;
	if (currentFuture)
	{
		currentFuture->setCancelled();
		currentFuture->notify();
	}
	finished.set();
	return CANCEL_DONE;
}


void MediaInfoCreator::Task::logParsingErrors(const MediaInfo::Ptr& record)
{
	if (record->errors->empty())
		return;
	String text("Media Parsing failed: ");
	for (const String& error: *record->errors)
	{
		if (!text.endsWith("failed: "))
			text += ", ";
		text += error;
	}
	VXF_LOG_WARN("%s", text.c_str());
}


// MediaInfoCreator


MediaInfoCreator::MediaInfoCreator(const AnalyzerFactory& factory):
	_blacklist(new MediaInfoBlacklist),
	_factory(factory),
	_threads(new CallThreads)
{
}


MediaInfoCreator::MediaInfoCreator(const AnalyzerFactory& factory, MediaInfoBlacklist::Ptr blacklist,
	const Limits& limits):
	_blacklist(blacklist),
	_factory(factory),
	_limits(limits),
	_threads(new CallThreads)
{
}


MediaInfoCreator::~MediaInfoCreator()
{
	if (!_threads->joinAll(STOP_WAIT_MILLISECONDS))
		VXF_LOG_WARN("A media analyzer did not return from a call; its thread is left behind");
}


Logging::Tag MediaInfoCreator::vxf_getLoggingTag() const
{
	return Logging::Tag(LOGGING_TAG, 0);
}


MediaInfoBlacklist& MediaInfoCreator::blacklist()
{
	return *_blacklist;
}


MediaInfo::Ptr MediaInfoCreator::createMediaInfo(const String& path, bool& cancelled, bool& timedOut, Turn turn)
{
	if (_blacklist->isBlacklisted(path))
	{
		VXF_LOG_WARN("File %s is blacklisted because it likely caused crash before.", path.c_str());
		cancelled = false;
		MediaInfo::Ptr record(new MediaInfo);
		record->errors->insert(BLACKLISTED_ERROR);
		record->doNotStore = true;
		return record;
	}

	Poco::FastMutex::ScopedLock lock(mutex);
	Task* task = taskForPath(path);
	if (!task)
	{
		task = new Task(path);
		queue(task, turn);
		processPending();
	}
	else if (turn == FIRST && !task->first)
	{
		if (isPending(task))
		{
			pendingTasks->remove(task);
			queue(task, turn);
			// It may start now: what held it back held back those in turn.
			processPending();
		}
		else
		{
			task->first = true;
		}
	}

	++task->waiting;
	while (isPending(task))
		pendingCondition.wait(mutex);
	--task->waiting;

	const int previousUsers = task->userCount++;
	if (previousUsers == 0 && !task->started)
	{
		task->analyze(mutex, *_blacklist, _factory, _limits, *_threads);
	}
	else
	{
		Unlocked unlocked(mutex);
		task->finished.wait();
	}

	MediaInfo::Ptr result;
	const bool last = task->release(result, cancelled, timedOut);
	if (last && task->waiting == 0)
	{
		removeTask(task);
		delete task;
		processPending();
	}
	return result;
}


void MediaInfoCreator::cancelCreateMediaInfo(const String& path)
{
	Poco::FastMutex::ScopedLock lock(mutex);
	Task* task = taskForPath(path);
	if (task && task->cancel() == Task::CANCEL_DONE)
	{
		removeTask(task);
		processPending();
		pendingCondition.broadcast();
	}
}


void MediaInfoCreator::cancelAll()
{
	Poco::FastMutex::ScopedLock lock(mutex);
	while (!pendingTasks->empty())
	{
		Task* task = pendingTasks->front();
		while (task->cancel() != Task::CANCEL_DONE)
		{
		}
		pendingTasks->pop_front();
	}
	while (!runningTasks->empty())
	{
		Task* task = *runningTasks->begin();
		while (task->cancel() != Task::CANCEL_DONE)
		{
		}
		runningTasks->erase(runningTasks->begin());
	}
	pendingCondition.broadcast();
}


MediaInfoCreator::Task* MediaInfoCreator::taskForPath(const String& path) const
{
	for (Task* task: *runningTasks)
	{
		if (task->path == path)
			return task;
	}
	for (Task* task: *pendingTasks)
	{
		if (task->path == path)
			return task;
	}
	return nullptr;
}


bool MediaInfoCreator::isPending(const Task* task) const
{
	for (Task* pending: *pendingTasks)
	{
		if (pending == task)
			return true;
	}
	return false;
}


void MediaInfoCreator::queue(Task* task, Turn turn)
{
	if (turn == IN_TURN)
	{
		pendingTasks->push_back(task);
		return;
	}
	task->first = true;
	auto it = pendingTasks->begin();
	while (it != pendingTasks->end() && (*it)->first)
		++it;
	pendingTasks->insert(it, task);
}


void MediaInfoCreator::processPending()
{
	std::vector<Task*> started;
	for (Task* task: *pendingTasks)
	{
		int running = 0;
		int networkRunning = 0;
		bool firstRunning = false;
		for (Task* other: *runningTasks)
		{
			++running;
			if (other->isOnNetworkShare())
				++networkRunning;
			firstRunning = firstRunning || other->first;
		}
		if (running >= MAX_RUNNING_TASKS)
			continue;
		// The player's analysis keeps the CPUs that the slots share.
		if (firstRunning && !task->first)
			continue;
		if (networkRunning >= MAX_RUNNING_NETWORK_TASKS && task->isOnNetworkShare())
			continue;
		runningTasks->insert(task);
		started.push_back(task);
	}
	if (started.empty())
		return;
	for (Task* task: started)
		pendingTasks->remove(task);
	pendingCondition.broadcast();
}


void MediaInfoCreator::removeTask(Task* task)
{
	runningTasks->erase(task);
	pendingTasks->remove(task);
}

} } } // namespace Vornex::Tindral::Model
