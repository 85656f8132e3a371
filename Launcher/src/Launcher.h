#ifndef Quillon_Launcher_INCLUDED
#define Quillon_Launcher_INCLUDED

#include <string>
#include <vector>

#include <sys/types.h>

namespace Quillon {

class Launcher
	/// Waits until the watched Quillon process has ended and starts Quillon
	/// again with its restart count and last start time:
	///
	///     QuillonLauncher <Quillon path> <pid> <count> <start time>
	///
	/// The wait holds a pidfd of the process, so a pid that the system hands
	/// to a new process meanwhile cannot hold the restart back.
{
public:
	struct Arguments
	{
		std::string path;   /// Quillon's executable ("~" expanded at restart)
		pid_t pid = 0;
		int count = 0;
		double lastTime = 0.0;
	};

	static bool parse(int argc, const char* const* argv, Arguments& arguments);
		/// False with fewer than four arguments; further ones are ignored.
		/// Numbers read their leading digits (0 without any).

	static std::string expandHome(const std::string& path);
		/// A leading "~" becomes $HOME.

	static std::vector<std::string> restartArguments(const Arguments& arguments);
		/// The restarted Quillon's argument vector: the path, "-retry=%d"
		/// and "-lastTime=%f".

	static void waitForExit(pid_t pid);
		/// Returns once the process has ended (at once when there is none).

	static bool restart(const Arguments& arguments);
		/// Starts Quillon in a session of its own; false when it could not
		/// be started.

	static int run(int argc, const char* const* argv);
		/// The whole program: 1 on wrong arguments or a failed restart,
		/// 0 once Quillon has been started again.

	static void log(const std::string& line);
		/// To the system log and standard error.

private:
	Launcher() = delete;
};

} // namespace Quillon

#endif // Quillon_Launcher_INCLUDED
