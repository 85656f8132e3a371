/*
 * Writes attributed text as ASS: a header with one style named "Default", then one event line per
 * text block. Each run's difference from the run before becomes override codes in braces, put in
 * front of the run's text. Attributes that end fall back to an off code or to the style's font,
 * size or colour. The event number advances with each block, so getBlockData changes the exporter.
 */
#include "Vornex/Tindral/Subtitles/ASSExporter.h"

#include "Vornex/Tindral/Subtitles/TextAttributesDelta.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace {

typedef TextAttributes A;

// The style's size scaled by 1.2 per step. Steps come from mark-up as -3
// to 3; a payload may carry any number, so the loop stops once the value
// can no longer change as a float.
double relativeFontSize(float fontSize, std::int32_t step)
{
	double size = fontSize;
	long long count = std::llabs(static_cast<long long>(step));
	for (long long i = 0; i < count && i < 5000; ++i)
		size = step > 0 ? size * 1.2 : size / 1.2;
	// Converting a double beyond float's range is undefined, so such values become infinity
	// explicitly. Size 38 with step 1 gives 45.6, plus 0.5, floored to 46.
	float narrowed = std::fabs(size) > FLT_MAX ? (size > 0 ? HUGE_VALF : -HUGE_VALF) : static_cast<float>(size);
	return std::floor(static_cast<double>(narrowed + 0.5f));
}

} // namespace


String ASSExporter::getPrefix() const
{
	return "[Script Info]\nScriptType: v4.00\nPlayResX: 800\n\n[V4+ Styles]\n"
		+ _style.getFormat() + _style.getStyle("Default") + "\n";
}


String ASSExporter::getBlockData(const AttributedText& text)
{
	// The text is the ninth field, where ASSParser::parseEntry looks for it.
	String line = String::number(_counter) + ",,Default,,0000,0000,0000,," + attributedTextToString(text);
	// Unsigned arithmetic lets the number wrap after the largest value instead of overflowing a
	// signed integer.
	_counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(_counter) + 1);
	return line;
}


String ASSExporter::encodeAttributes(const TextAttributes& changed, const TextAttributes& removed,
	const ASSStyle& style) const
{
	String pieces;
	if (changed.isSet(A::FONT_WEIGHT))
		pieces += "\\b" + String::number(changed.fontWeight > 900 ? 900 : changed.fontWeight);
	if (removed.isSet(A::FONT_WEIGHT))
		pieces += "\\b0";
	if (changed.isSet(A::FONT_STYLE))
		pieces += changed.fontStyle != 0 ? "\\i1" : "\\i0";
	if (removed.isSet(A::FONT_STYLE))
		pieces += "\\i0";
	if (changed.isSet(A::UNDERLINE))
		pieces += changed.underline != 0 ? "\\u1" : "\\u0";
	if (removed.isSet(A::UNDERLINE))
		pieces += "\\u0";
	if (changed.isSet(A::STRIKE_THROUGH))
		pieces += changed.strikeThrough ? "\\s1" : "\\s0";
	if (removed.isSet(A::STRIKE_THROUGH))
		pieces += "\\s0";
	if (changed.isSet(A::FONT_FAMILY))
		pieces += "\\fn" + changed.fontFamily;
	if (removed.isSet(A::FONT_FAMILY))
		pieces += "\\fn" + style.fontName;
	if (changed.isSet(A::FONT_SIZE_ABSOLUTE))
		pieces += "\\fs" + String::number(changed.fontSizeAbsolute);
	if (changed.isSet(A::FONT_SIZE_RELATIVE))
		pieces += "\\fs" + String::number(relativeFontSize(style.fontSize, changed.fontSizeRelative));
	if (removed.isSet(A::FONT_SIZE_RELATIVE) || removed.isSet(A::FONT_SIZE_ABSOLUTE))
		pieces += "\\fs" + String::number(style.fontSize);
	// Pure red (255, 0, 0) gives "\c&H0000FF&": blue comes first and no alpha is written.
	if (changed.isSet(A::FOREGROUND_COLOR))
		pieces += "\\c" + colorToASS(changed.foregroundColor, 255, false) + "&";
	if (removed.isSet(A::FOREGROUND_COLOR))
		pieces += "\\c" + colorToASS(style.primaryColor, 255, false) + "&";
	return pieces.empty() ? String() : "{" + pieces + "}";
}


String ASSExporter::attributedTextToString(const AttributedText& text) const
{
	String result;
	// Has no attribute set, so everything the first run sets counts as changed.
	TextAttributes previous;
	for (const AttributedText::Run& run : text.runs)
	{
		TextAttributesDelta delta(previous, run.attributes);
		result += encodeAttributes(delta.changedAttributes, delta.removedAttributes, _style);
		result += run.text;
		previous = run.attributes;
	}
	// An event must stay on one line, so line breaks become the ASS code \N.
	result.replaceAll("\n", "\\N");
	return result;
}

} } } // namespace Vornex::Tindral::Subtitles
