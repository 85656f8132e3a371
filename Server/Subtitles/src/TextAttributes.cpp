/*
 * Merges, prints, parses and compares sets of text attributes. Each set pairs its values with
 * setMask, and a value counts only while its bit is set. forEachAttribute drives the merge, the
 * printout and the delta alike, handing each visitor a bit, a name and a member pointer. The
 * string parsers share one case-insensitive table lookup and fall back to a fixed value instead of
 * reporting an error.
 */
#include "Vornex/Tindral/Subtitles/TextAttributes.h"
#include "Vornex/Tindral/Subtitles/TextAttributesDelta.h"

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace {

struct Keyword
{
	const char* word;
	std::int32_t value;
};

// Only the text is folded to lower case, so table words must be lower case themselves. The first
// match wins; unknown text gives otherwise.
template <std::size_t N>
std::int32_t lookUp(const String& text, const Keyword (&table)[N], std::int32_t otherwise)
{
	String folded = text.toLowerCase();
	for (const Keyword& keyword : table)
	{
		if (folded == keyword.word)
			return keyword.value;
	}
	return otherwise;
}

// One overload for each attribute type, so that the generic visitor in toString can print a member
// without knowing its type.
String valueText(const String& value) { return value; }
String valueText(std::int32_t value) { return String::number(value); }
String valueText(bool value) { return value ? "1" : "0"; }
String valueText(const Color& value) { return value.toString(); }

} // namespace


void TextAttributes::applyTextAttributes(const TextAttributes& other)
{
	forEachAttribute([&](Attribute bit, const char*, auto member)
	{
		// Attributes unset in other keep their value here; those set in both take the value from
		// other.
		if (other.setMask & bit)
		{
			this->*member = other.*member;
			setMask |= bit;
		}
	});
}


String TextAttributes::toString() const
{
	String result;
	forEachAttribute([&](Attribute bit, const char* name, auto member)
	{
		if (!(setMask & bit))
			return;
		if (!result.empty())
			result += ", ";
		result += name;
		result += ": ";
		result += valueText(this->*member);
	});
	return result;
}


std::int32_t TextAttributes::fontStyleFromString(const String& text)
{
	static const Keyword table[] = {{"oblique", 1}, {"italic", 2}};
	return lookUp(text, table, 0);
}


std::int32_t TextAttributes::fontVariantFromString(const String& text)
{
	static const Keyword table[] = {{"smallcaps", 1}, {"small-caps", 1}};
	return lookUp(text, table, 0);
}


std::int32_t TextAttributes::fontSizeFromString(const String& text)
{
	// Steps relative to medium, which is 0; unknown text also gives 0 and so cannot be told from
	// medium.
	static const Keyword table[] = {
		{"xx-small", -3}, {"xxsmall", -3}, {"x-small", -2}, {"xsmall", -2}, {"small", -1}, {"medium", 0},
		{"large", 1}, {"x-large", 2}, {"xlarge", 2}, {"xx-large", 3}, {"xxlarge", 3}};
	return lookUp(text, table, 0);
}


std::int32_t TextAttributes::fontStretchFromString(const String& text)
{
	static const Keyword table[] = {
		{"ultracondensed", -4}, {"ultra-condensed", -4}, {"extracondensed", -3}, {"extra-condensed", -3},
		{"condensed", -2}, {"semicondensed", -1}, {"semi-condensed", -1}, {"normal", 0},
		{"semiexpanded", 1}, {"semi-expanded", 1}, {"expanded", 2}, {"extraexpanded", 3},
		{"extra-expanded", 3}, {"ultraexpanded", 4}, {"ultra-expanded", 4}};
	return lookUp(text, table, 0);
}


std::int32_t TextAttributes::underlineFromString(const String& text)
{
	static const Keyword table[] = {{"none", 0}, {"single", 1}, {"double", 2}, {"low", 3}, {"error", 4}};
	return lookUp(text, table, 0);
}


std::int32_t TextAttributes::gravityFromString(const String& text)
{
	static const Keyword table[] = {{"auto", 0}, {"south", 1}, {"east", 2}, {"north", 3}, {"west", 4}};
	return lookUp(text, table, 0);
}


std::int32_t TextAttributes::gravityHintFromString(const String& text)
{
	static const Keyword table[] = {{"natural", 0}, {"strong", 1}, {"line", 2}};
	return lookUp(text, table, 0);
}


std::int32_t TextAttributes::fontWeightFromString(const String& text)
{
	static const Keyword table[] = {
		{"ultralight", 200}, {"light", 300}, {"normal", 400}, {"bold", 700}, {"ultrabold", 800}, {"heavy", 900}};
	// No keyword has a negative value, so -1 can only mean that none matched and the text should
	// be read as a number: "620" becomes 600.
	std::int32_t keyword = lookUp(text, table, -1);
	if (keyword >= 0)
		return keyword;
	return fontWeightFromInt(text.toInt(400));
}


std::int32_t TextAttributes::fontWeightFromInt(std::int32_t weight)
{
	// Snaps to the nearest named step, tested from the top down so that the first bound reached
	// decides. Steps are 100 apart except for the extra 380: 339 gives 300, 340 to 389 give 380,
	// and 390 gives 400. Anything below 150, negative numbers included, gives 100.
	if (weight >= 950) return 1000;
	if (weight >= 850) return 900;
	if (weight >= 750) return 800;
	if (weight >= 650) return 700;
	if (weight >= 550) return 600;
	if (weight >= 450) return 500;
	if (weight >= 390) return 400;
	if (weight >= 340) return 380;
	if (weight >= 250) return 300;
	if (weight >= 150) return 200;
	return 100;
}


// Splits the step from previous to current into two sets that share no attribute. Going from
// weight 700 with italic to weight 400 alone puts weight 400 into changedAttributes and the old
// italic value into removedAttributes.
TextAttributesDelta::TextAttributesDelta(const TextAttributes& previous, const TextAttributes& current)
{
	TextAttributes::forEachAttribute([&](TextAttributes::Attribute bit, const char*, auto member)
	{
		bool inCurrent = (current.setMask & bit) != 0;
		bool inPrevious = (previous.setMask & bit) != 0;
		// The mask is tested first because a previous value whose bit is clear means nothing, even
		// if it happens to be equal.
		if (inCurrent && (!inPrevious || !(previous.*member == current.*member)))
		{
			changedAttributes.*member = current.*member;
			changedAttributes.setMask |= bit;
		}
		else if (inPrevious && !inCurrent)
		{
			removedAttributes.*member = previous.*member;
			removedAttributes.setMask |= bit;
		}
	});
}

} } } // namespace Vornex::Tindral::Subtitles
