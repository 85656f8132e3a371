#ifndef Vornex_Foundation_ObjectWithDeleteEvent_INCLUDED
#define Vornex_Foundation_ObjectWithDeleteEvent_INCLUDED

#include "Vornex/Foundation/EventBase.h"
#include "Vornex/Foundation/TypeList.h"

namespace Vornex {
namespace Foundation {

class ObjectWithDeleteEvent
	/// An object that announces its destruction. The event's argument is
	/// the dying object's address.
{
public:
	typedef EventBase<void, TypeList<void*, NullType>, void> DeleteEvent;

	virtual DeleteEvent& deleteEvent() = 0;

protected:
	~ObjectWithDeleteEvent() = default;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_ObjectWithDeleteEvent_INCLUDED
