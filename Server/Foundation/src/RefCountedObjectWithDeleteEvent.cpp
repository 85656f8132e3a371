/*
 * Fires a delete event with the object's address from the destructor, when the parts of derived
 * classes are already gone.
 */
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"

namespace Vornex {
namespace Foundation {

RefCountedObjectWithDeleteEvent::RefCountedObjectWithDeleteEvent()
{
}

RefCountedObjectWithDeleteEvent::~RefCountedObjectWithDeleteEvent()
{
	_deleteEvent.fire(static_cast<void*>(this));
}

ObjectWithDeleteEvent::DeleteEvent& RefCountedObjectWithDeleteEvent::deleteEvent()
{
	return _deleteEvent;
}

} } // namespace Vornex::Foundation
