// The one-pass reader of plain JSON must give exactly the value (types
// included) that the library's Reader gives, and leave every other text to
// that Reader.

#include "Vornex/Tindral/Model/JsonTextReader.h"

#include <json/reader.h>

#include "QuillonTest/RandomEdits.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using Vornex::Tindral::Model::JsonTextReader;

namespace {

// False means only that the text isn't plain, not that it is invalid JSON.
bool plain(const std::string& text, Json::Value& value)
{
	return JsonTextReader::readPlain(text.data(), text.size(), value);
}

// The library refuses a text either by returning false or by throwing, and both count as false
// here. The last argument turns off the collecting of comments.
bool library(const std::string& text, Json::Value& value)
{
	try
	{
		Json::Reader reader;
		return reader.parse(text, value, false);
	}
	catch (Json::Exception&)
	{
		return false;
	}
}

// A failed ASSERT leaves only this function, so the caller's loop goes on with the next text.
void expectSame(const std::string& text)
{
	Json::Value ours;
	Json::Value theirs;
	ASSERT_TRUE(plain(text, ours)) << text;
	ASSERT_TRUE(library(text, theirs)) << text;
	EXPECT_EQ(theirs, ours) << text; // == compares types as well
}

} // namespace

TEST(JsonTextReaderTest, PlainTextsGiveTheReadersValue)
{
	// The integers sit at the edges of the 32-bit and 64-bit ranges, where the type of the value
	// may change. Duplicate names come in both orders, a number before an object and after it.
	const std::vector<std::string> texts = {
		"{\"method\":\"add\",\"params\":{\"left\":1,\"right\":2},\"clientInfo\":{\"verification\":\"f94d\",\"clientId\":\"bench\"}}",
		" { } ", "[]", "[ 1 , [2, [3]], {\"a\": [] } ]\r\n", "null", "true", "false", "\"\"", "0", "-0", "007",
		"2147483647", "2147483648", "-2147483649", "9223372036854775807", "18446744073709551615",
		"-9223372036854775808", "{\"a\":1,\"a\":{\"b\":2}}", "{\"a\":{\"b\":2},\"a\":3}",
		"\"esc \\\" \\\\ \\/ \\b \\f \\n \\r \\t end\"", "\"raw \x01 and \xc3\xa9 bytes\"", "{\"\":\"empty name\"}",
		"{\"k\":\t[true,false,null]}",
	};
	for (const std::string& text : texts)
		expectSame(text);
}

TEST(JsonTextReaderTest, OtherTextsAreLeftToTheReader)
{
	// Sixty-five levels, one more than the plain reader takes. The last check cuts one bracket
	// from each half, leaving 64 opening and 64 closing.
	std::string deep;
	for (int i = 0; i < 65; ++i)
		deep += "[";
	for (int i = 0; i < 65; ++i)
		deep += "]";
	const std::vector<std::string> texts = {
		"", " ", "{\"a\":1} trailing", "{\"a\":1,}", "[1,]", "{\"a\" 1}", "{1:2}", "/* c */ {}", "{} // c",
		"1.5", "1e3", "-", "18446744073709551616", "-9223372036854775809", "\"\\u0041\"", "\"\\x\"",
		"\"open", "{\"a\":", "tru", "nul", "[1 2]", "\xef\xbb\xbf{}", deep,
	};
	for (const std::string& text : texts)
	{
		Json::Value value;
		EXPECT_FALSE(plain(text, value)) << text.substr(0, 40);
	}
	// Sixty-four levels are still plain.
	expectSame(deep.substr(1, 64) + deep.substr(66));
}

TEST(JsonTextReaderTest, WhatItTakesOfRandomTextsTheReaderReadsTheSame)
{
	// Calls like the clients' mutated a few bytes at a time from characters
	// that matter to either reader.
	const std::vector<std::string> bases = {
		"{\"method\":\"add\",\"params\":{\"left\":1,\"right\":-2},\"clientInfo\":{\"verification\":\"v\",\"clientId\":\"c\"}}",
		"[ {\"a\" : [1, 22, 333], \"b\": \"x\\ny\"}, null, true, false, 4294967296 ]",
	};
	const std::string alphabet = "{}[]\":,\\/*-+.eE0129 \t\nabnrtu";
	// The fixed seed makes each run try the same texts, so a failure can be repeated.
	std::mt19937 random(20240602);
	int taken = 0;
	for (int round = 0; round < 40000; ++round)
	{
		std::string text = bases[random() % bases.size()];
		QuillonTest::editRandomly(text, alphabet, random);
		Json::Value ours;
		// Refusing is allowed for any text; only what the plain reader takes is compared.
		if (!plain(text, ours))
			continue;
		++taken;
		Json::Value theirs;
		ASSERT_TRUE(library(text, theirs)) << text;
		ASSERT_EQ(theirs, ours) << text;
	}
	// Keeps the test from becoming hollow: if nearly all texts were refused, the loop would
	// compare almost nothing and still pass.
	EXPECT_GT(taken, 2000);
}
