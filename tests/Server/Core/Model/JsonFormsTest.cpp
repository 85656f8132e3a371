/*
 * Checks the JSON forms of single values and value maps, then the text writer that turns JSON into
 * compact or styled text. Values go through the serializer and writer for the golden texts, and on
 * through a parser and the deserializer for the round trips. The writer tests use the JSON library
 * as the reference where both write alike, and literal texts where they don't.
 */
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/JsonDeserializer.h"
#include "Vornex/Tindral/Model/JsonSerializer.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>

#include <json/reader.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::Map;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::Fraction;
using Vornex::Tindral::Model::JsonDeserializer;
using Vornex::Tindral::Model::JsonSerializer;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Model::Value;

namespace {

Json::Value parse(const std::string& text)
{
	Json::Value json;
	Json::CharReaderBuilder builder;
	std::string errors;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors))
		throw std::runtime_error(errors);
	return json;
}

// Joins serializer and writer, so an expected text depends on both.
std::string compact(const Value& value)
{
	Json::Value json;
	JsonSerializer::serializeValue(value, json);
	return JsonTextWriter::writeCompact(json);
}

// Goes through real text and not just the JSON tree, so digits lost by the writer or bytes changed
// by the parser would show as a difference.
Value roundTrip(const Value& value)
{
	Json::Value json;
	JsonSerializer::serializeValue(value, json);
	return Value(JsonDeserializer::deserializeValue(parse(JsonTextWriter::writeCompact(json))));
}

} // namespace

TEST(JsonFormsTest, ScalarValues)
{
	EXPECT_EQ("null", compact(Value()));
	EXPECT_EQ("\"12\"", compact(Value("12")));
	// Numbers are written as reals, hence the ".0" for an integer. The string "12" above keeps its
	// quotes, so the two stay apart when read.
	EXPECT_EQ("45633.0", compact(Value(45633)));
	EXPECT_EQ("true", compact(Value(true)));
	EXPECT_EQ(Value(), roundTrip(Value()));
	EXPECT_EQ(Value("12"), roundTrip(Value("12")));
	EXPECT_EQ(Value(0.1), roundTrip(Value(0.1)));
	EXPECT_EQ(Value(false), roundTrip(Value(false)));

	// Any JSON number reads as a number.
	EXPECT_EQ(Value(7), Value(JsonDeserializer::deserializeValue(parse("7"))));
	EXPECT_EQ(Value(-7), Value(JsonDeserializer::deserializeValue(parse("-7"))));
	// The largest unsigned 64-bit number has no exact double. The literal and the parsed number
	// both round to 2^64, so they compare equal.
	EXPECT_EQ(Value(18446744073709551615.0), Value(JsonDeserializer::deserializeValue(parse("18446744073709551615"))));

	// A string value ends at its first zero byte.
	EXPECT_EQ("\"ab\"", compact(Value(String(std::string("ab\0cd", 5)))));
}

TEST(JsonFormsTest, TypedValues)
{
	Buffer data(100);
	// The bytes run through the whole range, as the product wraps at 256: index 37 gives 259,
	// stored as 3.
	for (int i = 0; i < 100; ++i)
		data.mutableData()[i] = static_cast<unsigned char>(i * 7);
	Json::Value json;
	JsonSerializer::serializeValue(Value(data, "application/x-test"), json);
	EXPECT_EQ("buffer", json["__type__"].asString());
	EXPECT_EQ("application/x-test", json["mimeType"].asString());
	const std::string base64 = json["value"].asString();
	// A hundred bytes make 136 base64 characters. The first line takes 72, then come CR and LF,
	// and the other 64 fit on the second line, which has no break after it. The size is asserted
	// first because substr() throws when it starts beyond the end.
	ASSERT_GT(base64.size(), 74u);
	EXPECT_EQ("\r\n", base64.substr(72, 2));
	EXPECT_EQ(std::string::npos, base64.find('\n', 74));
	EXPECT_EQ(Value(data, "application/x-test"), roundTrip(Value(data, "application/x-test")));

	EXPECT_EQ("{\"__type__\":\"fraction\",\"den\":1001,\"num\":24000}", compact(Value(Fraction(24000, 1001))));
	EXPECT_EQ(Value(Fraction(24000, 1001)), roundTrip(Value(Fraction(24000, 1001))));
	// Written as the low 32 bits.
	EXPECT_EQ("{\"__type__\":\"fraction\",\"den\":1,\"num\":-1}", compact(Value(Fraction(0xFFFFFFFFLL, 1))));

	// The 250 milliseconds are lost in the text, so the round trip below is compared with the
	// whole second.
	const Poco::Timestamp time = Poco::DateTime(2015, 3, 5, 14, 7, 59, 250).timestamp();
	EXPECT_EQ("{\"__type__\":\"timestamp\",\"value\":\"Thu, 5 Mar 2015 14:07:59 GMT\"}", compact(Value(time)));
	EXPECT_EQ(Value(Poco::DateTime(2015, 3, 5, 14, 7, 59).timestamp()), roundTrip(Value(time)));
	// A zone other than GMT is converted to UTC.
	EXPECT_EQ(Value(Poco::DateTime(2015, 3, 5, 13, 7, 59).timestamp()),
		Value(JsonDeserializer::deserializeValue(parse("{\"__type__\":\"timestamp\",\"value\":\"Thu, 5 Mar 2015 14:07:59 +0100\"}"))));
}

TEST(JsonFormsTest, ObjectsThatAreNoValues)
{
	// An object with an unknown, missing or non-string "__type__" reads as the null value, and so
	// does an array. None of them throws.
	const char* const texts[] = {
		"{\"__type__\":\"other\"}",
		"{\"a\":1}",
		"{\"__type__\":7}",
		"[1,2]",
	};
	for (const char* text : texts)
		EXPECT_EQ(Value(), Value(JsonDeserializer::deserializeValue(parse(text)))) << text;

	// Absent members of typed values read as empty.
	EXPECT_EQ(Value(Fraction(0, 0)), Value(JsonDeserializer::deserializeValue(parse("{\"__type__\":\"fraction\"}"))));
	EXPECT_EQ(Value(Buffer(), ""), Value(JsonDeserializer::deserializeValue(parse("{\"__type__\":\"buffer\"}"))));
}

TEST(JsonFormsTest, ReadingErrorsReachTheCaller)
{
	// A known type with unreadable content throws, unlike the unknown types above. The exception
	// classes are part of the check: the date and base64 errors are Poco's, a text in place of a
	// number is the JSON library's.
	EXPECT_THROW(JsonDeserializer::deserializeValue(parse("{\"__type__\":\"timestamp\",\"value\":\"\"}")), Poco::SyntaxException);
	EXPECT_THROW(JsonDeserializer::deserializeValue(parse("{\"__type__\":\"buffer\",\"value\":\"**\"}")), Poco::DataFormatException);
	EXPECT_THROW(JsonDeserializer::deserializeValue(parse("{\"__type__\":\"fraction\",\"num\":\"x\"}")), Json::LogicError);
	EXPECT_THROW(JsonDeserializer::deserializeValueMap(parse("[1]")), Poco::DataFormatException);
}

TEST(JsonFormsTest, ValueMaps)
{
	Json::Value json;
	// An empty map is written as null, not as {}, and null reads as an empty map.
	JsonSerializer::serializeValueMap(Map<String, Value>(), json);
	EXPECT_TRUE(json.isNull());
	EXPECT_TRUE((Map<String, Value>(JsonDeserializer::deserializeValueMap(Json::Value()))).empty());

	// Given out of order on purpose; the text lists the members by name.
	const Map<String, Value> map{{"b", Value(1)}, {"a", Value("x")}, {"c", Value(Fraction(1, 2))}};
	JsonSerializer::serializeValueMap(map, json);
	EXPECT_EQ("{\"a\":\"x\",\"b\":1.0,\"c\":{\"__type__\":\"fraction\",\"den\":2,\"num\":1}}", JsonTextWriter::writeCompact(json));
	EXPECT_EQ(map, (Map<String, Value>(JsonDeserializer::deserializeValueMap(json))));
}

TEST(JsonTextWriterTest, StyledLayoutIsTheLibraryStyledWritersLayout)
{
	// For texts the library writes the same way (ASCII strings, short reals),
	// its styled writer is the reference of the layout.
	Json::Value root(Json::objectValue);
	// The tree gathers the cases that change the layout: empty containers, nested objects, and
	// arrays that fit on a line or don't.
	root["InitialPort"] = 45633.0;
	root["PortMapping"] = true;
	root["nested"]["b"] = "c";
	root["nested"]["deeper"]["x"] = Json::Value();
	root["emptyObject"] = Json::Value(Json::objectValue);
	root["emptyArray"] = Json::Value(Json::arrayValue);
	root["shortArray"].append(1.5);
	root["shortArray"].append("two");
	root["shortArray"].append(Json::Value(Json::objectValue));
	// An array can be split for its number of elements or for its width: thirty short numbers test
	// the first, eight long texts the second.
	for (int i = 0; i < 30; ++i)
		root["longArray"].append(i * 1.0);
	for (int i = 0; i < 8; ++i)
		root["wideArray"].append("a somewhat longer text");
	Json::Value element(Json::objectValue);
	element["k"] = 1.0;
	root["objects"].append(element);
	root["objects"].append(element);
	// Copies shortArray, so it has to come after that array is filled.
	root["nestedArrays"].append(root["shortArray"]);
	root["int"] = 12;
	root["escapes"] = "tab\there \"quoted\" back\\slash\x01";

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
	// The library marks this writer as deprecated, so the warning is switched off for these lines
	// alone.
	Json::StyledWriter reference;
	const std::string expected = reference.write(root);
#pragma GCC diagnostic pop
	EXPECT_EQ(expected, JsonTextWriter::writeStyled(root));
}

TEST(JsonTextWriterTest, StringsKeepTheirBytes)
{
	Json::Value root(Json::objectValue);
	// Unlike the text of an item id, the writer's strings keep plus signs, UTF-8 and even the
	// invalid byte FF as they are.
	root["name"] = "A+B \xC3\xA9 \xF0\x9F\x98\x80 \xFF/";
	EXPECT_EQ("{\"name\":\"A+B \xC3\xA9 \xF0\x9F\x98\x80 \xFF/\"}", JsonTextWriter::writeCompact(root));
	EXPECT_EQ("{\n   \"name\" : \"A+B \xC3\xA9 \xF0\x9F\x98\x80 \xFF/\"\n}\n", JsonTextWriter::writeStyled(root));
	EXPECT_EQ("\"\\u001F\\n\\r\\b\\f\"", JsonTextWriter::quote("\x1F\n\r\b\f"));
}

TEST(JsonTextWriterTest, MembersSetAsTextComeWhereTheObjectWouldPutThem)
{
	// What setting the members on the object and writing it gives.
	Json::Value request(Json::objectValue);
	// The names are chosen for the merge: "result" is also among the members and must be replaced,
	// "zzz" sorts after them, and the one with a quote needs escaping.
	request["method"] = "add";
	request["clientInfo"]["clientId"] = "c";
	request["result"] = "the client's own";
	request["zzz"] = Json::Value(Json::arrayValue);
	request["a\"b"] = 1;
	Json::Value empty(Json::objectValue);
	// Not in sorted order, so the writer has to find each one's place itself.
	const std::vector<JsonTextWriter::Member> members = {
		{"serverInfo", "{\"id\":\"x\"}"}, {"errorCode", "0"}, {"result", "{\"res\":3}"}, {"errorMessage", "\"e\""}};
	// The null pointer stands for a null value. The casts give the list's elements one common
	// type, which a braced list in a loop needs.
	for (const Json::Value* object : {static_cast<const Json::Value*>(&request), static_cast<const Json::Value*>(&empty), static_cast<const Json::Value*>(nullptr)})
	{
		// Works on a copy. Setting a member by name turns a null value into an object, so the null
		// case works too.
		Json::Value set = object ? *object : Json::Value();
		for (const JsonTextWriter::Member& member : members)
			set[member.name] = parse(member.text);
		EXPECT_EQ(JsonTextWriter::writeCompact(set), JsonTextWriter::writeCompact(object ? *object : Json::Value(), members));
	}
}

TEST(JsonTextWriterTest, Reals)
{
	// Trailing zeros are cut down to ".0" up to fifteen digits. 1e15 needs sixteen and ends in a
	// bare point; 1e16 switches to an exponent. NaN has no JSON number and becomes null, and the
	// infinities get an exponent beyond the range of a double.
	const struct
	{
		double value;
		const char* text;
	} cases[] = {
		{45633.0, "45633.0"}, {0.0, "0.0"}, {-0.0, "-0.0"}, {-2.0, "-2.0"}, {0.1, "0.1"}, {50000.5, "50000.5"},
		{201.0, "201.0"}, {999999999999999.0, "999999999999999.0"}, {-999999999999999.0, "-999999999999999.0"},
		{1e15, "1000000000000000."}, {1e16, "1.000000000000000e+16"}, {123456789012345.5, "123456789012345.5"},
		{1e20, "1.000000000000000e+20"}, {1.25e-7, "1.250000000000000e-07"},
		{std::numeric_limits<double>::quiet_NaN(), "null"},
		{std::numeric_limits<double>::infinity(), "1e+9999"}, {-std::numeric_limits<double>::infinity(), "-1e+9999"},
	};
	for (const auto& c : cases)
		EXPECT_EQ(c.text, JsonTextWriter::formatReal(c.value));
	for (const auto& c : cases)
	{
		// NaN and the infinities have no finite number to read back. For the rest the text must
		// give the same double, even with the bare point of 1e15. Since -0.0 equals 0.0, its sign
		// is checked by the text comparison alone.
		if (std::isfinite(c.value))
		{
			EXPECT_EQ(c.value, parse(JsonTextWriter::formatReal(c.value)).asDouble());
		}
	}
}
