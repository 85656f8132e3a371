/*
 * Pins down how Value behaves as a variant: its kinds, equality, rounding, text forms, ordering,
 * and the sharing of buffer bytes. It has a type and a slot for each kind, and reading a slot of
 * another kind gives a reset value, not an error. The container tests at the end store such values
 * by name, through a small subclass that supplies the map and counts calls.
 */
#include "Vornex/Tindral/Model/SimplePropertyContainer.h"
#include "Vornex/Tindral/Model/Value.h"

#include <Poco/DateTime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::Map;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::Fraction;
using Vornex::Tindral::Model::SimplePropertyContainer;
using Vornex::Tindral::Model::Value;

namespace {

Buffer bytes(std::initializer_list<unsigned char> list)
{
	return Buffer(list.begin(), list.end());
}

// Month and day have one digit each, which shows the padding in toString(). The millisecond yields
// times that differ by the smallest step tested.
Poco::Timestamp march5(int millisecond = 0)
{
	return Poco::DateTime(2015, 3, 5, 14, 7, 59, millisecond).timestamp();
}

class Container: public SimplePropertyContainer
{
public:
	const PropertyMap& properties() const override { return _map; }
	PropertyMap& properties() override { return _map; }

	int setCalls = 0;
	// Counts, then lets the base class store the value. The count shows whether setting many
	// properties at once passes through this override.
	void setProperty(const String& name, const Value& value) override
	{
		++setCalls;
		SimplePropertyContainer::setProperty(name, value);
	}

private:
	PropertyMap _map;
};

} // namespace

TEST(ValueTest, KindsAndReset)
{
	EXPECT_EQ(Value::TYPE_EMPTY, Value().type());
	EXPECT_EQ(Value::TYPE_NUMBER, Value(3).type());
	EXPECT_EQ(Value::TYPE_NUMBER, Value(3.0).type());
	EXPECT_EQ(Value::TYPE_BOOLEAN, Value(true).type());
	EXPECT_EQ(Value::TYPE_STRING, Value("x").type());
	EXPECT_EQ(Value::TYPE_STRING, Value(String("x")).type());
	EXPECT_EQ(Value::TYPE_BUFFER, Value(bytes({1}), "a/b").type());
	EXPECT_EQ(Value::TYPE_FRACTION, Value(Fraction(1, 2)).type());
	EXPECT_EQ(Value::TYPE_TIMESTAMP, Value(march5()).type());

	// Every slot of another kind is in its reset state.
	const Value text("x");
	EXPECT_EQ(0.0, text.numberValue());
	EXPECT_FALSE(text.boolValue());
	EXPECT_TRUE(text.bufferValue().empty());
	EXPECT_EQ(0, text.timestampValue().epochMicroseconds());
	EXPECT_EQ(0, text.fractionValue().numerator);

	Value v(march5());
	// Changing the kind also clears the old slot; a leftover time would make the last comparison
	// fail, since equality looks at every slot.
	v.init(Value::TYPE_STRING);
	EXPECT_EQ(Value::TYPE_STRING, v.type());
	EXPECT_EQ(0, v.timestampValue().epochMicroseconds());
	EXPECT_EQ(Value(""), v);
}

TEST(ValueTest, EqualityComparesEverySlot)
{
	EXPECT_EQ(Value(3), Value(3.0));
	EXPECT_NE(Value(true), Value(1));
	EXPECT_NE(Value("1"), Value(1));
	EXPECT_EQ(Value(bytes({1, 2}), "m"), Value(bytes({1, 2}), "m"));
	EXPECT_NE(Value(bytes({1, 2}), "m"), Value(bytes({1, 2}), "n"));
	// Fractions compare by value, so 1/2 equals 2/4. Those with a zero denominator equal each
	// other but not zero.
	EXPECT_EQ(Value(Fraction(1, 2)), Value(Fraction(2, 4)));
	EXPECT_EQ(Value(Fraction(1, 0)), Value(Fraction(5, 0)));
	EXPECT_NE(Value(Fraction(1, 0)), Value(Fraction(0, 1)));
	EXPECT_EQ(Value(march5(250)), Value(march5(250)));
	EXPECT_NE(Value(march5(250)), Value(march5(251)));

	// As with plain doubles, NaN equals nothing and is less than nothing. In a sorted container it
	// would look equivalent to every number, so it is unfit as a key.
	const Value nan(std::numeric_limits<double>::quiet_NaN());
	EXPECT_FALSE(nan == nan);
	EXPECT_FALSE(nan < Value(1.0));
	EXPECT_FALSE(Value(1.0) < nan);
}

TEST(ValueTest, IntValueRoundsHalvesAwayFromZero)
{
	// The negative halves matter: adding 0.5 and rounding down would turn -2.5 into -2, not -3.
	const struct
	{
		double number;
		int expected;
	} cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {0.5, 1}, {-0.5, -1}, {50000.5, 50001}, {0.0, 0}};
	for (const auto& c : cases)
		EXPECT_EQ(c.expected, Value(c.number).intValue()) << c.number;
	// Other kinds give 0; the string is not parsed and true does not count as 1.
	EXPECT_EQ(0, Value("7").intValue());
	EXPECT_EQ(0, Value(true).intValue());
}

TEST(ValueTest, ToString)
{
	EXPECT_EQ("<empty>", Value().toString());
	EXPECT_EQ("\"a,b\"", Value("a,b").toString());
	EXPECT_EQ("\"a b\"", Value("a b").toString());
	// Text with a comma or a blank is put in quotes, but not if it contains a quote itself.
	EXPECT_EQ("a\"b,c", Value("a\"b,c").toString());
	EXPECT_EQ("", Value("").toString());
	EXPECT_EQ("plain", Value("plain").toString());
	EXPECT_EQ("image/jpeg 5 bytes", Value(Buffer(5), "image/jpeg").toString());
	EXPECT_EQ("5 bytes", Value(Buffer(5), "").toString());
	EXPECT_EQ("30000/1001", Value(Fraction(30000, 1001)).toString());
	// The month is padded with a zero, the day with a blank. The 59 seconds are cut off, not
	// rounded up to 14:08.
	EXPECT_EQ("2015/03/ 5 14:07", Value(march5()).toString());
	EXPECT_EQ("true", Value(true).toString());
	EXPECT_EQ("0.1", Value(0.1).toString());
	EXPECT_EQ("45633", Value(45633).toString());
}

TEST(ValueTest, Ordering)
{
	// Kinds first: any string is less than any number.
	EXPECT_TRUE(Value("zzz") < Value(-1e300));
	EXPECT_TRUE(Value() < Value(""));
	EXPECT_FALSE(Value() < Value());
	EXPECT_TRUE(Value(false) < Value(true));
	EXPECT_TRUE(Value("ab") < Value("abc"));
	EXPECT_TRUE(Value("\x7F") < Value("\xC3\xA9")); // byte-wise, unsigned

	// Buffers: media type, then unsigned bytes, a proper prefix first.
	EXPECT_TRUE(Value(bytes({0x01, 0xFF}), "m") < Value(bytes({0x02, 0x00}), "m"));
	EXPECT_TRUE(Value(bytes({0x01, 0x02}), "m") < Value(bytes({0x01, 0x02, 0x00}), "m"));
	// The media type decides first, so the larger byte 0xFF does not matter.
	EXPECT_TRUE(Value(bytes({0xFF}), "a") < Value(bytes({0x00}), "b"));

	EXPECT_TRUE(Value(Fraction(1, 3)) < Value(Fraction(1, 2)));
	EXPECT_FALSE(Value(Fraction(2, 4)) < Value(Fraction(1, 2)));
	EXPECT_TRUE(Value(march5(0)) < Value(march5(1)));
}

TEST(ValueTest, SwapAndPick)
{
	Value a("text");
	Value b(Fraction(3, 4));
	a.swap(b);
	EXPECT_EQ(Value(Fraction(3, 4)), a);
	EXPECT_EQ(Value("text"), b);

	// Pick moves the content out and leaves the source as an empty Value, not as an empty string.
	Value taken{Vornex::Foundation::Pick<Value>(b)};
	EXPECT_EQ(Value("text"), taken);
	EXPECT_EQ(Value(), b);
}

TEST(ValueTest, CopiesShareBytesUntilWritten)
{
	Buffer data = bytes({1, 2, 3});
	Value a(data, "x");
	Value b(a);
	// Writing to data must first detach it from the bytes it shares with a and b, which keep their
	// three.
	data.mutableData()->push_back(4);
	EXPECT_EQ(3u, a.bufferValue().size());
	EXPECT_EQ(a, b);
}

TEST(PropertyContainerTest, Operations)
{
	Container container;
	const Value fallback("fallback");
	// property() returns a reference, and for a missing name it refers to the caller's own
	// fallback. That object must therefore live as long as the result is used.
	EXPECT_EQ(&fallback, &container.property("missing", fallback));
	EXPECT_EQ(&Value::emptyValue(), &container.property("missing"));

	container.setProperty("n", Value(1));
	EXPECT_TRUE(container.hasProperty("n"));
	EXPECT_TRUE(container.hasProperty("n", Value::TYPE_NUMBER));
	EXPECT_FALSE(container.hasProperty("n", Value::TYPE_STRING));
	// A missing property is not the same as one of the empty kind.
	EXPECT_FALSE(container.hasProperty("x", Value::TYPE_EMPTY));

	container.setProperty("n", Value("replaced"));
	EXPECT_EQ(Value("replaced"), container.property("n"));

	container.removeProperty("n");
	container.removeProperty("never there");
	EXPECT_FALSE(container.hasProperty("n"));
}

TEST(PropertyContainerTest, SetPropertiesMergesInNameOrderThroughSetProperty)
{
	Container container;
	container.setProperty("keep", Value(1));
	container.setCalls = 0;

	// An empty map changes nothing: it neither calls the setter nor removes what is there.
	container.setProperties(Map<String, Value>());
	EXPECT_EQ(0, container.setCalls);
	EXPECT_EQ(1u, container.properties().size());

	container.setProperties(Map<String, Value>{{"b", Value(2)}, {"a", Value(3)}});
	EXPECT_EQ(2, container.setCalls);
	// Names that are not in the new map keep their values.
	EXPECT_EQ(Value(1), container.property("keep"));
	EXPECT_EQ(Value(3), container.property("a"));

	const auto names = container.propertyNames();
	EXPECT_EQ((std::set<String>{"a", "b", "keep"}), *names);
}
