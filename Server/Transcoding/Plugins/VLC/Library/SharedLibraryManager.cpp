#include "VLC/Library/SharedLibraryManager.h"

#include "VLC/Library/LibraryLocator.h"
#include "VLC/Library/VLCDebug.h"

#include <Poco/SingletonHolder.h>

#include <gst/gst.h>

namespace VLC {

namespace {

Poco::SingletonHolder<SharedLibraryManager> holder;

} // namespace

SharedLibraryManager& SharedLibraryManager::instance()
{
	return *holder.get();
}

SharedLibraryManager::SharedLibraryManager()
{
}

SharedLibraryManager::~SharedLibraryManager()
{
}

int SharedLibraryManager::usageCount()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _usageCount;
}

bool SharedLibraryManager::retain()
{
	debugCategory();
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_usageCount > 0)
	{
		++_usageCount;
		return true;
	}
	_wrongArchitecture = false;
	std::string libVLCPath;
	std::string libVLCCorePath;
	if (!findVLCLibraries(libVLCPath, libVLCCorePath))
		return false;
	try
	{
		// The core first: libvlc's own dependency on it then binds to this
		// copy and not to another one the loader might find by name.
		_libVLCCore.load(libVLCCorePath, Poco::SharedLibrary::SHLIB_LOCAL);
		_libVLC.load(libVLCPath, Poco::SharedLibrary::SHLIB_LOCAL);
		_usageCount = 1;
		return true;
	}
	catch (const Poco::Exception& e)
	{
		if (_libVLC.isLoaded())
			_libVLC.unload();
		if (_libVLCCore.isLoaded())
			_libVLCCore.unload();
		const std::string text = e.displayText();
		if (text.find("wrong ELF class") != std::string::npos || text.find("wrong architecture") != std::string::npos)
		{
			GST_ERROR("Could not load VLC libraries - wrong architecture detected. Please install universal build of VLC");
			_wrongArchitecture = true;
		}
		else
			GST_ERROR("Error while trying to load VLC libraries: %s", text.c_str());
		return false;
	}
}

void SharedLibraryManager::release()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_usageCount == 0)
		throw Poco::IllegalStateException("Can't release SharedLibraryManager with usageCount == 0");
	if (--_usageCount == 0)
	{
		_libVLC.unload();
		_libVLCCore.unload();
	}
}

Poco::SharedLibrary& SharedLibraryManager::getLibVLC()
{
	if (_usageCount == 0)
		throw Poco::IllegalStateException("Can't get library with usageCount == 0");
	return _libVLC;
}

Poco::SharedLibrary& SharedLibraryManager::getLibVLCCore()
{
	if (_usageCount == 0)
		throw Poco::IllegalStateException("Can't get library with usageCount == 0");
	return _libVLCCore;
}

} // namespace VLC
