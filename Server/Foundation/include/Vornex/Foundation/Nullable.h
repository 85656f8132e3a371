#ifndef Vornex_Foundation_Nullable_INCLUDED
#define Vornex_Foundation_Nullable_INCLUDED

#include <Poco/Exception.h>

#include <utility>

namespace Vornex {
namespace Foundation {

template <class T>
class Nullable
	/// An optional value on the heap; reading an empty one throws.
{
public:
	Nullable(): _value(nullptr)
	{
	}

	Nullable(const T& value): _value(new T(value))
	{
	}

	Nullable(const Nullable& other): _value(other._value ? new T(*other._value) : nullptr)
	{
	}

	~Nullable()
	{
		delete _value;
	}

	Nullable& operator=(const Nullable& other)
	{
		assign(other);
		return *this;
	}

	Nullable& operator=(const T& value)
	{
		assign(value);
		return *this;
	}

	void assign(const T& value)
		/// Replaces the value with a copy of the given one.
	{
		T* copy = new T(value);
		delete _value;
		_value = copy;
	}

	void assign(const Nullable& other)
	{
		Nullable copy(other);
		std::swap(_value, copy._value);
	}

	void clear()
	{
		delete _value;
		_value = nullptr;
	}

	bool isNull() const
	{
		return _value == nullptr;
	}

	T& value()
		/// The value; throws Poco::NullValueException when empty.
	{
		if (!_value)
			throw Poco::NullValueException();
		return *_value;
	}

	const T& value() const
	{
		if (!_value)
			throw Poco::NullValueException();
		return *_value;
	}

	void swap(Nullable& other) noexcept
	{
		std::swap(_value, other._value);
	}

private:
	T* _value;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Nullable_INCLUDED
