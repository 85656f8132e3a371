#include "Vornex/Tindral/Logging/LoggingProfilesSink.h"

#include "Vornex/Tindral/PathManager.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/Util/AbstractConfiguration.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Platform::SpinLockGuard;

namespace Vornex {
namespace Tindral {
namespace Logging {

namespace {

typedef Vector<AutoPtr<LoggingProfileSinkListener> > ListenerList;

Vector<String> splitTags(const String& text)
{
	return Vector<String>(text.split(',', -1, String::SPLIT_TRIM | String::SPLIT_SKIP_EMPTY));
}

void listKeys(const Poco::Util::AbstractConfiguration& config, const std::string& key, std::vector<std::string>& result)
	// Every key below key, depth first, siblings ascending, each followed by
	// its own sub-keys, so that every dotted prefix is listed.
{
	Poco::Util::AbstractConfiguration::Keys keys;
	config.keys(key, keys);
	std::sort(keys.begin(), keys.end());
	for (const std::string& sub: keys)
	{
		std::string full = key.empty() ? sub : key + "." + sub;
		result.push_back(full);
		listKeys(config, full, result);
	}
}

} // namespace

LoggingProfilesSink::LoggingProfilesSink()
{
}

LoggingProfilesSink::~LoggingProfilesSink()
{
}

void LoggingProfilesSink::logMessage(const Category& category, const Message& message)
{
	ProfileList profiles;
	{
		SpinLockGuard guard(_lock);
		profiles = _profiles;
	}
	for (ProfilePtr& profile: profiles)
		profile->log(category, message);
}

bool LoggingProfilesSink::wants(const Category& category, int priority) const
{
	// Asked for every log statement: no copy of the list, only a look.
	SpinLockGuard guard(_lock);
	for (const ProfilePtr& profile: _profiles)
	{
		if (profile->mayPass(category, priority))
			return true;
	}
	return false;
}

void LoggingProfilesSink::reloadProfiles(const String& folder, bool consoleOnly)
{
	ProfileList profiles = loadProfiles(folder, consoleOnly);
	ProfileList old;
	{
		SpinLockGuard guard(_lock);
		old = _profiles;
		_profiles = profiles;
		_enabledProfiles.clear();
		for (ProfilePtr& profile: profiles)
		{
			if (profile->isEnabled())
				_enabledProfiles->insert(profile->name());
		}
	}
	// The old profiles go with their last reference, outside the lock.
}

LoggingProfilesSink::ProfileList LoggingProfilesSink::loadProfiles(const String& folder, bool consoleOnly)
{
	ListenerList listeners;
	{
		SpinLockGuard guard(_lock);
		listeners = _listeners;
	}
	for (auto& listener: listeners)
		listener->onBeginReadProfiles();

	String profileFolder = folder.empty()
		? PathManager::instance()->getPath(PathManager::PATH_RESOURCES, "logging-profiles/", false)
		: folder;

	Vector<String> files;
	try
	{
		Poco::File directory(profileFolder);
		if (directory.exists() && directory.isDirectory())
		{
			std::vector<std::string> names;
			directory.list(names);
			Poco::Path base(profileFolder);
			base.makeDirectory();
			Vector<String> paths;
			for (const std::string& name: names)
			{
				Poco::Path path(base);
				path.setFileName(name);
				paths.push_back(path.toString());
			}
			std::sort(paths.begin(), paths.end());
			files = filterProfiles(paths, consoleOnly);
		}
	}
	catch (Poco::Exception&)
	{
		files.clear();
	}

	ProfileList result;
	for (const String& file: files)
	{
		try
		{
			Poco::File entry(file);
			if (!entry.exists() || !entry.isFile())
				continue;

			Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> config(new Poco::Util::PropertyFileConfiguration(file));
			String fileName = Poco::Path(file).getFileName();
			String name = config->getString("name", fileName);
			ProfilePtr profile(newLoggingProfile(name, fileName));
			if (!profile)
				continue;
			profile->setDescription(config->getString("description", ""));
			profile->setSlow(config->getBool("slow", false));
			profile->setEnabled(config->getBool("enabled", false));
			profile->setSimple(config->getBool("simple", false));
			profile->setAllowedTags(splitTags(config->getString("allowedTags", "")));
			profile->setForbiddenTags(splitTags(config->getString("forbiddenTags", "")));

			int threshold = config->getInt("threshold", 0);
			profile->setThreshold(threshold);
			for (auto& listener: listeners)
				listener->onSetCategoryThreshold(String(), static_cast<Message::Priority>(threshold));

			Poco::AutoPtr<Poco::Util::AbstractConfiguration> view(config->createView("threshold"));
			std::vector<std::string> keys;
			listKeys(*view, "", keys);
			for (const std::string& key: keys)
			{
				Message::Priority value = static_cast<Message::Priority>(view->getInt(key));
				profile->setCategoryThreshold(key, value);
				for (auto& listener: listeners)
					listener->onSetCategoryThreshold(key, value);
			}
			result.push_back(profile);
		}
		catch (Poco::Exception& exc)
		{
			std::string line = "Error reading logging profile: " + exc.displayText() + "\n";
			std::fputs(line.c_str(), stderr);
		}
	}

	for (auto& listener: listeners)
		listener->onEndReadProfiles();
	return result;
}

Vector<String> LoggingProfilesSink::filterProfiles(const Vector<String>& files, bool consoleOnly)
{
	const char* user = std::getenv("USER");
	String userKey = String(user ? user : "").toLowerCase();
	String userConsole = "console." + userKey;

	const String* chosen = nullptr;
	for (const String& file: files)
	{
		String name = String(Poco::Path(file).getFileName()).toLowerCase();
		if (name == "console" && !chosen)
			chosen = &file;
		else if (name == userConsole)
			chosen = &file;
	}

	Vector<String> result;
	for (const String& file: files)
	{
		if (&file == chosen)
		{
			result.push_back(file);
			continue;
		}
		if (consoleOnly)
			continue;
		String baseName = String(Poco::Path(file).getBaseName()).toLowerCase();
		if (baseName != "console" && baseName.compare(0, 8, "console.") != 0)
			result.push_back(file);
	}
	return result;
}

void LoggingProfilesSink::registerListener(LoggingProfileSinkListener* listener)
{
	if (!listener)
		return;
	AutoPtr<LoggingProfileSinkListener> held(listener, true);
	if (!held)
		return;
	SpinLockGuard guard(_lock);
	_listeners.push_back(held);
}

void LoggingProfilesSink::setProfileEnabled(const String& profileName, bool enabled)
{
	SpinLockGuard guard(_lock);
	if (enabled)
		_enabledProfiles->insert(profileName);
	else
		_enabledProfiles->erase(profileName);
}

bool LoggingProfilesSink::isProfileEnabled(const String& profileName) const
{
	SpinLockGuard guard(_lock);
	return _enabledProfiles.contains(profileName);
}

LoggingProfilesSink::ProfileList LoggingProfilesSink::allProfiles() const
{
	SpinLockGuard guard(_lock);
	return _profiles;
}

} } } // namespace Vornex::Tindral::Logging
