/*
 * Holds the process's single libvlc instance under a use count and passes codec creation to the
 * factories of the loaded VLC version. Every successful getInstance needs one matching release:
 * elements schedule theirs on a timer, while InstanceUse gives its own back at once in the
 * destructor. The count and the pointer change together under the Manager's mutex, and the last
 * release deletes the instance.
 */
#include "VLC/Library/Instance.h"

#include "VLC/Library/Factories.h"
#include "VLC/Library/SharedLibraryManager.h"
#include "VLC/Library/VLCDebug.h"

#include <Poco/SingletonHolder.h>

#include <atomic>

namespace VLC {

namespace {

Poco::SingletonHolder<Instance::Manager> managerHolder;
// Atomic because elements may schedule releases from several threads.
std::atomic<unsigned> releaseDelay(Instance::DEFAULT_RELEASE_DELAY_MS);

} // namespace

Instance::Manager& Instance::Manager::get()
{
	return *managerHolder.get();
}

Instance::Manager::Manager()
{
}

Instance::Manager::~Manager()
{
	// At process exit the libraries may already be gone; the instance is
	// left to the system.
}

int Instance::Manager::useCount()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	return _useCount;
}

// A failed attempt stores nothing and counts nothing, so the next call tries again. The
// wrongArchitecture flag is written only when a new instance is attempted; with a live one it
// stays as the caller set it.
Instance* Instance::Manager::acquireInstance(bool* wrongArchitecture)
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_instance)
	{
		++_useCount;
		return _instance;
	}
	Instance* instance = new Instance;
	if (wrongArchitecture)
		*wrongArchitecture = SharedLibraryManager::instance().wrongArchitecture();
	if (!instance->libVLC.loaded || !instance->handle)
	{
		delete instance;
		return nullptr;
	}
	_instance = instance;
	++_useCount;
	return _instance;
}

// After two acquisitions the first release leaves a count of 1 and the instance alive; the second
// deletes it.
void Instance::Manager::releaseInstance()
{
	Poco::FastMutex::ScopedLock lock(_mutex);
	if (_useCount <= 0)
		throw Poco::IllegalStateException("VLC instance released more often than acquired");
	if (--_useCount == 0)
	{
		delete _instance;
		_instance = nullptr;
	}
}

Instance::Instance()
{
	if (libVLC.loaded)
	{
		// The count passed to libvlc_new must match this array. --ignore-config keeps a user's VLC
		// settings from changing the results.
		const char* const arguments[] = {"-v", "--ignore-config"};
		handle = libVLC.libvlc_new(2, arguments);
	}
}

Instance::~Instance()
{
	// Given back to libvlc so that its modules, and then the libraries, can
	// leave the process.
	if (handle && libVLC.libvlc_release)
		libVLC.libvlc_release(handle);
	handle = nullptr;
}

Instance* Instance::getInstance(bool* wrongArchitecture)
{
	// Made before the first message: a category born inside a log macro
	// would miss its threshold.
	debugCategory();
	try
	{
		return Manager::get().acquireInstance(wrongArchitecture);
	}
	catch (const Poco::Exception& e)
	{
		GST_CAT_ERROR(VLC_CAT, "Error obtaining VLC instance: %s", e.displayText().c_str());
		return nullptr;
	}
}

gboolean Instance::_release(gpointer)
{
	try
	{
		Manager::get().releaseInstance();
	}
	catch (const Poco::Exception& e)
	{
		GST_CAT_ERROR(VLC_CAT, "Error releasing VLC instance: %s", e.displayText().c_str());
	}
	// FALSE removes the GLib source, so one timer gives back one acquisition.
	return FALSE;
}

// Needs a running default main context to fire. Until then the use still counts, so a new element
// can take over the loaded instance; a changed delay affects later calls only.
void Instance::scheduleRelease()
{
	g_timeout_add(releaseDelay.load(), _release, nullptr);
}

void Instance::setReleaseDelay(unsigned milliseconds)
{
	releaseDelay = milliseconds;
}

std::string Instance::versionText()
{
	const char* text = libVLC.libvlc_get_version ? libVLC.libvlc_get_version() : nullptr;
	return text ? text : "";
}

// Compares the parts before the first and second point: "3.0.18 Vetinari" gives 3 and 0, hence 4,
// while "3.1.0" or a text without a point gives 0.
int Instance::versionNumber(const std::string& text)
{
	const std::string::size_type point = text.find('.');
	if (point == std::string::npos)
		return 0;
	const std::string major = text.substr(0, point);
	const std::string rest = text.substr(point + 1);
	const std::string minor = rest.substr(0, rest.find('.'));
	if (major == "3" && minor == "0")
		return Structures_3_0_VERSION;
	return 0;
}

int Instance::getVersion()
{
	const std::string text = versionText();
	const int number = versionNumber(text);
	if (number == 0)
		GST_CAT_WARNING(VLC_CAT, "Unsupported VLC version %s", text.c_str());
	return number;
}

AudioDecoder* Instance::newAudioDecoderForCaps(const GstCaps* caps)
{
	if (getVersion() == Structures_3_0_VERSION)
		return Structures_3_0::newAudioDecoderForCaps(caps, handle);
	return nullptr;
}

VideoDecoder* Instance::newVideoDecoderForCaps(const GstCaps* caps, VideoDecoder::Delegate* delegate)
{
	if (getVersion() == Structures_3_0_VERSION)
		return Structures_3_0::newVideoDecoderForCaps(caps, delegate, handle);
	// The factory takes the delegate on the other path, so it has to be freed here.
	delete delegate;
	return nullptr;
}

AudioEncoder* Instance::newAudioEncoderForConfig(const AudioEncoder::Config& config)
{
	if (getVersion() == Structures_3_0_VERSION)
		return Structures_3_0::newAudioEncoderForConfig(config, handle);
	return nullptr;
}

// If this throws, the destructor does not run, so a failed acquisition is not released.
InstanceUse::InstanceUse()
{
	if (!Instance::getInstance())
		throw Poco::IllegalStateException("No VLC instance");
}

InstanceUse::~InstanceUse()
{
	// An exception leaving a destructor would end the process, so it is logged instead.
	try
	{
		Instance::Manager::get().releaseInstance();
	}
	catch (const Poco::Exception& e)
	{
		GST_CAT_ERROR(VLC_CAT, "Error releasing VLC instance: %s", e.displayText().c_str());
	}
}

} // namespace VLC
