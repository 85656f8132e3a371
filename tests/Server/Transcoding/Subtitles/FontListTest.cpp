// The fontconfig font list: the style mapping, the TrueType filter, the
// default font, the glyph check, and an empty configuration.
#include "Vornex/Platform/FontList.h"

#include "QuillonTest/TempDir.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

using Vornex::Platform::FontList;

namespace {

// One row of the mapping table: the traits handed to applyTraits and the three numbers expected
// back. The name only labels a failure.
struct TraitsCase
{
	const char* name;
	FontList::Traits traits;
	int slant, weight, width;
};

FontList::Traits traits(bool bold, bool italic, bool condensed, bool expanded, double weight)
{
	FontList::Traits t;
	t.bold = bold;
	t.italic = italic;
	t.condensed = condensed;
	t.expanded = expanded;
	t.weight = weight;
	return t;
}

TEST(FontList, TraitsMapToSlantWeightAndWidth)
{
	// Two rows fix which trait wins. A weight of -0.4 alone gives 300, but with bold set it gives
	// 700. With condensed and expanded both set the width is 125, not the 75 of condensed.
	const TraitsCase cases[] = {
		{"regular", traits(false, false, false, false, 0.0), 0, 400, 100},
		{"bold condensed", traits(true, false, true, false, 0.4), 0, 700, 75},
		{"light without bold", traits(false, false, false, false, -0.4), 0, 300, 100},
		{"light but bold", traits(true, false, false, false, -0.4), 0, 700, 100},
		{"italic", traits(false, true, false, false, 0.0), 100, 400, 100},
		{"condensed and expanded", traits(false, false, true, true, 0.0), 0, 400, 125},
	};
	for (const TraitsCase& c : cases)
	{
		// No row expects -1, so an output that applyTraits left unwritten fails its comparison.
		int slant = -1, weight = -1, width = -1;
		FontList::applyTraits(c.traits, slant, weight, width);
		EXPECT_EQ(c.slant, slant) << c.name;
		EXPECT_EQ(c.weight, weight) << c.name;
		EXPECT_EQ(c.width, width) << c.name;
	}
}

TEST(FontList, FontconfigStylesBecomeTraits)
{
	FontList::Traits bold = FontList::traitsOf(FC_WEIGHT_BOLD, FC_SLANT_ROMAN, FC_WIDTH_CONDENSED);
	EXPECT_TRUE(bold.bold);
	EXPECT_FALSE(bold.italic);
	EXPECT_TRUE(bold.condensed);
	EXPECT_FALSE(bold.expanded);
	// An oblique slant counts as italic. For a light face only the sign of the weight is checked,
	// not its size.
	FontList::Traits light = FontList::traitsOf(FC_WEIGHT_LIGHT, FC_SLANT_OBLIQUE, FC_WIDTH_EXPANDED);
	EXPECT_LT(light.weight, 0);
	EXPECT_FALSE(light.bold);
	EXPECT_TRUE(light.italic);
	EXPECT_TRUE(light.expanded);
	FontList::Traits regular = FontList::traitsOf(FC_WEIGHT_REGULAR, FC_SLANT_ROMAN, FC_WIDTH_NORMAL);
	EXPECT_EQ(0, regular.weight);
	EXPECT_FALSE(regular.condensed || regular.expanded || regular.bold || regular.italic);
}

TEST(FontList, OnlyTrueTypeOutlinesAreOffered)
{
	EXPECT_TRUE(FontList::isFormatSupported("TrueType"));
	for (const char* format : {"CFF", "Type 1", "PCF", "BDF", ""})
		EXPECT_FALSE(FontList::isFormatSupported(format)) << format;
}

TEST(FontList, TheInstalledFontsAreListedOnceWithTheirStyles)
{
	// The two calls must yield the same address, so the list is shared and not built per call.
	const FontList& list = FontList::instance();
	EXPECT_EQ(&list, &FontList::instance());
	const FontList::Entry* regular = nullptr;
	bool bold = false, italic = false;
	for (const FontList::Entry& entry : list.entries())
	{
		EXPECT_FALSE(entry.path.empty());
		EXPECT_FALSE(entry.family.empty());
		// The path and family checks above run for every entry; the style checks below only for
		// this one family.
		if (entry.family != "Liberation Sans")
			continue;
		if (entry.weight == 400 && entry.slant == 0)
			regular = &entry;
		// The family has several entries, so each flag is or-ed and stays true once a match was
		// seen. A bold italic entry sets neither.
		bold = bold || (entry.weight == 700 && entry.slant == 0);
		italic = italic || (entry.weight == 400 && entry.slant == 100);
		EXPECT_EQ(100, entry.width);
	}
	// This has to stop the test, because the glyph checks below dereference the pointer.
	ASSERT_NE(nullptr, regular) << "fonts-liberation2 is installed by scripts/install-deps.sh";
	EXPECT_TRUE(bold);
	EXPECT_TRUE(italic);

	// "Arial" resolves to its metric twin.
	const std::string& defaultFont = list.defaultFontFile();
	EXPECT_NE(std::string::npos, defaultFont.find("LiberationSans-Regular")) << defaultFont;

	// Code point 0 is expected to count as present.
	EXPECT_TRUE(FontList::hasGlyph(*regular, 0));
	EXPECT_TRUE(FontList::hasGlyph(*regular, 'A'));
	EXPECT_TRUE(FontList::hasGlyph(*regular, 0x00E9));
	// Above U+FFFF the full value is checked, not its low 16 bits ('A').
	EXPECT_FALSE(FontList::hasGlyph(*regular, 0x10041));
}

TEST(FontList, AnEmptyConfigurationListsNothingAndHasNoDefault)
{
	// The configuration names a cache directory but no font directory, so fontconfig has nothing
	// to list.
	QuillonTest::TempDir dir;
	const std::string config = dir.path() + "/fonts.conf";
	std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><cachedir>" << dir.path()
						  << "/cache</cachedir></fontconfig>\n";
	const char* previous = std::getenv("FONTCONFIG_FILE");
	// The value is copied because a later setenv may invalidate the pointer that getenv returned.
	const std::string saved = previous ? previous : "";
	::setenv("FONTCONFIG_FILE", config.c_str(), 1);
	// The variable matters only while build() runs. It is put back before the expectations, so
	// later tests in this process see the former environment.
	std::unique_ptr<FontList> empty(FontList::build());
	if (previous)
		::setenv("FONTCONFIG_FILE", saved.c_str(), 1);
	else
		::unsetenv("FONTCONFIG_FILE");
	EXPECT_TRUE(empty->entries().empty());
	EXPECT_EQ("", empty->defaultFontFile());
}

} // namespace
