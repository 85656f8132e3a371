/*
 * Compares the language table with a copy written out here, entry by entry and in the same order.
 * For each entry the number of codes is compared directly, and their spelling through lookups with
 * forCode(). Codes outside the table must lead to one shared unknown entry.
 */
#include "Vornex/Tindral/Subtitles/Language.h"

#include <gtest/gtest.h>

#include <set>

using Vornex::Foundation::String;
using Vornex::Tindral::Subtitles::Language;

namespace {

struct Entry
{
	const char* name;
	std::vector<const char*> codes;
};

// The order is part of the test. The first code of an entry is the canonical one, which a lookup
// by its other codes must report too: CZ gives CS.
const std::vector<Entry> table = {
	{"Arabic", {"AR", "ARA"}}, {"Bulgarian", {"BG", "BUL"}}, {"Chinese", {"ZH", "CHI", "ZHO"}},
	{"Czech", {"CS", "CZE", "CZ"}}, {"Danish", {"DA", "DAN", "DK"}}, {"Dutch", {"NL", "DUT", "NLD"}},
	{"English", {"EN", "ENG"}}, {"Finnish", {"FI", "FIN"}}, {"French", {"FR", "FRE", "FRA"}},
	{"German", {"DE", "GER"}}, {"Greek", {"EL", "GRE", "ELL"}}, {"Hebrew", {"HE", "HEB"}},
	{"Hungarian", {"HU", "HUN"}}, {"Italian", {"IT", "ITA"}}, {"Japanese", {"JA", "JPN", "JP"}},
	{"Korean", {"KO", "KOR", "KR"}}, {"Macedonian", {"MK", "MAC"}}, {"Norwegian", {"NO", "NOR"}},
	{"Polish", {"PL", "POL"}}, {"Portuguese", {"PT", "POR"}}, {"Russian", {"RU", "RUS"}},
	{"Romanian", {"RO", "ROM", "RUM"}}, {"Slovak", {"SK", "SLO"}}, {"Spanish", {"ES", "SPA"}},
	{"Swedish", {"SV", "SWE"}}, {"Turkish", {"TR", "TUR"}}, {"Estonian", {"ET", "EST"}},
	{"Icelandic", {"IS", "ISL", "ICE"}}, {"Latvian", {"LV", "LAV"}}, {"Lithuanian", {"LT", "LIT"}},
	{"Ukrainian", {"UK", "UKR"}},
};

TEST(Language, EveryCodeGivesItsLanguageAndCanonicalCode)
{
	// A different size has to stop the test, as the iterator below is stepped once for each entry
	// of this table.
	ASSERT_EQ(table.size(), Language::languages().size());
	auto it = Language::languages().begin();
	for (const Entry& entry : table)
	{
		EXPECT_EQ(entry.name, it->name());
		ASSERT_EQ(entry.codes.size(), it->codes().size()) << entry.name;
		for (const char* code : entry.codes)
		{
			String upper(code);
			String lower = upper.toLowerCaseASCII();
			String mixed = lower;
			mixed[0] = upper[0];
			for (const String& variant : {upper, lower, mixed})
			{
				const Language& language = Language::forCode(variant);
				EXPECT_EQ(entry.name, language.name()) << variant;
				EXPECT_EQ(entry.codes[0], language.codes()[0]) << variant;
				EXPECT_FALSE(language.isUnknown()) << variant;
			}
		}
		++it;
	}
}

TEST(Language, CodesOutsideTheTableGiveUnknown)
{
	// DEU is not found although GER is, UND itself is not in the table, and blanks around a code
	// are not trimmed.
	for (const char* code : {"DEU", "deu", "CES", "SLK", "MKD", "RON", "IW", "und", "UND", "english", "English",
		"", "xx", " en", "en ", "e"})
	{
		const Language& language = Language::forCode(code);
		EXPECT_EQ("Unknown", language.name()) << code;
		EXPECT_TRUE(language.isUnknown()) << code;
		ASSERT_EQ(1u, language.codes().size());
		EXPECT_EQ("UND", language.codes()[0]);
	}
}

TEST(Language, NoCodeIsInTwoEntriesAndReferencesStayValid)
{
	std::set<std::string> seen;
	for (const Language& language : Language::languages())
	{
		for (const String& code : language.codes())
			EXPECT_TRUE(seen.insert(code).second) << code;
	}
	// Addresses are compared, not values: two codes of one language give the same object, and so
	// do two unknown codes.
	const Language* first = &Language::forCode("en");
	EXPECT_EQ(first, &Language::forCode("ENG"));
	EXPECT_EQ(&Language::forCode("xx"), &Language::forCode("yy"));
}

} // namespace
