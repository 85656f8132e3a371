#ifndef Vornex_Foundation_SingletonHolder_INCLUDED
#define Vornex_Foundation_SingletonHolder_INCLUDED

#include "Vornex/Platform/SpinLock.h"

#include <Poco/Exception.h>

namespace Vornex {
namespace Foundation {

template <class T>
class SingletonHolder
	/// The lazily created, explicitly released instance behind a service's
	/// instance() and releaseInstance(). Once released it is never created
	/// again. T's constructor runs under a spin lock: it must not call its
	/// own instance().
	///
	///     static SingletonHolder<PathManager> holder;   // in the source file
	///     PathManager* PathManager::instance() { return holder.get(); }
	///     void PathManager::releaseInstance() { holder.freeInstance(); }
{
public:
	struct RegularFree
	{
		static void free(T* instance)
		{
			delete instance;
		}
	};

	SingletonHolder(): _instance(nullptr), _released(false)
	{
	}

	~SingletonHolder()
	{
		freeInstance();
	}

	T* get()
		/// The instance, created on the first call. Throws
		/// Poco::NotFoundException after freeInstance().
	{
		Vornex::Platform::SpinLockGuard guard(_lock);
		if (_released)
			throw Poco::NotFoundException("Singleton has already been released!");
		if (!_instance)
			_instance = new T;
		return _instance;
	}

	T* peek()
		/// The instance when it exists; never creates it.
	{
		Vornex::Platform::SpinLockGuard guard(_lock);
		return _instance;
	}

	void freeInstance()
		/// Frees the instance, if any, and refuses creation from now on.
	{
		T* instance;
		{
			Vornex::Platform::SpinLockGuard guard(_lock);
			instance = _instance;
			_instance = nullptr;
			_released = true;
		}
		if (instance)
			RegularFree::free(instance);
	}

private:
	SingletonHolder(const SingletonHolder&) = delete;
	SingletonHolder& operator=(const SingletonHolder&) = delete;

	T* _instance;
	Vornex::Platform::SpinLock _lock;
	bool _released;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_SingletonHolder_INCLUDED
