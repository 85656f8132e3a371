/*
 * Logs client errors through one process-wide instance, whose limiter decides which of them are
 * written.
 */
#include "Vornex/Tindral/Network/ClientErrorLog.h"

namespace Vornex {
namespace Tindral {
namespace Network {

ClientErrorLog::ClientErrorLog(): _limit(MAX_PER_WINDOW, std::chrono::seconds(WINDOW_S))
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
	const bool write = _limit.admit(suppressed);
	// Logged before the current error, so the gap appears in the log where it happened.
	if (suppressed > 0)
		VXF_LOG_INFO("%d further client errors were not logged", suppressed);
	if (write)
		VXF_LOG_INFO("Client error: %s", text.c_str());
}

} } } // namespace Vornex::Tindral::Network
