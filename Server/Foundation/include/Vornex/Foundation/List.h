/*
 * Adds list operations to WrapperBase, whose _container pointer every search, clear and append
 * here goes through.
 */
#ifndef Vornex_Foundation_List_INCLUDED
#define Vornex_Foundation_List_INCLUDED

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/WrapperBase.h"

#include <algorithm>
#include <list>
#include <memory>

namespace Vornex {
namespace Foundation {

template <class T, class Allocator = std::allocator<T>, class Container = std::list<T, Allocator> >
class List: public WrapperBase<Container, List<T, Allocator, Container> >
	/// A std::list held by value, copied deeply.
{
public:
	typedef WrapperBase<Container, List<T, Allocator, Container> > Base;

	List()
	{
	}

	// Being declared, this suppresses the implicit move constructor, so std::move on a List still
	// copies.
	List(const List& other): Base(other)
	{
	}

	List(const Pick<List>& pick)
	{
		// Base is already default-constructed here, so apply() gets a usable list.
		pick.apply(*this);
	}

	List(std::initializer_list<T> values): Base(new Container(values))
	{
	}

	List& operator=(const List& other)
	{
		Base::operator=(other);
		return *this;
	}

	bool contains(const T& value) const
		/// Linear search with ==.
	{
		// Instantiated only when called, so element types without == still work in a List; an
		// empty list gives false.
		return std::find(this->_container->begin(), this->_container->end(), value) != this->_container->end();
	}

	void clear()
	{
		this->_container->clear();
	}

	void push_back(const T& value) { this->_container->push_back(value); }
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_List_INCLUDED
