#include "Vornex/Tindral/Network/ItemRequestCommon.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using Vornex::Tindral::Network::ItemRequestCommon;

namespace {

typedef std::vector<std::pair<long long, long long> > Pairs;

Pairs parse(const char* header, Poco::UInt64 length)
{
	ItemRequestCommon::RangeList ranges(ItemRequestCommon::Range::parse(header, length));
	Pairs result;
	for (const auto& range: *ranges)
		result.push_back(std::make_pair(range.first, range.last));
	return result;
}

TEST(ByteRangeTest, HeadersAgainstAThousandByteFile)
{
	const struct
	{
		const char* header;
		Pairs expected;
	} cases[] = {
		{"", {{0, 999}}},
		{"bytes=0-499", {{0, 499}}},
		{"bytes=500-", {{500, 999}}},
		{"bytes=-200", {{800, 999}}},
		{"bytes=-5000", {{0, 999}}},
		{"bytes=200-100", {{200, 200}}},
		{"bytes=0-5000", {{0, 999}}},
		{"bytes=1000-1100", {}},
		{"bytes=-0", {}},
		{"bytes=1000-1100,0-9", {{0, 9}}},
		{"bytes=10-20,0-5", {{10, 20}, {0, 5}}},
		{"bytes=0-1,5", {{0, 999}}},
		{"bytes=0-1,2-3-4", {{0, 999}}},
		{"bytes=0-1,", {{0, 999}}},
		{"bytes=", {}},
		{"bytes", {{0, 999}}},
		{"items=0-9", {{0, 999}}},
		{"Bytes=0-9", {{0, 999}}},
		{"bytes=0-9=1", {{0, 999}}},
		{"bytes=-", {{0, 999}}},
		{"bytes=0-9,5-20", {{0, 9}, {5, 20}}},
		// A piece that is not a whole number takes its default: 0 for the
		// start, the last byte for the end (a suffix counts 0 bytes).
		{"bytes=a-b", {{0, 999}}},
		{"bytes=5-b", {{5, 999}}},
		{"bytes=a-9", {{0, 9}}},
		{"bytes=12abc-", {{0, 999}}},
		{"bytes=0-9x", {{0, 999}}},
		{"bytes=-x", {}},
		{"bytes=+5-+9", {{5, 9}}},
		{"bytes=18446744073709551615-", {{0, 999}}},
		{"bytes=0-18446744073709551615", {{0, 999}}},
		{"bytes=9223372036854775807-", {}},
		{"bytes=-9223372036854775807", {{0, 999}}},
		{"bytes= 10 - 19 ", {{10, 19}}},
		{"bytes = 0-9", {{0, 999}}},
		{" bytes=0-9", {{0, 999}}},
	};
	for (const auto& c: cases)
		EXPECT_EQ(c.expected, parse(c.header, 1000)) << c.header;
}

TEST(ByteRangeTest, EmptyFileGivesTheEmptyWholeRange)
{
	EXPECT_EQ(Pairs({{0, -1}}), parse("", 0));
	EXPECT_EQ(Pairs({{0, -1}}), parse("bytes=-10", 0));
	EXPECT_EQ(Pairs(), parse("bytes=0-", 0));
}

TEST(ByteRangeTest, ListWithOneIsUnchecked)
{
	ItemRequestCommon::RangeList ranges(ItemRequestCommon::Range::listWithOne(5, 2));
	ASSERT_EQ(1u, ranges->size());
	EXPECT_EQ(ItemRequestCommon::Range(5, 2), ranges->front());
}

TEST(ByteRangeTest, ContentDispositionIsQuoted)
{
	EXPECT_EQ("inline; filename=\"a b.mp4\";", ItemRequestCommon::contentDisposition("a b.mp4"));
	EXPECT_EQ("inline; filename=\"x\\\"y\\\\z__Set-Cookie: 1.mp4\";",
		ItemRequestCommon::contentDisposition("x\"y\\z\r\nSet-Cookie: 1.mp4"));
}

} // namespace
