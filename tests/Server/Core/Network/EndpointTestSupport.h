#ifndef NetworkTest_EndpointTestSupport_INCLUDED
#define NetworkTest_EndpointTestSupport_INCLUDED

// Helpers of the endpoint tests: a log capture and a raw look at whether a
// connection has ended.

#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Sink.h"

#include <Poco/Exception.h>
#include <Poco/Mutex.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace NetworkTest {

class EndpointLog: public Vornex::Tindral::Logging::Sink
	/// Every message of the process; one capture serves the test process.
{
public:
	static EndpointLog& instance()
	{
		static EndpointLog* log = []
		{
			EndpointLog* sink = new EndpointLog;
			Vornex::Tindral::Logging::CategoryManager::instance().registerSink(sink);
			return sink;
		}();
		return *log;
	}

	void logMessage(const Vornex::Tindral::Logging::Category& category, const Vornex::Tindral::Logging::Message& message) override
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		_lines.push_back(category.name() + ": " + message.text());
	}

	void clear()
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		_lines.clear();
	}

	bool contains(const std::string& line)
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		for (const std::string& l : _lines)
			if (l == line)
				return true;
		return false;
	}

	bool waitFor(const std::string& line, int milliseconds = 5000)
	{
		return waitForAny({line}, milliseconds);
	}

	bool waitForAny(const std::vector<std::string>& lines, int milliseconds = 5000)
	{
		auto found = [&]
		{
			for (const std::string& line : lines)
				if (contains(line))
					return true;
			return false;
		};
		auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
		while (!found())
		{
			if (std::chrono::steady_clock::now() >= end)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return true;
	}

private:
	Poco::FastMutex _mutex;
	std::vector<std::string> _lines;
};

inline void ignoreSigpipe()
	/// As the server process does: writes into a closed connection fail
	/// with an error instead of ending the process.
{
	std::signal(SIGPIPE, SIG_IGN);
}

inline bool connectionEnded(Poco::Net::StreamSocket& socket, int milliseconds = 5000)
	/// True when the peer ends the connection (EOF or reset) within the time;
	/// bytes that still arrive are skipped.
{
	socket.setReceiveTimeout(Poco::Timespan(0, milliseconds * 1000));
	char buffer[65536];
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (std::chrono::steady_clock::now() < end)
	{
		try
		{
			if (socket.receiveBytes(buffer, sizeof(buffer)) <= 0)
				return true;
		}
		catch (Poco::TimeoutException&)
		{
			return false;
		}
		catch (Poco::Exception&)
		{
			return true;
		}
	}
	return false;
}

} // namespace NetworkTest

#endif // NetworkTest_EndpointTestSupport_INCLUDED
