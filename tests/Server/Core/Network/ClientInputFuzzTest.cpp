// Seeded random input for the parsers of bytes that clients send: "Range"
// header values, item identifier texts and the framing of requests. Each run is bounded in count
// and time; a failure prints the seed and the input. The same checks run
// under libFuzzer in a clang tree (see ../Fuzz).

#include "../Fuzz/ClientInputChecks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

using Vornex::Tindral::Model::FileSystemLoader;
using Vornex::Tindral::Model::ItemId;

namespace {

const int MAX_INPUTS = 200000;
const std::chrono::seconds MAX_TIME(3);

class Generator
	/// Texts built from tokens that reach the parsers' branches, mixed
	/// with arbitrary bytes.
{
public:
	explicit Generator(unsigned seed): _random(seed) {}

	std::string text(const std::vector<std::string>& tokens, std::size_t maxTokens)
	{
		std::string result;
		const std::size_t count = pick(maxTokens + 1);
		for (std::size_t i = 0; i < count; ++i)
		{
			if (pick(5) == 0)
				result += static_cast<char>(pick(256));
			else
				result += tokens[pick(tokens.size())];
		}
		return result;
	}

	std::size_t pick(std::size_t bound)
	{
		return std::uniform_int_distribution<std::size_t>(0, bound - 1)(_random);
	}

private:
	std::mt19937 _random;
};

template <class Check>
void run(unsigned seed, Check check)
{
	const auto start = std::chrono::steady_clock::now();
	Generator generator(seed);
	for (int i = 0; i < MAX_INPUTS && std::chrono::steady_clock::now() - start < MAX_TIME; ++i)
	{
		check(generator);
		if (testing::Test::HasFailure())
			return;
	}
}

} // namespace

TEST(ClientInputFuzzTest, RangeHeadersGiveRangesInsideTheFileOrNone)
{
	const std::vector<std::string> tokens = {"bytes", "=", "-", ",", " ", "0", "1", "9", "+", "999", "1000",
		"9223372036854775807", "9223372036854775808", "18446744073709551615", "a", "\t", "items"};
	const Poco::UInt64 lengths[] = {0, 1, 127, 1000, 9223372036854775807ULL};
	const unsigned seed = 37;
	run(seed, [&](Generator& generator) {
		const std::string header = generator.text(tokens, 12);
		const Poco::UInt64 length = lengths[generator.pick(5)];
		EXPECT_EQ("", QuillonTest::checkRangeHeader(header, length)) << "seed " << seed << ": " << header;
	});
}

TEST(ClientInputFuzzTest, ItemIdTextsReadBackOrGiveTheEmptyId)
{
	const std::vector<std::string> tokens = {"{", "}", "\"loaderId\"", "\"properties\"", "\"serverId\"", "\"RelativePath\"",
		"\"Share\"", ":", ",", "\"FileSystemLoader\"", "\"a/b.mkv\"", "\"..\"", "\\u0000", "\\u002B", "\\uD83D", "[", "]",
		"null", "1e999", "true", "\"", "\\", "{\"__type__\":\"fraction\",\"num\":1,\"den\":0}"};
	const unsigned seed = 1037;
	run(seed, [&](Generator& generator) {
		const std::string text = generator.text(tokens, 16);
		EXPECT_EQ("", QuillonTest::checkItemIdText(text)) << "seed " << seed << ": " << text;
	});
}

TEST(ClientInputFuzzTest, RequestsAreFramedInsideWhatWasSent)
{
	const std::vector<std::string> tokens = {"GET / HTTP/1.1", "POST /json-1.0 HTTP/1.1", "\r\n", "\n", "\r", ":", " ",
		"\t", "Content-Length: ", "content-length:", "Transfer-Encoding: chunked", "Transfer-Encoding: gzip",
		"Expect: 100-continue", "0", "5", "17", "18446744073709551616", "A", "ffffffff", ";ext", "hello", "Host: x",
		std::string(1, '\0')};
	const unsigned seed = 2113;
	run(seed, [&](Generator& generator) {
		const std::string text = generator.text(tokens, 24);
		EXPECT_EQ("", QuillonTest::checkRequestFraming(text, 64 + generator.pick(64), generator.pick(32)))
			<< "seed " << seed << ": " << text;
	});
}

TEST(ClientInputFuzzTest, AZeroByteInAnIdNamesNoFile)
{
	// Clients may send "\u0000"; the path would end at the zero byte.
	for (const char* property: {"RelativePath", "Share"})
	{
		SCOPED_TRACE(property);
		ItemId itemId = FileSystemLoader::createItemId("share", "movie.mkv");
		itemId.setProperty(property, Vornex::Foundation::String("MARK"));
		std::string text = itemId.serialize();
		text.replace(text.find("MARK"), 4, "movie.mkv\\u0000.txt");
		const ItemId read = ItemId::deserialize(text);
		ASSERT_FALSE(read.isEmpty()) << text;
		EXPECT_EQ(std::string("movie.mkv\0.txt", 14), std::string(read.property(property).stringValue()));
		EXPECT_EQ("", FileSystemLoader::getItemPath("/share/", read));
	}
}
