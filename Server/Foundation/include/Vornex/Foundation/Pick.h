#ifndef Vornex_Foundation_Pick_INCLUDED
#define Vornex_Foundation_Pick_INCLUDED

#include <Poco/Exception.h>

namespace Vornex {
namespace Foundation {

template <class T>
class Pick
	/// One-shot hand-over of a container (or of a value type with swap) by
	/// swapping. A function builds a local container and returns a Pick of
	/// it; the receiver constructs its own container from the Pick.
{
public:
	explicit Pick(const T& source): _applied(false)
		/// Takes the source's contents, leaving the source empty, although
		/// it is passed as a constant reference.
	{
		_picked.swap(const_cast<T&>(source));
	}

	Pick(const Pick& other): _applied(other._applied)
		/// Copying a Pick moves its contents on to the copy.
	{
		_picked.swap(const_cast<Pick&>(other)._picked);
	}

	void apply(T& target) const
		/// Swaps the picked contents into target. The target's former
		/// contents stay in the Pick and go with it.
	{
		if (_applied)
			throw Poco::IllegalStateException("Pick has already been applied! You can only apply pick once");
		_picked.swap(target);
		_applied = true;
	}

	void apply(T* target) const
	{
		if (!target)
			throw Poco::NullPointerException("Can not apply Pick to null object.");
		apply(*target);
	}

	bool applied() const
	{
		return _applied;
	}

private:
	Pick& operator=(const Pick&) = delete;

	mutable T _picked;
	mutable bool _applied;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Pick_INCLUDED
