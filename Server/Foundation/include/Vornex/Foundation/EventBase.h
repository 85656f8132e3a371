#ifndef Vornex_Foundation_EventBase_INCLUDED
#define Vornex_Foundation_EventBase_INCLUDED

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/TypeList.h"
#include "Vornex/Platform/SpinLock.h"

namespace Vornex {
namespace Foundation {

template <class R, class Params, class Unused = void>
class EventBase
	/// A multicast event with one argument. Callbacks are registered and
	/// removed by id; how a firing calls them is left to the subclass.
{
public:
	typedef Callback<R, Params> CallbackType;
	typedef Callback<R, NullType> BoundCallbackType;
	typedef typename Private::ParamType<typename Params::HeadType>::Type ArgumentType;

	struct CallbackRecord
	{
		CallbackType callback;
		unsigned long id;
	};

	struct BoundCallbackRecord
	{
		BoundCallbackType callback;
		unsigned long id;
	};

	EventBase(): _lastId(0)
	{
	}

	virtual ~EventBase()
	{
	}

	unsigned long registerCallback(const CallbackType& callback)
		/// Appends a copy of the callback; returns its id (1 for the first).
	{
		Vornex::Platform::SpinLockGuard guard(_lock);
		unsigned long id = ++_lastId;
		_records->push_back(CallbackRecord{callback, id});
		return id;
	}

	void unregisterCallback(unsigned long id)
		/// Removes the registration with the given id; an unknown id changes nothing.
	{
		List<CallbackRecord> removed;
		{
			Vornex::Platform::SpinLockGuard guard(_lock);
			for (auto it = _records->begin(); it != _records->end(); ++it)
			{
				if (it->id == id)
				{
					// Destroyed outside the lock: the callback may hold the last
					// reference of an object whose destructor uses this event.
					removed->splice(removed->end(), *_records, it);
					break;
				}
			}
		}
	}

	void fire(ArgumentType argument) const
		/// Calls the callbacks registered when the firing starts, with the argument.
	{
		List<BoundCallbackRecord> bound;
		{
			Vornex::Platform::SpinLockGuard guard(_lock);
			for (const CallbackRecord& record: *_records)
				bound->push_back(BoundCallbackRecord{record.callback.template bind<0>(argument), record.id});
		}
		fireCallbacks(bound);
	}

protected:
	virtual void fireCallbacks(const List<BoundCallbackRecord>& records) const = 0;

	bool isRegistered(unsigned long id) const
		/// Whether id is registered; call with the lock held.
	{
		for (const CallbackRecord& record: *_records)
		{
			if (record.id == id)
				return true;
		}
		return false;
	}

	mutable Vornex::Platform::SpinLock _lock;

private:
	EventBase(const EventBase&) = delete;
	EventBase& operator=(const EventBase&) = delete;

	unsigned long _lastId;
	List<CallbackRecord> _records;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_EventBase_INCLUDED
