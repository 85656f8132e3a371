/*
 * Checks how a display name becomes a sort key: lower case, blanks collapsed, numbers padded and,
 * on request, leading articles removed. A table pins exact keys, and a second test confirms that
 * plain text comparison of the keys then gives the wanted order.
 */
#include "Vornex/Tindral/Core/FileUtil.h"

#include <gtest/gtest.h>

using Vornex::Foundation::String;
using Vornex::Tindral::Core::FileUtil;

namespace {

struct SortCase
{
	const char* name;
	bool strip;
	const char* key;
};

// Numbers are padded to six digits and longer ones stay whole. An article goes only before a blank
// or a dot, so "A-Side" keeps its "A", and a name that is nothing but an article is kept.
const SortCase CASES[] = {
	{"", true, ""},
	{"The Harbour", true, "harbour"},
	{"The Harbour", false, "the harbour"},
	{"Episode 2", true, "episode 000002"},
	{"Episode 10", true, "episode 000010"},
	{"2048: A Journey", true, "002048: a journey"},
	{"Track 1234567", true, "track 1234567"},
	{"Track 123456", true, "track 123456"},
	{"Season 1   Episode 3", true, "season 000001 episode 000003"},
	{"Season\t1\r\n\fEpisode 3", true, "season 000001 episode 000003"},
	{"The A-Side", true, "a-side"},
	{"The A Trip", true, "trip"},
	{"The.Wire", true, "wire"},
	{"A.Team", true, "team"},
	{"An Island", true, "island"},
	{"An.Island", true, "island"},
	{"Another", true, "another"},
	{"A", true, "a"},
	{"The", true, "the"},
	{"the ", true, "the"},
	{"a  ", true, "a"},
	{"Theatre", true, "theatre"},
	{"  Leading blanks", true, " leading blanks"},
	{"ÉCOLE 7", true, "école 000007"},
	{"Ｆｉｌｍ １２", true, "ｆｉｌｍ １２"},
	{"x1y22z333", true, "x000001y000022z000333"},
	{"007", true, "000007"},
	{"Trailing\v", true, "trailing"},
};

} // namespace

TEST(NameSortKeyTest, KeysFollowTheRules)
{
	for (const SortCase& c: CASES)
		EXPECT_EQ(std::string(c.key), FileUtil::sortify(String(c.name), c.strip)) << "name: '" << c.name << "'";
}

TEST(NameSortKeyTest, NumbersSortByValue)
{
	// Unpadded, "10" would sort before "2"; as 000002 and 000010 they compare by value.
	EXPECT_LT(FileUtil::sortify("Episode 2", true), FileUtil::sortify("Episode 10", true));
	EXPECT_LT(FileUtil::sortify("episode 9", true), FileUtil::sortify("Episode 10", true));
	EXPECT_LT(FileUtil::sortify("Yak", true), FileUtil::sortify("The Zebra", true));
	EXPECT_LT(FileUtil::sortify("alpha", true), FileUtil::sortify("BETA", true));
}
