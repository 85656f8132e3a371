#include "VLC/Library/LibraryLocator.h"

#include <Poco/Mutex.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VLC {

namespace {

#if defined(__x86_64__)
const char* const MULTIARCH = "x86_64-linux-gnu";
#elif defined(__aarch64__)
const char* const MULTIARCH = "aarch64-linux-gnu";
#elif defined(__i386__)
const char* const MULTIARCH = "i386-linux-gnu";
#elif defined(__arm__)
const char* const MULTIARCH = "arm-linux-gnueabihf";
#else
const char* const MULTIARCH = "";
#endif

const int HIGHEST_NUMBER = 19;

std::int64_t monotonicMicroseconds()
{
	timespec now;
	::clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

bool exists(const std::string& path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0;
}

bool isFolder(const std::string& path)
{
	struct stat info;
	return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::vector<std::string> foldersFromVariable()
{
	std::vector<std::string> folders;
	const char* value = std::getenv(LibraryLocator::FOLDERS_VARIABLE);
	if (!value)
		return folders;
	std::string text(value);
	std::string::size_type start = 0;
	while (start <= text.size())
	{
		std::string::size_type end = text.find(':', start);
		if (end == std::string::npos)
			end = text.size();
		if (end > start)
			folders.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	// Set but empty: no folder at all, which tests use to hide VLC.
	if (folders.empty())
		folders.push_back(std::string());
	return folders;
}

std::string multiarchFolder(const std::string& base)
{
	return *MULTIARCH ? base + "/" + MULTIARCH : base;
}

} // namespace

const char* const LibraryLocator::FOLDERS_VARIABLE = "QUILLON_VLC_LIBRARY_PATH";
const std::int64_t LibraryLocator::SHORT_BACK_OFF_US = 5000000;
const std::int64_t LibraryLocator::LONG_BACK_OFF_US = 30000000;

LibraryLocator::LibraryLocator(Clock clock): _clock(clock ? clock : Clock(monotonicMicroseconds))
{
}

LibraryLocator& LibraryLocator::instance()
{
	static LibraryLocator* locator = new LibraryLocator;
	return *locator;
}

std::vector<std::string> LibraryLocator::shortStageFolders()
{
	std::vector<std::string> folders = foldersFromVariable();
	if (folders.empty())
		folders.push_back(multiarchFolder("/usr/lib"));
	return folders;
}

std::vector<std::string> LibraryLocator::fullStageFolders()
{
	std::vector<std::string> folders = foldersFromVariable();
	if (folders.empty())
		folders = {multiarchFolder("/usr/local/lib"), "/usr/local/lib", multiarchFolder("/usr/lib"), "/usr/lib",
			multiarchFolder("/lib")};
	return folders;
}

void LibraryLocator::clear()
{
	_libVLC.clear();
	_libVLCCore.clear();
	_pluginFolder.clear();
	_libVLCSize = -1;
	_libVLCCoreSize = -1;
}

bool LibraryLocator::locate()
{
	if (!_libVLC.empty() && !_libVLCCore.empty())
	{
		if (_libVLCSize != -1 && _libVLCCoreSize != -1 && fileSizeForPath(_libVLC) == _libVLCSize
			&& fileSizeForPath(_libVLCCore) == _libVLCCoreSize)
			return true;
		clear();
	}
	const std::int64_t now = _clock();
	if (_failed && now - _lastAttempt < SHORT_BACK_OFF_US)
		return false;
	if (queryFolders(shortStageFolders()))
		return true;
	if (_failed && now - _lastAttempt < LONG_BACK_OFF_US)
		return false;
	if (queryFolders(fullStageFolders()))
		return true;
	_failed = true;
	_lastAttempt = _clock();
	return false;
}

bool LibraryLocator::queryFolders(const std::vector<std::string>& folders)
{
	++_stagesRun;
	for (const std::string& folder : folders)
	{
		if (!folder.empty() && processFolder(folder))
			return true;
	}
	return false;
}

std::string LibraryLocator::pickLibrary(const std::string& folder, const char* stem)
{
	const std::string base = folder + "/" + stem + ".so";
	for (int number = 0; number <= HIGHEST_NUMBER; ++number)
	{
		const std::string candidate = base + "." + std::to_string(number);
		if (exists(candidate))
			return candidate;
	}
	return base;
}

std::string LibraryLocator::resolveLink(const std::string& path)
{
	char target[PATH_MAX];
	const ssize_t length = ::readlink(path.c_str(), target, sizeof(target) - 1);
	if (length <= 0)
		return path;
	std::string destination(target, static_cast<std::size_t>(length));
	if (destination[0] == '/')
		return destination;
	// A relative destination is relative to the link's own folder.
	const std::string::size_type slash = path.rfind('/');
	return slash == std::string::npos ? destination : path.substr(0, slash + 1) + destination;
}

bool LibraryLocator::processFolder(const std::string& folder)
{
	std::string libVLC = pickLibrary(folder, "libvlc");
	std::string libVLCCore = pickLibrary(folder, "libvlccore");
	if (!exists(libVLC) || !exists(libVLCCore))
		return false;
	libVLC = resolveLink(libVLC);
	libVLCCore = resolveLink(libVLCCore);
	if (!exists(libVLC) || !exists(libVLCCore))
		return false;
	const std::string plugins = folder + "/vlc/plugins";
	_pluginFolder = isFolder(plugins) ? plugins : std::string();
	_libVLC = libVLC;
	_libVLCSize = fileSizeForPath(libVLC);
	_libVLCCore = libVLCCore;
	_libVLCCoreSize = fileSizeForPath(libVLCCore);
	return true;
}

std::int64_t LibraryLocator::fileSizeForPath(const std::string& path)
{
	struct stat info;
	if (::stat(path.c_str(), &info) != 0)
		return -1;
	return static_cast<std::int64_t>(info.st_size);
}

bool findVLCLibraries(std::string& libVLC, std::string& libVLCCore)
{
	LibraryLocator& locator = LibraryLocator::instance();
	if (!locator.locate() || locator.libVLC().empty() || locator.libVLCCore().empty())
		return false;
	libVLC = locator.libVLC();
	libVLCCore = locator.libVLCCore();
	return true;
}

void preparePluginPath()
{
	static std::once_flag once;
	std::call_once(once, []
	{
		LibraryLocator locator;
		if (locator.locate() && !locator.pluginFolder().empty())
			::setenv("VLC_PLUGIN_PATH", locator.pluginFolder().c_str(), 1);
	});
}

} // namespace VLC
