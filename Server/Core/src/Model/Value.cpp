#include "Vornex/Tindral/Model/Value.h"

#include <Poco/DateTimeFormatter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

Poco::Int64 wrappingProduct(Poco::Int64 a, Poco::Int64 b)
	/// a × b in 64-bit two's complement; an overflow wraps instead of being
	/// undefined.
{
	return static_cast<Poco::Int64>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

bool fractionLess(const Fraction& a, const Fraction& b)
{
	return wrappingProduct(a.numerator, b.denominator) < wrappingProduct(b.numerator, a.denominator);
}

bool fractionEqual(const Fraction& a, const Fraction& b)
{
	if (a.denominator == 0 || b.denominator == 0)
		return a.denominator == 0 && b.denominator == 0;
	return wrappingProduct(a.numerator, b.denominator) == wrappingProduct(b.numerator, a.denominator);
}

bool bytesLess(const Buffer& a, const Buffer& b)
{
	const Buffer::ByteVector& x = a.data();
	const Buffer::ByteVector& y = b.data();
	return std::lexicographical_compare(x->begin(), x->end(), y->begin(), y->end());
}

bool needsQuotes(const String& text)
{
	return text.find_first_of(" \n,:;") != std::string::npos && text.find('"') == std::string::npos;
}

} // namespace

Value::Value():
	_type(TYPE_EMPTY),
	_number(0.0),
	_boolean(false),
	_timestamp(0)
{
}

Value::Value(int number): Value()
{
	_type = TYPE_NUMBER;
	_number = number;
}

Value::Value(double number): Value()
{
	_type = TYPE_NUMBER;
	_number = number;
}

Value::Value(bool boolean): Value()
{
	_type = TYPE_BOOLEAN;
	_boolean = boolean;
}

Value::Value(const char* text): Value()
{
	_type = TYPE_STRING;
	if (text)
		_string = text;
}

Value::Value(const String& text): Value()
{
	_type = TYPE_STRING;
	_string = text;
}

Value::Value(const Buffer& bytes, const String& mimeType): Value()
{
	_type = TYPE_BUFFER;
	_buffer = bytes;
	_mimeType = mimeType;
}

Value::Value(const Fraction& fraction): Value()
{
	_type = TYPE_FRACTION;
	_fraction = fraction;
}

Value::Value(const Poco::Timestamp& timestamp): Value()
{
	_type = TYPE_TIMESTAMP;
	_timestamp = timestamp;
}

Value::Value(const Vornex::Foundation::Pick<Value>& pick): Value()
{
	pick.apply(*this);
}

Value::Value(const Value& other) = default;

Value& Value::operator=(const Value& other) = default;

void Value::swap(Value& other) noexcept
{
	std::swap(_type, other._type);
	_string.swap(other._string);
	std::swap(_number, other._number);
	std::swap(_boolean, other._boolean);
	std::swap(_buffer, other._buffer);
	_mimeType.swap(other._mimeType);
	std::swap(_fraction, other._fraction);
	std::swap(_timestamp, other._timestamp);
}

void Value::init(Type type)
{
	Value reset;
	swap(reset);
	_type = type;
}

int Value::intValue() const
{
	const double rounded = _number > 0 ? std::floor(_number + 0.5) : std::ceil(_number - 0.5);
	return static_cast<int>(rounded);
}

String Value::toString() const
{
	switch (_type)
	{
	case TYPE_EMPTY:
		return "<empty>";
	case TYPE_STRING:
		return needsQuotes(_string) ? String("\"" + _string + "\"") : _string;
	case TYPE_NUMBER:
		return String::number(_number);
	case TYPE_BOOLEAN:
		return _boolean ? "true" : "false";
	case TYPE_BUFFER:
	{
		String text;
		if (!_mimeType.empty())
			text = _mimeType + " ";
		text += String::number(static_cast<unsigned long>(_buffer.size()));
		text += " bytes";
		return text;
	}
	case TYPE_FRACTION:
		return String::number(static_cast<long long>(_fraction.numerator)) + "/"
			+ String::number(static_cast<long long>(_fraction.denominator));
	case TYPE_TIMESTAMP:
		return Poco::DateTimeFormatter::format(_timestamp, "%Y/%m/%f %H:%M");
	}
	return String();
}

bool Value::operator==(const Value& other) const
{
	return _number == other._number
		&& _boolean == other._boolean
		&& _string == other._string
		&& _buffer == other._buffer
		&& _mimeType == other._mimeType
		&& fractionEqual(_fraction, other._fraction)
		&& _timestamp == other._timestamp
		&& _type == other._type;
}

bool Value::operator<(const Value& other) const
{
	if (_type != other._type)
		return _type < other._type;
	switch (_type)
	{
	case TYPE_EMPTY:
		return false;
	case TYPE_STRING:
		return _string < other._string;
	case TYPE_NUMBER:
		return _number < other._number;
	case TYPE_BOOLEAN:
		return !_boolean && other._boolean;
	case TYPE_BUFFER:
		if (_mimeType != other._mimeType)
			return _mimeType < other._mimeType;
		return bytesLess(_buffer, other._buffer);
	case TYPE_FRACTION:
		return fractionLess(_fraction, other._fraction);
	case TYPE_TIMESTAMP:
		return _timestamp < other._timestamp;
	}
	return false;
}

const Value& Value::emptyValue()
{
	static const Value value;
	return value;
}

const Value& empty = Value::emptyValue();

} } } // namespace Vornex::Tindral::Model
