#ifndef Vornex_Platform_Processors_INCLUDED
#define Vornex_Platform_Processors_INCLUDED

namespace Vornex {
namespace Platform {

class Processors
	/// The processors this process may run on. The machine's count (what
	/// sysconf and std::thread::hardware_concurrency give) is larger when
	/// the process is kept to some of them, and work sized by it waits for
	/// processors it never gets.
{
public:
	static int usable();
		/// At least 1.
};

} } // namespace Vornex::Platform

#endif
