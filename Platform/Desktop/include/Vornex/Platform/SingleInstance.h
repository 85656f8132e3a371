#ifndef Vornex_Platform_SingleInstance_INCLUDED
#define Vornex_Platform_SingleInstance_INCLUDED

#include <string>

namespace Vornex {
namespace Platform {

class SingleInstance
	/// One running copy per user: an exclusive flock on a lock file in the
	/// application's data folder, held until the process ends. The lock's
	/// descriptor is closed on exec, so child programs never hold it.
{
public:
	static bool acquire(const std::string& folder);
		/// True when this process holds the lock (also on a repeated call);
		/// false when another process holds it. A folder that cannot be
		/// made or a lock file that cannot be opened counts as free: the
		/// program then starts as it would have without the check.

private:
	SingleInstance() = delete;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_SingleInstance_INCLUDED
