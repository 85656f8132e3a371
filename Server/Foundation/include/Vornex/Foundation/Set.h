/*
 * Adds membership tests, clearing and construction from a value list or a Pick to the container
 * that WrapperBase reaches through _container.
 */
#ifndef Vornex_Foundation_Set_INCLUDED
#define Vornex_Foundation_Set_INCLUDED

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/WrapperBase.h"

#include <functional>
#include <memory>
#include <set>

namespace Vornex {
namespace Foundation {

template <class T, class Compare = std::less<T>, class Allocator = std::allocator<T>,
	class Container = std::set<T, Compare, Allocator> >
class Set: public WrapperBase<Container, Set<T, Compare, Allocator, Container> >
	/// A std::set held by value, copied deeply.
{
public:
	typedef WrapperBase<Container, Set<T, Compare, Allocator, Container> > Base;

	Set()
	{
	}

	Set(const Set& other): Base(other)
	{
	}

	Set(const Pick<Set>& pick)
	{
		// Swaps the picked contents in; a Pick that was already applied throws
		// Poco::IllegalStateException.
		pick.apply(*this);
	}

	// With the default container duplicates collapse: {2, 1, 2} gives 1, 2.
	Set(std::initializer_list<T> values): Base(new Container(values))
	{
	}

	Set& operator=(const Set& other)
	{
		Base::operator=(other);
		return *this;
	}

	bool contains(const T& value) const
	{
		// In a std::set, Compare decides what matches, not operator==.
		return this->_container->find(value) != this->_container->end();
	}

	void clear() { this->_container->clear(); }
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Set_INCLUDED
