#ifndef Quillon_Headless_INCLUDED
#define Quillon_Headless_INCLUDED

namespace Quillon {

int runHeadless(int& argc, char**& argv);
	/// The server alone in the foreground: one copy per user, start, wait
	/// for SIGINT or SIGTERM, stop in order. The exit status: 0 after an
	/// orderly stop, 1 when the start failed or another copy runs.

void reportHeadless(const char* message, const char* information);
	/// An alert without a display: both texts on standard error.

} // namespace Quillon

#endif // Quillon_Headless_INCLUDED
