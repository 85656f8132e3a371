#include "Vornex/Tindral/Logging/MemoryLog.h"

#include <Poco/Mutex.h>

using Vornex::Foundation::Vector;

namespace Vornex {
namespace Tindral {
namespace Logging {

namespace {

// Never destroyed, so that profiles released at exit can still leave it.
struct Registry
{
	Poco::FastMutex mutex;
	Vector<MemoryLog*> logs;
};

Registry& registry()
{
	static Registry* theRegistry = new Registry;
	return *theRegistry;
}

} // namespace

Vector<MemoryLog*> MemoryLog::allMemoryLogs()
{
	Registry& r = registry();
	Poco::FastMutex::ScopedLock lock(r.mutex);
	return r.logs;
}

void MemoryLog::registerMemoryLog(MemoryLog* log)
{
	Registry& r = registry();
	Poco::FastMutex::ScopedLock lock(r.mutex);
	r.logs.push_back(log);
}

void MemoryLog::unregisterMemoryLog(MemoryLog* log)
{
	Registry& r = registry();
	Poco::FastMutex::ScopedLock lock(r.mutex);
	r.logs.erase(log);
}

} } } // namespace Vornex::Tindral::Logging
