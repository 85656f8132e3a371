#ifndef VLC_LibraryLocator_INCLUDED
#define VLC_LibraryLocator_INCLUDED

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VLC {

class LibraryLocator
	/// Finds an installed libvlc / libvlccore pair and the plug-in folder
	/// beside them in the standard library folders of this system.
	///
	/// A found pair is kept while both files keep their sizes. After a
	/// search that found nothing, searches within 5 s fail at once and
	/// searches within 30 s look in the multiarch library folder only, so
	/// that a burst of element creations without VLC stays cheap.
	///
	/// The environment variable "QUILLON_VLC_LIBRARY_PATH" (folders separated
	/// by ':') replaces the folders of both stages; tests use it.
{
public:
	typedef std::function<std::int64_t()> Clock; /// monotonic microseconds

	static const char* const FOLDERS_VARIABLE; /// "QUILLON_VLC_LIBRARY_PATH"
	static const std::int64_t SHORT_BACK_OFF_US; /// 5 s
	static const std::int64_t LONG_BACK_OFF_US;  /// 30 s

	explicit LibraryLocator(Clock clock = Clock());

	bool locate();
		/// The search with its reuse and back-off rules.

	bool queryFolders(const std::vector<std::string>& folders);
		/// One stage: each folder in turn; the first that qualifies wins.

	bool processFolder(const std::string& folder);
		/// Checks one folder and records its libraries when they qualify.

	static std::int64_t fileSizeForPath(const std::string& path);
		/// The file's size, or -1.

	static std::vector<std::string> shortStageFolders();
	static std::vector<std::string> fullStageFolders();

	const std::string& libVLC() const { return _libVLC; }
	const std::string& libVLCCore() const { return _libVLCCore; }
	const std::string& pluginFolder() const { return _pluginFolder; }
	int stagesRun() const { return _stagesRun; }
		/// How many folder stages have run (for tests of the back-off).

	static LibraryLocator& instance();

private:
	void clear();
	static std::string pickLibrary(const std::string& folder, const char* stem);
	static std::string resolveLink(const std::string& path);

	Clock _clock;
	std::string _libVLC;
	std::string _libVLCCore;
	std::string _pluginFolder;
	std::int64_t _libVLCSize = -1;
	std::int64_t _libVLCCoreSize = -1;
	bool _failed = false;
	std::int64_t _lastAttempt = 0;
	int _stagesRun = 0;
};

bool findVLCLibraries(std::string& libVLC, std::string& libVLCCore);
	/// The process's locator: the two paths of an installed VLC, or false
	/// with both strings unchanged. Called under the library manager's lock.

void preparePluginPath();
	/// Sets "VLC_PLUGIN_PATH" to the plug-in folder of the VLC found now,
	/// once per process; the start-up calls it on the main thread before
	/// other threads run, since setenv is not safe beside other threads.

} // namespace VLC

#endif // VLC_LibraryLocator_INCLUDED
