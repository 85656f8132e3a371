#include "Vornex/Tindral/Network/HTTPDate.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <thread>

using Vornex::Tindral::Network::HTTPDate;

namespace {

std::string expected(std::time_t seconds)
{
	return Poco::DateTimeFormatter::format(Poco::Timestamp::fromEpochTime(seconds), Poco::DateTimeFormat::HTTP_FORMAT);
}

} // namespace

TEST(HTTPDateTest, EveryTimeGetsItsOwnTextWhateverTheThreadAskedBefore)
{
	// Now and a file's time alternate on one thread; a third time pushes
	// one of them out, and nothing may answer with another time's text.
	const std::time_t now = std::time(nullptr);
	const std::time_t times[] = {0, 1781949600, now, 1781949600, 0, 1781949601, now, 1781949601, 1781949600, 0};
	for (std::time_t seconds: times)
		EXPECT_EQ(expected(seconds), HTTPDate::format(seconds)) << seconds;
	EXPECT_EQ("Thu, 01 Jan 1970 00:00:00 GMT", HTTPDate::format(0));

	std::string other;
	std::thread([&other] { other = HTTPDate::format(86400); }).join();
	EXPECT_EQ("Fri, 02 Jan 1970 00:00:00 GMT", other);
	EXPECT_EQ(expected(1781949600), HTTPDate::format(1781949600));
	const std::string& current = HTTPDate::now();
	EXPECT_TRUE(current == expected(now) || current == expected(now + 1)) << current;
}
