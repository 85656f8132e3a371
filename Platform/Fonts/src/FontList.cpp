#include "Vornex/Platform/FontList.h"

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <set>
#include <utility>

namespace Vornex {
namespace Platform {

namespace {

std::mutex listLock;
FontList* theList = nullptr;

std::string stringOf(FcPattern* pattern, const char* object)
{
	FcChar8* value = nullptr;
	if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value)
		return std::string();
	return reinterpret_cast<const char*>(value);
}

int intOf(FcPattern* pattern, const char* object, int fallback)
{
	int value = fallback;
	if (FcPatternGetInteger(pattern, object, 0, &value) != FcResultMatch)
		return fallback;
	return value;
}

// The file fontconfig picks for a family name, "" when it picks none.
std::string matchFile(FcConfig* config, const char* family)
{
	FcPattern* pattern = FcPatternCreate();
	if (!pattern)
		return std::string();
	FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
	FcConfigSubstitute(config, pattern, FcMatchPattern);
	FcDefaultSubstitute(pattern);
	FcResult result = FcResultNoMatch;
	FcPattern* match = FcFontMatch(config, pattern, &result);
	std::string file;
	if (match && result == FcResultMatch)
		file = stringOf(match, FC_FILE);
	if (match)
		FcPatternDestroy(match);
	FcPatternDestroy(pattern);
	return file;
}

} // namespace


const FontList& FontList::instance()
{
	std::lock_guard<std::mutex> lock(listLock);
	if (!theList)
		theList = build();
	return *theList;
}


FontList* FontList::build()
{
	FontList* list = new FontList;
	FcConfig* config = FcInitLoadConfigAndFonts();
	if (!config)
		return list;

	FcPattern* all = FcPatternCreate();
	FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_FULLNAME, FC_SLANT, FC_WEIGHT, FC_WIDTH,
		FC_FONTFORMAT, FC_OUTLINE, FC_CHARSET, static_cast<char*>(nullptr));
	FcFontSet* fonts = (all && objects) ? FcFontList(config, all, objects) : nullptr;
	std::set<std::pair<std::string, int>> seen;
	for (int i = 0; fonts && i < fonts->nfont; ++i)
	{
		FcPattern* font = fonts->fonts[i];
		FcBool outline = FcFalse;
		if (!isFormatSupported(stringOf(font, FC_FONTFORMAT))
			|| FcPatternGetBool(font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline)
			continue;
		Entry entry;
		entry.path = stringOf(font, FC_FILE);
		entry.family = stringOf(font, FC_FAMILY);
		entry.fullName = stringOf(font, FC_FULLNAME);
		// A font without a file or names cannot be offered for selection.
		if (entry.path.empty() || entry.family.empty() || entry.fullName.empty())
			continue;
		if (!seen.insert(std::make_pair(entry.path, intOf(font, FC_INDEX, 0))).second)
			continue;
		const Traits traits = traitsOf(intOf(font, FC_WEIGHT, FC_WEIGHT_REGULAR), intOf(font, FC_SLANT, FC_SLANT_ROMAN),
			intOf(font, FC_WIDTH, FC_WIDTH_NORMAL));
		applyTraits(traits, entry.slant, entry.weight, entry.width);
		FcCharSet* charset = nullptr;
		if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) == FcResultMatch && charset)
			entry.charset = FcCharSetCopy(charset);
		list->_entries.push_back(std::move(entry));
	}
	if (fonts)
		FcFontSetDestroy(fonts);
	if (objects)
		FcObjectSetDestroy(objects);
	if (all)
		FcPatternDestroy(all);

	for (const char* family : {"Arial", "sans-serif"})
	{
		const std::string file = matchFile(config, family);
		if (!file.empty() && list->listed(file))
		{
			list->_defaultFontFile = file;
			break;
		}
	}
	FcConfigDestroy(config);
	return list;
}


FontList::~FontList()
{
	for (Entry& entry : _entries)
	{
		if (entry.charset)
			FcCharSetDestroy(entry.charset);
	}
}


bool FontList::listed(const std::string& path) const
{
	for (const Entry& entry : _entries)
	{
		if (entry.path == path)
			return true;
	}
	return false;
}


bool FontList::hasGlyph(const Entry& entry, std::uint32_t codePoint)
{
	if (codePoint == 0)
		return true;
	return entry.charset && FcCharSetHasChar(entry.charset, codePoint);
}


void FontList::applyTraits(const Traits& traits, int& slant, int& weight, int& width)
{
	slant = 0;
	weight = 400;
	width = 100;
	if (traits.weight < 0)
		weight = 300;
	if (traits.bold)
		weight = 700;
	if (traits.italic)
		slant = 100;
	if (traits.condensed)
		width = 75;
	if (traits.expanded)
		width = 125;
}


FontList::Traits FontList::traitsOf(int fcWeight, int fcSlant, int fcWidth)
{
	Traits traits;
	traits.bold = fcWeight >= FC_WEIGHT_BOLD;
	traits.italic = fcSlant != FC_SLANT_ROMAN;
	traits.condensed = fcWidth < FC_WIDTH_NORMAL;
	traits.expanded = fcWidth > FC_WIDTH_NORMAL;
	if (fcWeight < FC_WEIGHT_BOOK)
		traits.weight = -1.0;
	else if (fcWeight > FC_WEIGHT_MEDIUM)
		traits.weight = 1.0;
	return traits;
}


bool FontList::isFormatSupported(const std::string& fontFormat)
{
	return fontFormat == "TrueType";
}

} } // namespace Vornex::Platform
