#ifndef Vornex_Foundation_Map_INCLUDED
#define Vornex_Foundation_Map_INCLUDED

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/WrapperBase.h"

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

namespace Vornex {
namespace Foundation {

template <class Key, class Value, class Compare = std::less<Key>,
	class Allocator = std::allocator<std::pair<const Key, Value> >,
	class Container = std::map<Key, Value, Compare, Allocator> >
class Map: public WrapperBase<Container, Map<Key, Value, Compare, Allocator, Container> >
	/// A std::map held by value, copied deeply.
{
public:
	typedef WrapperBase<Container, Map<Key, Value, Compare, Allocator, Container> > Base;

	Map()
	{
	}

	Map(const Map& other): Base(other)
	{
	}

	Map(const Pick<Map>& pick)
	{
		pick.apply(*this);
	}

	template <class InputIt>
	Map(InputIt first, InputIt last, const Compare& compare = Compare(), const Allocator& allocator = Allocator()):
		Base(new Container(first, last, compare, allocator))
	{
	}

	Map(std::initializer_list<typename Container::value_type> values): Base(new Container(values))
	{
	}

	Map& operator=(const Map& other)
	{
		Base::operator=(other);
		return *this;
	}

	Value& at(const Key& key)
		/// The mapped value; throws std::out_of_range when the key is absent.
	{
		typename Container::iterator it = this->_container->find(key);
		if (it == this->_container->end())
			throw std::out_of_range("Map index is out of range");
		return it->second;
	}

	const Value& at(const Key& key) const
	{
		typename Container::const_iterator it = this->_container->find(key);
		if (it == this->_container->end())
			throw std::out_of_range("Map index is out of range");
		return it->second;
	}

	Value get(const Key& key, const Value& defaultValue) const
		/// The mapped value, or a copy of defaultValue when the key is absent.
		/// Returned by value: the default is often a temporary of the caller.
	{
		typename Container::const_iterator it = this->_container->find(key);
		if (it == this->_container->end())
			return defaultValue;
		return it->second;
	}

	bool contains(const Key& key) const
	{
		return this->_container->find(key) != this->_container->end();
	}

	Value& operator[](const Key& key) { return (*this->_container)[key]; }
	void clear() { this->_container->clear(); }
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Map_INCLUDED
