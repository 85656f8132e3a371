#ifndef VLC_Methods_INCLUDED
#define VLC_Methods_INCLUDED

#include "VLC/Library/SharedLibraryManager.h"

#include <cstdarg>
#include <cstdint>

namespace VLC {

template <class S>
class Methods
	/// The libvlccore entry points the codec classes of structure set S
	/// call, resolved at run time. Holds one use of the VLC libraries for
	/// its whole life.
{
public:
	typedef typename S::vlc_object_t vlc_object_t;
	typedef typename S::es_format_t es_format_t;
	typedef typename S::module_t module_t;
	typedef typename S::block_t block_t;
	typedef typename S::picture_t picture_t;
	typedef typename S::video_format_t video_format_t;

	void* (*vlc_object_create)(vlc_object_t*, std::size_t);
	void (*vlc_object_release)(vlc_object_t*);
	void (*es_format_Init)(es_format_t*, int, std::uint32_t);
	void (*es_format_Clean)(es_format_t*);
	module_t* (*module_need)(vlc_object_t*, const char*, const char*, bool);
	void (*module_unneed)(vlc_object_t*, module_t*);
	const char* (*module_get_name)(const module_t*, bool);
	module_t* (*vlc_module_load)(vlc_object_t*, const char*, const char*, bool, int (*)(void*, va_list), ...);
	void (*vlc_module_unload)(vlc_object_t*, module_t*, void (*)(void*, va_list), ...);
	block_t* (*block_Alloc)(std::size_t);
	picture_t* (*picture_NewFromFormat)(const video_format_t*);
	picture_t* (*picture_Hold)(picture_t*);
	void (*picture_Release)(picture_t*);

	Methods()
		/// Throws Poco::IllegalStateException when the libraries cannot be
		/// loaded and Poco::NotFoundException for a missing required entry
		/// point; either way no use is left behind.
	{
		SharedLibraryManager& libraries = SharedLibraryManager::instance();
		if (!libraries.retain())
			throw Poco::IllegalStateException("VLC libraries are not available");
		try
		{
			libraries.getVLCCoreMethod(vlc_object_create, "vlc_object_create", true);
			libraries.getVLCCoreMethod(vlc_object_release, "vlc_object_release", true);
			libraries.getVLCCoreMethod(es_format_Init, "es_format_Init", true);
			libraries.getVLCCoreMethod(es_format_Clean, "es_format_Clean", true);
			libraries.getVLCCoreMethod(module_need, "module_need", true);
			libraries.getVLCCoreMethod(module_unneed, "module_unneed", true);
			libraries.getVLCCoreMethod(module_get_name, "module_get_name", true);
			libraries.getVLCCoreMethod(vlc_module_load, "vlc_module_load", true);
			libraries.getVLCCoreMethod(vlc_module_unload, "vlc_module_unload", true);
			libraries.getVLCCoreMethod(block_Alloc, "block_Alloc", true);
			libraries.getVLCCoreMethod(picture_NewFromFormat, "picture_NewFromFormat", true);
			libraries.getVLCCoreMethod(picture_Hold, "picture_Hold", false);
			libraries.getVLCCoreMethod(picture_Release, "picture_Release", false);
		}
		catch (...)
		{
			libraries.release();
			throw;
		}
		// 3.0's core always exports both; a core without them cannot be
		// used safely, since pictures are counted inside it.
		if (!picture_Hold || !picture_Release)
		{
			libraries.release();
			throw Poco::NotFoundException("picture_Hold/picture_Release");
		}
	}

	~Methods()
	{
		SharedLibraryManager::instance().release();
	}

private:
	Methods(const Methods&) = delete;
	Methods& operator=(const Methods&) = delete;
};

} // namespace VLC

#endif // VLC_Methods_INCLUDED
