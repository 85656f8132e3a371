#ifndef Vornex_Foundation_WeakPtr_INCLUDED
#define Vornex_Foundation_WeakPtr_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/TypeList.h"
#include "Vornex/Platform/SpinLock.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Foundation {

template <class T>
class WeakPtr
	/// Observes a RefCountedObjectWithDeleteEvent without owning it. get()
	/// gives a strong reference, or an empty one once the target is dying.
	/// Every WeakPtr has its own registration on the target's delete event.
{
public:
	class WeakPtrImpl: public RefCountedObject
	{
	public:
		class Cleaner: public RefCountedObject
			/// Registered on the target's delete event; may outlive its impl.
		{
		public:
			explicit Cleaner(WeakPtrImpl* impl): _impl(impl)
			{
			}

			void clean(void*)
			{
				Vornex::Platform::SpinLockGuard guard(_lock);
				if (_impl)
					_impl->deleteCallback(nullptr);
			}

			void detach()
				/// Called by a dying impl: later events find nothing to clear.
			{
				Vornex::Platform::SpinLockGuard guard(_lock);
				_impl = nullptr;
			}

		private:
			WeakPtrImpl* _impl;
			Vornex::Platform::SpinLock _lock;
		};

		typedef Callback<void, TypeList<void*, NullType> > CleanCallback;

		WeakPtrImpl(): _target(nullptr), _counted(nullptr), _event(nullptr), _id(NO_ID), _cleaner(new Cleaner(this))
		{
		}

		~WeakPtrImpl() override
		{
			assign(static_cast<T*>(nullptr));
			_cleaner->detach();
		}

		void assign(T* target)
		{
			T* guard = nullptr;
			{
				Poco::FastMutex::ScopedLock lock(_mutex);
				// The guard reference keeps the target alive while registering.
				if (target && target->retain())
					guard = target;
				else
					target = nullptr;
				if (_id != NO_ID && _target)
					_event->unregisterCallback(_id);
				_target = target;
				if (_target)
				{
					// Taken while the target is alive: later the target may be
					// in its destructors on another thread, when neither its
					// virtual functions nor its virtual bases may be reached.
					_counted = _target;
					_event = &_target->deleteEvent();
					CleanCallback callback(_cleaner.get(), &Cleaner::clean, ReferenceOwnershipPolicy<Cleaner>());
					_id = _event->registerCallback(callback);
				}
				else
				{
					clear();
				}
			}
			if (guard)
				guard->release();
		}

		void assign(const WeakPtrImpl& other)
		{
			AutoPtr<T> strong = other.get();
			assign(strong.get());
		}

		AutoPtr<T> get() const
		{
			Poco::FastMutex::ScopedLock lock(_mutex);
			// While the target is set, its delete event cannot get past our
			// Cleaner, so the object's memory is still there.
			if (_target && _counted->RefCountedObject::retain())
				return AutoPtr<T>(_target);
			return AutoPtr<T>();
		}

		T* target() const
			/// The current target as a raw pointer, without a reference.
		{
			Poco::FastMutex::ScopedLock lock(_mutex);
			return _target;
		}

		void deleteCallback(void*)
		{
			Poco::FastMutex::ScopedLock lock(_mutex);
			clear();
		}

	private:
		void clear()
		{
			_id = NO_ID;
			_target = nullptr;
			_counted = nullptr;
			_event = nullptr;
		}

		static constexpr unsigned long NO_ID = static_cast<unsigned long>(-1);

		T* _target;
		const RefCountedObject* _counted;
		ObjectWithDeleteEvent::DeleteEvent* _event;
		mutable Poco::FastMutex _mutex;
		unsigned long _id;
		AutoPtr<Cleaner> _cleaner;
	};

	WeakPtr(): _impl(new WeakPtrImpl)
	{
	}

	WeakPtr(T* target): _impl(new WeakPtrImpl)
	{
		_impl->assign(target);
	}

	WeakPtr(const AutoPtr<T>& target): _impl(new WeakPtrImpl)
	{
		_impl->assign(target.get());
	}

	WeakPtr(const WeakPtr& other): _impl(new WeakPtrImpl)
	{
		_impl->assign(*other._impl);
	}

	WeakPtr& operator=(T* target)
	{
		_impl->assign(target);
		return *this;
	}

	WeakPtr& operator=(const AutoPtr<T>& target)
	{
		_impl->assign(target.get());
		return *this;
	}

	WeakPtr& operator=(const WeakPtr& other)
	{
		if (&other != this)
			_impl->assign(*other._impl);
		return *this;
	}

	AutoPtr<T> get() const
		/// A strong reference to the target, or empty.
	{
		return _impl->get();
	}

	bool operator==(const WeakPtr& other) const
		/// Compares the current targets.
	{
		return _impl->target() == other._impl->target();
	}

	bool operator!=(const WeakPtr& other) const
	{
		return !(*this == other);
	}

private:
	AutoPtr<WeakPtrImpl> _impl;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_WeakPtr_INCLUDED
