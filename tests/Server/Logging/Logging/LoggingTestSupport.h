#ifndef QuillonTest_LoggingTestSupport_INCLUDED
#define QuillonTest_LoggingTestSupport_INCLUDED

// Helpers shared by the logging tests.

#include "QuillonTest/PathScope.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Sink.h"
#include "Vornex/Tindral/Logging/ThrottledLoggingProfile.h"

#include <Poco/Exception.h>
#include <Poco/Mutex.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <stdlib.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace LoggingTest {

using Vornex::Tindral::Logging::Category;
using Vornex::Tindral::Logging::Message;

struct Record
{
	std::string category;
	Message message;
};

class CaptureSink: public Vornex::Tindral::Logging::Sink
	/// Keeps a copy of every message logged in the process. Sinks cannot be
	/// removed, so one capture serves the whole test process.
{
public:
	// The local static makes creation and registration happen once, on the first call, even if
	// several threads arrive together. The sink is registered from that call on, and it is never
	// deleted.
	static CaptureSink& instance()
	{
		static CaptureSink* sink = []
		{
			CaptureSink* s = new CaptureSink;
			Vornex::Tindral::Logging::CategoryManager::instance().registerSink(s);
			return s;
		}();
		return *sink;
	}

	void logMessage(const Category& category, const Message& message) override
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		_records.push_back(Record{category.name(), message});
	}

	// Swaps the list out under the lock, so a message logged meanwhile lands either in this result
	// or in the next one and is not lost.
	std::vector<Record> take()
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		std::vector<Record> result;
		result.swap(_records);
		return result;
	}

	void clear()
	{
		take();
	}

private:
	Poco::FastMutex _mutex;
	std::vector<Record> _records;
};

class CollectingProfile: public Vornex::Tindral::Logging::ThrottledLoggingProfile
	/// A throttled profile that records what it would write.
{
public:
	// Starts with a high threshold, so that a test which is not about priorities need not set one.
	explicit CollectingProfile(const std::string& name = "collect"): ThrottledLoggingProfile(name)
	{
		setThreshold(7);
	}

	void processThrottledMessage(const Category& category, const Message& message) override
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		_written.push_back(message.text());
	}

	std::vector<std::string> written()
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		return _written;
	}

	// Waits for at least this many messages, not for exactly this many. The last check after the
	// deadline catches one that arrived during the final sleep.
	bool waitForCount(std::size_t count, int milliseconds = 5000)
	{
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
		while (std::chrono::steady_clock::now() < end)
		{
			if (written().size() >= count)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
		return written().size() >= count;
	}

private:
	Poco::FastMutex _mutex;
	std::vector<std::string> _written;
};

// Asking for the default run loop throws when there is none yet, so it is created then, and
// repeated calls do no harm.
inline void ensureDefaultRunLoop()
{
	try
	{
		Vornex::Foundation::RunLoop::defaultRunLoop();
	}
	catch (Poco::IllegalStateException&)
	{
		Vornex::Foundation::RunLoop::initDefaultRunLoop();
	}
}

inline void useTimeZone(const char* tz)
{
	setenv("TZ", tz, 1);
	// Makes the C library take up the changed TZ at once.
	tzset();
}

class StandardErrorCapture
	/// Sends descriptor 2 to a file while it lives.
{
public:
	StandardErrorCapture(): _dir("stderr"), _path(_dir.file("stderr.txt"))
	{
		// Text still buffered belongs to the old destination, so it is flushed before the
		// descriptor is switched.
		std::fflush(stderr);
		_saved = ::dup(2);
		int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
		::dup2(fd, 2);
		::close(fd);
	}

	~StandardErrorCapture()
	{
		restore();
	}

	std::string text()
	{
		std::fflush(stderr);
		return QuillonTest::readFile(_path);
	}

	void restore()
	{
		// A negative _saved marks the descriptor as already restored, so the destructor can follow
		// an explicit call without closing it twice.
		if (_saved < 0)
			return;
		std::fflush(stderr);
		::dup2(_saved, 2);
		::close(_saved);
		_saved = -1;
	}

private:
	// Declared before _path, which is built from it.
	QuillonTest::TempDir _dir;
	std::string _path;
	int _saved = -1;
};

// Tests the predicate before looking at the clock, so a condition that already holds succeeds even
// with a timeout of 0.
template <class Predicate>
bool waitUntil(Predicate predicate, int milliseconds = 5000)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (!predicate())
	{
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

} // namespace LoggingTest

#endif // QuillonTest_LoggingTestSupport_INCLUDED
