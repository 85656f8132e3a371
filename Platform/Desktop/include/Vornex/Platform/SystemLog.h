#ifndef Vornex_Platform_SystemLog_INCLUDED
#define Vornex_Platform_SystemLog_INCLUDED

namespace Vornex {
namespace Platform {

class SystemLog
	/// The system log (syslog, journald) for the program's own lines and for
	/// its standard streams when no terminal shows them.
{
public:
	static void open(const char* identity);
		/// openlog with the identity (kept for the process's life).

	static void write(const char* format, ...) __attribute__((format(printf, 1, 2)));
		/// One notice line to the system log and to standard error.

	static bool routeStandardStreams(const char* identity);
		/// Every line written to descriptor 1 or 2 from now on also becomes
		/// one system-log message; the lines still reach the descriptors'
		/// earlier destinations. False (nothing changed) when it cannot be
		/// set up. Once per process.

	static void flush();
		/// Waits (bounded) until the routed lines written so far are out.

private:
	SystemLog() = delete;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_SystemLog_INCLUDED
