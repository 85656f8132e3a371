#ifndef VLC_SharedLibraryManager_INCLUDED
#define VLC_SharedLibraryManager_INCLUDED

#include <Poco/Exception.h>
#include <Poco/Mutex.h>
#include <Poco/SharedLibrary.h>

#include <string>

namespace VLC {

class SharedLibraryManager
	/// The process's one holder of libvlc and libvlccore: loaded by the
	/// first user, unloaded when the last user gives its use back.
{
public:
	static SharedLibraryManager& instance();

	bool retain();
		/// Loads the libraries when none are loaded and counts one user;
		/// false (nothing counted) when they cannot be loaded.

	void release();
		/// Gives one use back; the last one unloads both libraries. Throws
		/// Poco::IllegalStateException with a count of 0.

	Poco::SharedLibrary& getLibVLC();
	Poco::SharedLibrary& getLibVLCCore();
		/// Throw Poco::IllegalStateException with a count of 0.

	template <typename Function>
	void getVLCCoreMethod(Function& function, const char* name, bool required)
		/// Resolves an entry point of libvlccore; a missing optional one
		/// leaves the pointer null, a missing required one throws.
	{
		try
		{
			function = reinterpret_cast<Function>(getLibVLCCore().getSymbol(name));
		}
		catch (const Poco::Exception&)
		{
			if (required)
				throw;
			function = nullptr;
		}
	}

	bool wrongArchitecture() const { return _wrongArchitecture; }
	int usageCount();

	SharedLibraryManager();
	~SharedLibraryManager();

private:
	SharedLibraryManager(const SharedLibraryManager&) = delete;
	SharedLibraryManager& operator=(const SharedLibraryManager&) = delete;

	Poco::FastMutex _mutex;
	int _usageCount = 0;
	volatile bool _wrongArchitecture = false;
	Poco::SharedLibrary _libVLC;
	Poco::SharedLibrary _libVLCCore;
};

} // namespace VLC

#endif // VLC_SharedLibraryManager_INCLUDED
