#ifndef Vornex_Platform_SpinLock_INCLUDED
#define Vornex_Platform_SpinLock_INCLUDED

#include <atomic>
#include <thread>

namespace Vornex {
namespace Platform {

class SpinLock
	/// A lock for the shortest critical sections (reference counts, event
	/// lists, category look-ups). Not recursive; never held across a call
	/// that can block.
{
public:
	SpinLock() noexcept = default;
	SpinLock(const SpinLock&) = delete;
	SpinLock& operator=(const SpinLock&) = delete;

	void lock() noexcept
		/// Spins until the lock is taken; yields the thread after a while.
	{
		unsigned spins = 0;
		while (_flag.test_and_set(std::memory_order_acquire))
		{
			if (++spins > 64)
			{
				std::this_thread::yield();
				spins = 0;
			}
		}
	}

	bool tryLock() noexcept
		/// Takes the lock when it is free; returns whether it did.
	{
		return !_flag.test_and_set(std::memory_order_acquire);
	}

	void unlock() noexcept
	{
		_flag.clear(std::memory_order_release);
	}

private:
	std::atomic_flag _flag = ATOMIC_FLAG_INIT;
};

class SpinLockGuard
	/// Holds a SpinLock for the life of the guard.
{
public:
	explicit SpinLockGuard(SpinLock& lock) noexcept: _lock(lock) { _lock.lock(); }
	~SpinLockGuard() { _lock.unlock(); }
	SpinLockGuard(const SpinLockGuard&) = delete;
	SpinLockGuard& operator=(const SpinLockGuard&) = delete;

private:
	SpinLock& _lock;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_SpinLock_INCLUDED
