#include "VLC/Library/LibVLC.h"

#include "VLC/Library/SharedLibraryManager.h"

namespace VLC {

struct LibVLC::libvlc_instance_t
{
	void* p_libvlc_int;
};

LibVLC::LibVLC()
{
	SharedLibraryManager& libraries = SharedLibraryManager::instance();
	if (!libraries.retain())
		return;
	try
	{
		Poco::SharedLibrary& library = libraries.getLibVLC();
		libvlc_new = reinterpret_cast<NewFunction>(library.getSymbol("libvlc_new"));
		libvlc_release = reinterpret_cast<ReleaseFunction>(library.getSymbol("libvlc_release"));
		libvlc_get_version = reinterpret_cast<VersionFunction>(library.getSymbol("libvlc_get_version"));
	}
	catch (...)
	{
		libraries.release();
		throw;
	}
	loaded = true;
}

LibVLC::~LibVLC()
{
	if (loaded)
		SharedLibraryManager::instance().release();
}

void* LibVLC::coreObject(libvlc_instance_t* instance)
{
	return instance ? instance->p_libvlc_int : nullptr;
}

} // namespace VLC
