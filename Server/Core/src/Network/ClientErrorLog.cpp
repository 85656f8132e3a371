#include "Vornex/Tindral/Network/ClientErrorLog.h"

namespace Vornex {
namespace Tindral {
namespace Network {

ClientErrorLog::ClientErrorLog(): _windowStart(Clock::now()), _written(0), _suppressed(0)
{
}

void ClientErrorLog::report(const std::string& text)
{
	// Never destroyed: connections may report until the process ends.
	static ClientErrorLog* log = new ClientErrorLog;
	log->write(text);
}

void ClientErrorLog::write(const std::string& text)
{
	int suppressed = 0;
	bool write = false;
	{
		std::lock_guard<std::mutex> lock(_mutex);
		const Clock::time_point now = Clock::now();
		if (now - _windowStart >= std::chrono::seconds(WINDOW_S))
		{
			suppressed = _suppressed;
			_suppressed = 0;
			_written = 0;
			_windowStart = now;
		}
		if (_written < MAX_PER_WINDOW)
		{
			++_written;
			write = true;
		}
		else
		{
			++_suppressed;
		}
	}
	if (suppressed > 0)
		VXF_LOG_INFO("%d further client errors were not logged", suppressed);
	if (write)
		VXF_LOG_INFO("Client error: %s", text.c_str());
}

} } } // namespace Vornex::Tindral::Network
