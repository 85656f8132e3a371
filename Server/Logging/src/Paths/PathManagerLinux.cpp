/*
 * Works out the Linux paths from the running executable's location, the XDG environment variables
 * and the home folder. The constructor decides once whether the program runs from a build folder
 * or an installed one, and getPathInternal() builds the resources path to match. The paths
 * themselves are computed anew at each call, so a changed XDG variable takes effect at the next
 * one.
 */
#include "Vornex/Tindral/PathManagerLinux.h"

#include "Vornex/Tindral/Core/ApplicationInfo.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Tindral::Core::ApplicationInfo;

namespace Vornex {
namespace Tindral {

namespace {

String executablePath()
{
	std::vector<char> buffer(256);
	for (;;)
	{
		ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
		if (n < 0)
			throw Poco::SystemException("cannot find the running executable");
		// readlink() cuts a long path without an error and adds no zero byte. A full buffer may
		// thus hold a cut path: one of 300 bytes fills 256, then fits after doubling to 512.
		if (static_cast<size_t>(n) < buffer.size())
		{
			Poco::Path path(std::string(buffer.data(), n));
			path.makeAbsolute();
			return path.toString();
		}
		buffer.resize(buffer.size() * 2);
	}
}

Poco::Path executableFolder()
{
	Poco::Path path(executablePath());
	path.setFileName("");
	return path;
}

bool isFolder(const Poco::Path& path)
{
	try
	{
		Poco::File file(path);
		return file.exists() && file.isDirectory();
	}
	catch (Poco::Exception&)
	{
		// A folder that cannot be examined, for lack of rights for instance, counts as absent.
		return false;
	}
}

Poco::Path homeFolder()
{
	return Poco::Path(Poco::Path::home()).makeDirectory();
}

Poco::Path xdgFolder(const char* variable, const char* fallback)
	// An XDG base folder: the variable when it holds an absolute path (the
	// XDG rules ignore relative ones), else the fallback below the home.
{
	const char* value = std::getenv(variable);
	if (value && value[0] == '/')
		return Poco::Path(value).makeDirectory();
	Poco::Path path(homeFolder());
	path.append(Poco::Path(fallback, Poco::Path::PATH_UNIX));
	return path.makeDirectory();
}

Poco::Path desktopFolder()
{
	// Order of choice: the environment variable, then the first usable line of the file, then
	// Desktop in the home folder. A missing file simply yields no lines.
	const char* value = std::getenv("XDG_DESKTOP_DIR");
	if (value && value[0] == '/')
		return Poco::Path(value).makeDirectory();

	// The desktop entry of user-dirs.dirs: XDG_DESKTOP_DIR="$HOME/Desktop"
	// or an absolute path.
	Poco::Path config = xdgFolder("XDG_CONFIG_HOME", ".config/");
	config.setFileName("user-dirs.dirs");
	std::ifstream in(config.toString());
	std::string line;
	const std::string key = "XDG_DESKTOP_DIR=";
	while (std::getline(in, line))
	{
		std::string::size_type start = line.find_first_not_of(" \t");
		if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
			continue;
		std::string text = line.substr(start + key.size());
		// A lone quote mark would pass as both first and last character, hence the length test.
		if (text.size() < 2 || text.front() != '"' || text.back() != '"')
			continue;
		text = text.substr(1, text.size() - 2);
		const std::string home = "$HOME";
		if (text.compare(0, home.size(), home) == 0)
		{
			std::string rest = text.substr(home.size());
			if (rest.empty() || rest == "/")
				continue; // a desktop disabled by pointing it at the home
			Poco::Path path(homeFolder());
			// The leading slash goes, so the rest is relative: "$HOME/Work/Desk" gives Work/Desk
			// below the home.
			path.append(Poco::Path(rest.substr(1), Poco::Path::PATH_UNIX));
			return path.makeDirectory();
		}
		if (!text.empty() && text[0] == '/')
			return Poco::Path(text).makeDirectory();
	}

	Poco::Path path(homeFolder());
	path.pushDirectory("Desktop");
	return path;
}

} // namespace

PathManagerLinux::PathManagerLinux(): _installed(false)
{
	try
	{
		Poco::Path folder = executableFolder();
		Poco::Path buildResources(folder);
		buildResources.pushDirectory("Resources");
		Poco::Path installedResources(folder);
		installedResources.pushDirectory("..");
		installedResources.pushDirectory("share");
		installedResources.pushDirectory("quillon");
		// Resources beside the executable win over installed ones. With neither folder found, the
		// program counts as not installed. An executable in /usr/bin looks for the installed
		// folder under /usr/share.
		_installed = !isFolder(buildResources) && isFolder(installedResources);
	}
	catch (Poco::Exception&)
	{
		_installed = false;
	}
}

PathManagerLinux::~PathManagerLinux()
{
}

bool PathManagerLinux::isInstalled() const
{
	return _installed;
}

String PathManagerLinux::getPathInternal(PathType type) const
{
	switch (type)
	{
	case PATH_EXECUTABLE:
		return executablePath();
	case PATH_RESOURCES:
	{
		Poco::Path path = executableFolder();
		if (_installed)
		{
			// The same steps as in the constructor; the two must change together.
			path.pushDirectory("..");
			path.pushDirectory("share");
			path.pushDirectory("quillon");
		}
		else
		{
			path.pushDirectory("Resources");
		}
		return path.toString();
	}
	case PATH_HOME:
		return Poco::Path::home();
	case PATH_APPLICATION_SUPPORT:
	{
		Poco::Path path = xdgFolder("XDG_DATA_HOME", ".local/share/");
		path.pushDirectory(ApplicationInfo::applicationFolderName());
		return path.toString();
	}
	case PATH_LOGS:
	{
		Poco::Path path = xdgFolder("XDG_STATE_HOME", ".local/state/");
		path.pushDirectory(ApplicationInfo::applicationFolderName());
		path.pushDirectory("Logs");
		return path.toString();
	}
	case PATH_DESKTOP:
		return desktopFolder().toString();
	}
	throw Poco::InvalidArgumentException("Unknown path type.");
}

} } // namespace Vornex::Tindral
