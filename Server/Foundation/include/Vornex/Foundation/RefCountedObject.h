#ifndef Vornex_Foundation_RefCountedObject_INCLUDED
#define Vornex_Foundation_RefCountedObject_INCLUDED

#include "Vornex/Platform/SpinLock.h"

#include <cstdint>

namespace Vornex {
namespace Foundation {

class RefCountedObject
	/// Base of objects that live under an intrusive reference count.
	///
	/// The creator owns the first reference (the count starts at 1). When the
	/// last reference is released the count is set to the dying mark (-42)
	/// before the object is deleted; from then on retain() fails and release()
	/// does nothing, so nobody can resurrect an object that is being destroyed.
{
public:
	enum
	{
		DYING = -42 /// Count value of an object whose destruction has begun.
	};

	RefCountedObject();

	virtual bool retain() const;
		/// Takes a reference. Returns false, changing nothing, when the
		/// object is dying.

	virtual void release() const;
		/// Gives a reference back. The release that drops the count to zero
		/// marks the object dying and calls deleteInstance() outside the lock.

	virtual void deleteInstance();
		/// Disposes of the object once its last reference is gone. The default
		/// deletes it; overrides must end in the object's deletion.

	virtual ~RefCountedObject();

	std::int32_t referenceCount() const;
		/// The current count (DYING once destruction has begun).

	bool isDying() const;
		/// Whether the count holds the dying mark.

private:
	RefCountedObject(const RefCountedObject&) = delete;
	RefCountedObject& operator=(const RefCountedObject&) = delete;

	mutable Vornex::Platform::SpinLock _lock;
	mutable std::int32_t _count;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_RefCountedObject_INCLUDED
