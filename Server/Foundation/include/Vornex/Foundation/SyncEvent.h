#ifndef Vornex_Foundation_SyncEvent_INCLUDED
#define Vornex_Foundation_SyncEvent_INCLUDED

#include "Vornex/Foundation/EventBase.h"

namespace Vornex {
namespace Foundation {

template <class R, class Params>
class SyncEvent: public EventBase<R, Params, void>
	/// Calls its callbacks on the firing thread, in registration order.
	/// A callback unregistered before its turn is not called, nor one whose
	/// object is dying; callbacks run without the event's lock.
{
public:
	typedef EventBase<R, Params, void> Base;
	typedef typename Base::BoundCallbackRecord BoundCallbackRecord;
	typedef typename Base::BoundCallbackType BoundCallbackType;

protected:
	void fireCallbacks(const List<BoundCallbackRecord>& records) const override
	{
		for (const BoundCallbackRecord& record: *records)
		{
			BoundCallbackType local;
			bool call = false;
			{
				Vornex::Platform::SpinLockGuard guard(this->_lock);
				if (this->isRegistered(record.id))
				{
					local = record.callback;
					// Only a reference actually taken is given back: a dying
					// object may be freed as soon as we leave the lock.
					if (local.retainInstance())
					{
						local.setInstanceRetained(true);
						call = !local.isEmpty();
					}
				}
			}
			if (call)
				local();
		}
	}
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_SyncEvent_INCLUDED
