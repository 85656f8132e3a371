/*
 * Counts references under a spin lock, starting at one for the creator, and deletes the object on
 * the last release. That release sets the count to DYING; from then on retain answers false and
 * release does nothing, so calls made during destruction cannot start a second deletion.
 */
#include "Vornex/Foundation/RefCountedObject.h"

namespace Vornex {
namespace Foundation {

using Vornex::Platform::SpinLockGuard;

RefCountedObject::RefCountedObject(): _count(1)
{
}

RefCountedObject::~RefCountedObject()
{
}

bool RefCountedObject::retain() const
{
	SpinLockGuard guard(_lock);
	if (_count == DYING)
		return false;
	++_count;
	return true;
}

void RefCountedObject::release() const
{
	bool last = false;
	{
		SpinLockGuard guard(_lock);
		if (_count == DYING)
			return;
		std::int32_t count = _count - 1;
		if (count == 0)
		{
			_count = DYING;
			last = true;
		}
		else
		{
			_count = count;
		}
	}
	// Deletes only after the guard's block has ended, because the lock is a member of the object
	// that goes away.
	if (last)
		const_cast<RefCountedObject*>(this)->deleteInstance();
}

void RefCountedObject::deleteInstance()
{
	delete this;
}

std::int32_t RefCountedObject::referenceCount() const
{
	SpinLockGuard guard(_lock);
	return _count;
}

bool RefCountedObject::isDying() const
{
	return referenceCount() == DYING;
}

} } // namespace Vornex::Foundation
