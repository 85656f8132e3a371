#ifndef Vornex_Tindral_Model_Value_INCLUDED
#define Vornex_Tindral_Model_Value_INCLUDED

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/Fraction.h"

#include <Poco/Timestamp.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class Value
	/// The tagged value of every property map: empty, a string, a number,
	/// a boolean, bytes with a media type, a fraction or a point in time.
	///
	/// Every slot that does not belong to the current kind holds its reset
	/// state (0.0, false, empty text, empty bytes, empty media type, 0/0,
	/// the epoch); equality compares all slots and relies on it.
{
public:
	enum Type
		/// The kind numbers are part of the ordering and the JSON forms.
	{
		TYPE_EMPTY = 0,
		TYPE_STRING = 1,
		TYPE_NUMBER = 2,
		TYPE_BOOLEAN = 3,
		TYPE_BUFFER = 4,
		TYPE_FRACTION = 5,
		TYPE_TIMESTAMP = 6
	};

	Value();
		/// The empty value.

	Value(int number);
	Value(double number);
		/// A number (an int is held as a double).

	Value(bool boolean);

	Value(const char* text);
	Value(const Vornex::Foundation::String& text);

	Value(const Vornex::Foundation::Buffer& bytes, const Vornex::Foundation::String& mimeType);

	Value(const Fraction& fraction);

	Value(const Poco::Timestamp& timestamp);

	Value(const Vornex::Foundation::Pick<Value>& pick);
		/// Takes over the picked value.

	Value(const Value& other);
	Value& operator=(const Value& other);

	void swap(Value& other) noexcept;
		/// Exchanges every slot, the kind included.

	void init(Type type);
		/// Resets every slot and sets the kind.

	Type type() const { return _type; }
	const Vornex::Foundation::String& stringValue() const { return _string; }
	double numberValue() const { return _number; }
	bool boolValue() const { return _boolean; }
	const Vornex::Foundation::Buffer& bufferValue() const { return _buffer; }
	const Vornex::Foundation::String& mimeType() const { return _mimeType; }
	const Fraction& fractionValue() const { return _fraction; }
	const Poco::Timestamp& timestampValue() const { return _timestamp; }

	bool isEmpty() const { return _type == TYPE_EMPTY; }

	int intValue() const;
		/// The number slot rounded to the nearest integer, halves away from
		/// zero, then truncated to int; 0 for values of other kinds.

	Vornex::Foundation::String toString() const;
		/// A one-line text for logs.

	bool operator==(const Value& other) const;
		/// Every slot equal (a NaN never is; fractions compare by cross
		/// products, and any two with a zero denominator are equal).
	bool operator!=(const Value& other) const { return !(*this == other); }

	bool operator<(const Value& other) const;
		/// Kinds in the order of their numbers, then within the kind.

	static const Value& emptyValue();
		/// The process-wide empty value; never modified.

private:
	Type _type;
	Vornex::Foundation::String _string;
	double _number;
	bool _boolean;
	Vornex::Foundation::Buffer _buffer;
	Vornex::Foundation::String _mimeType;
	Fraction _fraction;
	Poco::Timestamp _timestamp;
};

extern const Value& empty;
	/// The same object as Value::emptyValue().

inline void swap(Value& a, Value& b) noexcept
{
	a.swap(b);
}

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_Value_INCLUDED
