#ifndef Vornex_Foundation_OwnershipPolicy_INCLUDED
#define Vornex_Foundation_OwnershipPolicy_INCLUDED

namespace Vornex {
namespace Foundation {

template <class T>
class ReferenceOwnershipPolicy
	/// As a hold policy, a member-function callback keeps its object alive.
	/// As a call policy, a call is skipped when the object is dying.
{
public:
	static void hold(T* object)
	{
		if (object)
			object->retain();
	}

	static void unhold(T* object)
	{
		if (object)
			object->release();
	}

	static bool retainInstance(T* object)
	{
		return object && object->retain();
	}

	static void releaseInstance(T* object)
	{
		if (object)
			object->release();
	}
};

template <class T>
class DoNothingOwnershipPolicy
	/// The callback keeps a plain pointer and calls unconditionally.
{
public:
	static void hold(T*)
	{
	}

	static void unhold(T*)
	{
	}

	static bool retainInstance(T*)
	{
		return true;
	}

	static void releaseInstance(T*)
	{
	}
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_OwnershipPolicy_INCLUDED
