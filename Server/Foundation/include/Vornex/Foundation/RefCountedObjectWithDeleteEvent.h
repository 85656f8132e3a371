#ifndef Vornex_Foundation_RefCountedObjectWithDeleteEvent_INCLUDED
#define Vornex_Foundation_RefCountedObjectWithDeleteEvent_INCLUDED

#include "Vornex/Foundation/ObjectWithDeleteEvent.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/SyncEvent.h"

namespace Vornex {
namespace Foundation {

class RefCountedObjectWithDeleteEvent: public virtual RefCountedObject, public virtual ObjectWithDeleteEvent
	/// A reference-counted object that fires its delete event from its
	/// destructor, after every derived destructor has run. WeakPtr relies
	/// on it. Callbacks registered on the event must not throw.
{
public:
	RefCountedObjectWithDeleteEvent();

	~RefCountedObjectWithDeleteEvent() override;

	DeleteEvent& deleteEvent() override;

private:
	SyncEvent<void, TypeList<void*, NullType> > _deleteEvent;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_RefCountedObjectWithDeleteEvent_INCLUDED
