#ifndef Vornex_Foundation_Vector_INCLUDED
#define Vornex_Foundation_Vector_INCLUDED

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/WrapperBase.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace Vornex {
namespace Foundation {

template <class T, class Allocator = std::allocator<T>, class Container = std::vector<T, Allocator> >
class Vector: public WrapperBase<Container, Vector<T, Allocator, Container> >
	/// A std::vector held by value, copied deeply.
{
public:
	typedef WrapperBase<Container, Vector<T, Allocator, Container> > Base;

	Vector()
	{
	}

	Vector(const Vector& other): Base(other)
	{
	}

	Vector(const Pick<Vector>& pick)
	{
		pick.apply(*this);
	}

	template <class InputIt>
	Vector(InputIt first, InputIt last, const Allocator& allocator = Allocator()):
		Base(new Container(first, last, allocator))
	{
	}

	Vector(std::initializer_list<T> values): Base(new Container(values))
	{
	}

	Vector& operator=(const Vector& other)
	{
		Base::operator=(other);
		return *this;
	}

	void erase(const T& value)
		/// Removes every element equal to value.
	{
		this->_container->erase(std::remove(this->_container->begin(), this->_container->end(), value), this->_container->end());
	}

	void resize(typename Container::size_type count, const T& fill = T())
	{
		this->_container->resize(count, fill);
	}

	T& operator[](typename Container::size_type i) { return (*this->_container)[i]; }
	const T& operator[](typename Container::size_type i) const { return (*this->_container)[i]; }
	void push_back(const T& value) { this->_container->push_back(value); }
	void clear() { this->_container->clear(); }
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Vector_INCLUDED
