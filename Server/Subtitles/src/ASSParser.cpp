/*
 * Reads the text field of an ASS event by rewriting its simple override codes as SRT-style tags
 * and leaving the rest to parseSRTFormatting.
 */
#include "Vornex/Tindral/Subtitles/ASSParser.h"

#include "Vornex/Tindral/Subtitles/SRTFormatting.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace {

struct Replacement
{
	const char* from;
	const char* to;
};

const Replacement tagTable[] = {
	{"\\n", "\n"},
	{"\\N", "\n"},
	{"\\h", "\xC2\xA0"},
	{"{\\i1}", "<i>"},
	{"{\\i0}", "</i>"},
	{"{\\b800}", "<b>"},
	{"{\\b700}", "<b>"},
	{"{\\b600}", "<b>"},
	{"{\\b500}", "<b>"},
	{"{\\b400}", "</b>"},
	{"{\\b300}", "</b>"},
	{"{\\b200}", "</b>"},
	{"{\\b100}", "</b>"},
	{"{\\b0}", "</b>"},
	{"{\\u1}", "<u>"},
	{"{\\u0}", "</u>"},
	{"{\\s1}", "<s>"},
	{"{\\s0}", "</s>"},
};

} // namespace


AttributedText ASSParser::parseEntry(const String& event) const
{
	Foundation::Vector<String> fields = event.split(',', 9);
	if (fields.size() < 9)
		return AttributedText();
	String text = fields[8];
	// \p1 switches to vector drawing, whose coordinates are not text, so the whole event yields
	// nothing.
	if (text.find("\\p1") != String::npos)
		return AttributedText();
	// Must run before the remaining blocks are removed. Blocks match as a whole: "{\i1}" becomes
	// "<i>", but "{\i1\b1}" matches no entry and is dropped.
	for (const Replacement& replacement : tagTable)
		text.replaceAll(replacement.from, replacement.to);
	// Every other override block goes; a "{" without "}" stays as text.
	text.removeEnclosed('{', '}');
	return parseSRTFormatting(text);
}

} } } // namespace Vornex::Tindral::Subtitles
