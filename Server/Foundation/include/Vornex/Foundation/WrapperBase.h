#ifndef Vornex_Foundation_WrapperBase_INCLUDED
#define Vornex_Foundation_WrapperBase_INCLUDED

#include <utility>

namespace Vornex {
namespace Foundation {

template <class Container, class Derived>
class WrapperBase
	/// Owns one heap-allocated standard container and copies it deeply.
	/// Member access (-> and *) yields the container; the pointer is never
	/// null while the wrapper exists.
{
public:
	typedef Container ContainerType;
	typedef typename Container::value_type value_type;
	typedef typename Container::iterator iterator;
	typedef typename Container::const_iterator const_iterator;
	typedef typename Container::size_type size_type;

	WrapperBase(): _container(new Container)
	{
	}

	explicit WrapperBase(Container* adopted): _container(adopted)
		/// Takes ownership of a container allocated by the caller.
	{
	}

	WrapperBase(const WrapperBase& other): _container(new Container(*other._container))
	{
	}

	WrapperBase& operator=(const WrapperBase& other)
	{
		if (this != &other)
		{
			Container* copy = new Container(*other._container);
			delete _container;
			_container = copy;
		}
		return *this;
	}

	virtual ~WrapperBase()
	{
		delete _container;
		_container = nullptr;
	}

	Container* operator->() { return _container; }
	const Container* operator->() const { return _container; }
	Container& operator*() { return *_container; }
	const Container& operator*() const { return *_container; }
	Container& container() { return *_container; }
	const Container& container() const { return *_container; }

	void swap(WrapperBase& other) noexcept
		/// Exchanges the contents (the containers) of two wrappers.
	{
		std::swap(_container, other._container);
	}

	iterator begin() { return _container->begin(); }
	iterator end() { return _container->end(); }
	const_iterator begin() const { return _container->begin(); }
	const_iterator end() const { return _container->end(); }
	size_type size() const { return _container->size(); }
	bool empty() const { return _container->empty(); }

	bool operator==(const WrapperBase& other) const { return *_container == *other._container; }
	bool operator!=(const WrapperBase& other) const { return *_container != *other._container; }
	bool operator<(const WrapperBase& other) const { return *_container < *other._container; }

protected:
	Container* _container;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_WrapperBase_INCLUDED
