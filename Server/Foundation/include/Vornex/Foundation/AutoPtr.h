#ifndef Vornex_Foundation_AutoPtr_INCLUDED
#define Vornex_Foundation_AutoPtr_INCLUDED

#include "Vornex/Foundation/DebugBreak.h"

#include <Poco/Exception.h>

#include <cstdio>
#include <type_traits>
#include <utility>

namespace Vornex {
namespace Foundation {

namespace Detail {

template <class U, class = void>
struct HasRetain: std::false_type
{
};

template <class U>
struct HasRetain<U, decltype(void(std::declval<U*>()->retain()))>: std::true_type
{
};

template <class U>
inline bool retainObject(U* p, std::true_type)
{
	return p->retain();
}

template <class U>
inline bool retainObject(U* p, std::false_type)
{
	// Poco's own reference-counted objects can always be duplicated.
	p->duplicate();
	return true;
}

} // namespace Detail

template <class T>
class AutoPtr
	/// Owns one reference of an intrusively reference-counted object
	/// (a RefCountedObject, or one of Poco's reference-counted objects).
	///
	/// Constructing from a raw pointer adopts the caller's reference; every
	/// new reference (copies, shared construction, cast) is taken through
	/// GenericRetainer and fails on a dying object, leaving the pointer empty.
{
public:
	typedef T element_type;

	template <class U>
	struct GenericRetainer
		/// Takes every new reference an AutoPtr holds.
	{
		static bool retain(U* p)
			/// Calls the object's retain(); on failure writes a warning and
			/// the debug-break notice to standard error and returns false.
		{
			if (Detail::retainObject(p, Detail::HasRetain<U>()))
				return true;
			std::fputs("Warning: AutoPtr failed to retain object!", stderr);
			std::fflush(stderr);
			debugBreak();
			return false;
		}
	};

	typedef GenericRetainer<T> Retainer;

	AutoPtr() noexcept: _ptr(nullptr)
	{
	}

	AutoPtr(T* ptr) noexcept: _ptr(ptr)
		/// Adopts the caller's reference.
	{
	}

	AutoPtr(T* ptr, bool shared): _ptr(ptr)
		/// With shared set, takes a new reference; a failed retain leaves the
		/// pointer empty. Without it, adopts.
	{
		if (shared && _ptr && !Retainer::retain(_ptr))
			_ptr = nullptr;
	}

	AutoPtr(const AutoPtr& other): _ptr(other._ptr)
	{
		if (_ptr && !Retainer::retain(_ptr))
			_ptr = nullptr;
	}

	AutoPtr(AutoPtr&& other) noexcept: _ptr(other._ptr)
		/// Takes the other's reference over; the other becomes empty.
	{
		other._ptr = nullptr;
	}

	template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
	AutoPtr(const AutoPtr<U>& other): _ptr(other.get())
	{
		if (_ptr && !Retainer::retain(_ptr))
			_ptr = nullptr;
	}

	template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
	AutoPtr(AutoPtr<U>&& other) noexcept: _ptr(other.detach())
	{
	}

	~AutoPtr()
	{
		if (_ptr)
			_ptr->release();
	}

	AutoPtr& assign(const AutoPtr& other)
		/// Releases the current pointee and takes a new reference of the
		/// other's; empty when that retain fails. Nothing happens for itself.
	{
		if (&other == this)
			return *this;
		T* old = _ptr;
		_ptr = other._ptr;
		if (_ptr && !Retainer::retain(_ptr))
			_ptr = nullptr;
		if (old)
			old->release();
		return *this;
	}

	template <class U>
	AutoPtr& assign(const AutoPtr<U>& other)
		/// Nothing happens when both hold the same object.
	{
		T* ptr = other.get();
		if (ptr == _ptr)
			return *this;
		T* old = _ptr;
		_ptr = ptr;
		if (_ptr && !Retainer::retain(_ptr))
			_ptr = nullptr;
		if (old)
			old->release();
		return *this;
	}

	AutoPtr& assign(T* ptr)
		/// Adopts ptr; nothing happens when it is the one already held.
	{
		if (ptr == _ptr)
			return *this;
		T* old = _ptr;
		_ptr = ptr;
		if (old)
			old->release();
		return *this;
	}

	AutoPtr& assign(T* ptr, bool shared)
	{
		if (ptr == _ptr)
			return *this;
		return assign(AutoPtr(ptr, shared));
	}

	AutoPtr& operator=(const AutoPtr& other)
	{
		return assign(other);
	}

	AutoPtr& operator=(AutoPtr&& other) noexcept
	{
		if (&other != this)
		{
			T* old = _ptr;
			_ptr = other._ptr;
			other._ptr = nullptr;
			if (old)
				old->release();
		}
		return *this;
	}

	template <class U>
	AutoPtr& operator=(const AutoPtr<U>& other)
	{
		return assign(other);
	}

	AutoPtr& operator=(T* ptr)
	{
		return assign(ptr);
	}

	void reset()
		/// Releases the pointee; the pointer becomes empty.
	{
		T* old = _ptr;
		_ptr = nullptr;
		if (old)
			old->release();
	}

	void swap(AutoPtr& other) noexcept
	{
		std::swap(_ptr, other._ptr);
	}

	T* detach() noexcept
		/// Gives up the held reference to the caller; the pointer becomes empty.
	{
		T* ptr = _ptr;
		_ptr = nullptr;
		return ptr;
	}

	template <class U>
	AutoPtr<U> cast() const
		/// A new reference of the pointee as U, empty when the pointer is
		/// empty, the cast fails or the retain fails.
	{
		U* ptr = dynamic_cast<U*>(_ptr);
		if (!ptr)
			return AutoPtr<U>();
		return AutoPtr<U>(ptr, true);
	}

	T* operator->() const
	{
		if (!_ptr)
			throw Poco::NullPointerException();
		return _ptr;
	}

	T& operator*() const
	{
		if (!_ptr)
			throw Poco::NullPointerException();
		return *_ptr;
	}

	T* get() const noexcept
		/// The raw pointer; never throws.
	{
		return _ptr;
	}

	bool isNull() const noexcept
	{
		return _ptr == nullptr;
	}

	explicit operator bool() const noexcept
	{
		return _ptr != nullptr;
	}

	bool operator!() const noexcept
	{
		return _ptr == nullptr;
	}

	template <class U>
	bool operator==(const AutoPtr<U>& other) const noexcept { return _ptr == other.get(); }
	template <class U>
	bool operator!=(const AutoPtr<U>& other) const noexcept { return _ptr != other.get(); }
	template <class U>
	bool operator<(const AutoPtr<U>& other) const noexcept { return _ptr < other.get(); }
	bool operator==(const T* ptr) const noexcept { return _ptr == ptr; }
	bool operator!=(const T* ptr) const noexcept { return _ptr != ptr; }

private:
	T* _ptr;
};

template <class T>
inline void swap(AutoPtr<T>& a, AutoPtr<T>& b) noexcept
{
	a.swap(b);
}

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_AutoPtr_INCLUDED
