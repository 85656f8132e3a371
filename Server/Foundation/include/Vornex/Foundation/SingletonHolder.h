#ifndef Vornex_Foundation_SingletonHolder_INCLUDED
#define Vornex_Foundation_SingletonHolder_INCLUDED

#include "Vornex/Platform/SpinLock.h"

#include <Poco/Exception.h>

#include <atomic>

namespace Vornex {
namespace Foundation {

template <class T>
class SingletonHolder
	/// The lazily created, explicitly released instance behind a service's
	/// instance() and releaseInstance(). Once released it is never created
	/// again. T's constructor runs under a spin lock: it must not call its
	/// own instance(). Once made, the instance is handed out without the
	/// lock: every request asks some services for theirs, often several
	/// times, and the lock's word would go from core to core each time.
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
		if (T* instance = _instance.load(std::memory_order_acquire))
			return instance;
		Vornex::Platform::SpinLockGuard guard(_lock);
		if (_released)
			throw Poco::NotFoundException("Singleton has already been released!");
		T* instance = _instance.load(std::memory_order_relaxed);
		if (!instance)
		{
			instance = new T;
			_instance.store(instance, std::memory_order_release);
		}
		return instance;
	}

	T* peek()
		/// The instance when it exists; never creates it.
	{
		return _instance.load(std::memory_order_acquire);
	}

	void freeInstance()
		/// Frees the instance, if any, and refuses creation from now on.
	{
		T* instance;
		{
			Vornex::Platform::SpinLockGuard guard(_lock);
			instance = _instance.exchange(nullptr, std::memory_order_acq_rel);
			_released = true;
		}
		if (instance)
			RegularFree::free(instance);
	}

private:
	SingletonHolder(const SingletonHolder&) = delete;
	SingletonHolder& operator=(const SingletonHolder&) = delete;

	std::atomic<T*> _instance;
	Vornex::Platform::SpinLock _lock;
	bool _released;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_SingletonHolder_INCLUDED
