/*
 * Turns Pango-style markup into a list of text runs that carry text attributes. The markup is
 * wrapped in one root element and pulled node by node through libxml2's text reader. A known start
 * tag pushes its own attributes on a stack and its end tag pops them; after either change the
 * pending run is flushed, so the text before the tag keeps the attributes it was collected under.
 * Where the XML cannot be read to its end, the runs built so far are dropped and the raw markup
 * goes to parseSRTFormatting instead.
 */
#include "Vornex/Tindral/Subtitles/MarkupReader.h"

#include "Vornex/Foundation/XMLReader.h"
#include "Vornex/Tindral/Subtitles/SRTFormatting.h"
#include "Vornex/Tindral/Subtitles/TextAttributesStack.h"

#include <libxml/xmlreader.h>

#include <climits>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;
using Foundation::XMLReader;

namespace {

// Elements with other names change no attributes, but the text inside them is still collected.
const char* const validTags[] = {"span", "b", "big", "i", "s", "sub", "sup", "small", "tt", "u"};

bool isValidTag(const String& name)
{
	for (const char* tag : validTags)
	{
		if (name == tag)
			return true;
	}
	return false;
}

// Returns false and leaves value untouched when the element lacks the attribute, which lets
// callers tell a missing attribute from an empty one.
bool attribute(const XMLReader& reader, const char* name, String& value)
{
	// libxml2 allocates the returned string for the caller, hence the freeing conversion below.
	xmlChar* text = xmlTextReaderGetAttribute(reader.reader(), reinterpret_cast<const xmlChar*>(name));
	if (!text)
		return false;
	value = XMLReader::xmlToStringFree(text);
	return true;
}

// A number other than 0 is an absolute size; anything else, "0" included, is read as a size word.
// "larger" and "smaller" step from the outer relative size, or from 0 if none is set: an outer 1
// becomes 2 or 0. Once the outer size is past 2 or -2, a further step in that direction returns
// early and adds nothing to target.
void parseFontSize(TextAttributes& target, const TextAttributes& outer, const String& value)
{
	std::int32_t absolute = value.toInt(0);
	if (absolute != 0)
	{
		target.fontSizeAbsolute = absolute;
		target.setMask |= TextAttributes::FONT_SIZE_ABSOLUTE;
		return;
	}
	String lower = value.toLowerCase();
	std::int32_t base = outer.isSet(TextAttributes::FONT_SIZE_RELATIVE) ? outer.fontSizeRelative : 0;
	if (lower == "larger")
	{
		if (base > 2)
			return;
		target.fontSizeRelative = base + 1;
	}
	else if (lower == "smaller")
	{
		if (base < -2)
			return;
		target.fontSizeRelative = base - 1;
	}
	else
	{
		target.fontSizeRelative = TextAttributes::fontSizeFromString(lower);
	}
	target.setMask |= TextAttributes::FONT_SIZE_RELATIVE;
}

void parseColor(TextAttributes& target, const XMLReader& reader, const char* name, std::uint32_t bit)
{
	Color* field = nullptr;
	switch (bit)
	{
	case TextAttributes::FOREGROUND_COLOR: field = &target.foregroundColor; break;
	case TextAttributes::BACKGROUND_COLOR: field = &target.backgroundColor; break;
	case TextAttributes::UNDERLINE_COLOR: field = &target.underlineColor; break;
	case TextAttributes::STRIKE_THROUGH_COLOR: field = &target.strikeThroughColor; break;
	default: return;
	}
	String value;
	Color color;
	// The colour is parsed into a local first, so a value that does not parse leaves both the
	// field and its mask bit as an earlier alias set them.
	if (attribute(reader, name, value) && color.parse(value))
	{
		*field = color;
		target.setMask |= bit;
	}
}

// Unlike parseColor, this sets the bit whenever the attribute is present, whatever convert makes
// of its text.
template <class T, class Convert>
void setFrom(TextAttributes& target, const XMLReader& reader, const char* name, T TextAttributes::*member,
	TextAttributes::Attribute bit, Convert convert)
{
	String value;
	if (attribute(reader, name, value))
	{
		target.*member = convert(value);
		target.setMask |= bit;
	}
}

String asText(const String& value) { return value; }
std::int32_t asInt(const String& value) { return value.toInt(0); }
bool asBool(const String& value) { return value.toBool(); }

// Several attribute names are aliases for one field and are read in turn, so the later one wins:
// with both font_family and face given, face decides. outer serves the relative sizes alone; a
// second "larger" in the same tag counts from outer again and does not add up.
TextAttributes attributesForSpan(const XMLReader& reader, const TextAttributes& outer)
{
	typedef TextAttributes A;
	A result;
	setFrom(result, reader, "font", &A::fontDescription, A::FONT_DESCRIPTION, asText);
	setFrom(result, reader, "font_desc", &A::fontDescription, A::FONT_DESCRIPTION, asText);
	setFrom(result, reader, "font_family", &A::fontFamily, A::FONT_FAMILY, asText);
	setFrom(result, reader, "face", &A::fontFamily, A::FONT_FAMILY, asText);
	for (const char* name : {"font_size", "size"})
	{
		String value;
		if (attribute(reader, name, value))
			parseFontSize(result, outer, value);
	}
	setFrom(result, reader, "font_style", &A::fontStyle, A::FONT_STYLE, A::fontStyleFromString);
	setFrom(result, reader, "style", &A::fontStyle, A::FONT_STYLE, A::fontStyleFromString);
	setFrom(result, reader, "font_weight", &A::fontWeight, A::FONT_WEIGHT, A::fontWeightFromString);
	setFrom(result, reader, "weight", &A::fontWeight, A::FONT_WEIGHT, A::fontWeightFromString);
	setFrom(result, reader, "font_variant", &A::fontVariant, A::FONT_VARIANT, A::fontVariantFromString);
	setFrom(result, reader, "variant", &A::fontVariant, A::FONT_VARIANT, A::fontVariantFromString);
	setFrom(result, reader, "font_stretch", &A::fontStretch, A::FONT_STRETCH, A::fontStretchFromString);
	setFrom(result, reader, "stretch", &A::fontStretch, A::FONT_STRETCH, A::fontStretchFromString);
	parseColor(result, reader, "foreground", A::FOREGROUND_COLOR);
	parseColor(result, reader, "fgcolor", A::FOREGROUND_COLOR);
	parseColor(result, reader, "color", A::FOREGROUND_COLOR);
	parseColor(result, reader, "background", A::BACKGROUND_COLOR);
	parseColor(result, reader, "bgcolor", A::BACKGROUND_COLOR);
	setFrom(result, reader, "underline", &A::underline, A::UNDERLINE, A::underlineFromString);
	parseColor(result, reader, "underline_color", A::UNDERLINE_COLOR);
	setFrom(result, reader, "rise", &A::rise, A::RISE, asInt);
	setFrom(result, reader, "strikethrough", &A::strikeThrough, A::STRIKE_THROUGH, asBool);
	// The strike-through colour gets an attribute of its own, as Pango has it.
	parseColor(result, reader, "strikethrough_color", A::STRIKE_THROUGH_COLOR);
	setFrom(result, reader, "fallback", &A::fallback, A::FALLBACK, asBool);
	setFrom(result, reader, "lang", &A::language, A::LANGUAGE, asText);
	setFrom(result, reader, "letter_spacing", &A::letterSpacing, A::LETTER_SPACING, asInt);
	setFrom(result, reader, "gravity", &A::gravity, A::GRAVITY, A::gravityFromString);
	setFrom(result, reader, "gravity_hint", &A::gravityHint, A::GRAVITY_HINT, A::gravityHintFromString);
	return result;
}

// The result holds what the tag itself sets, marked by its mask bits; merging with the enclosing
// tags is left to the stack. outer is needed for the tags that step the size.
TextAttributes attributesForTag(const String& tag, const XMLReader& reader, const TextAttributes& outer)
{
	TextAttributes own;
	if (tag == "span")
	{
		own.applyTextAttributes(attributesForSpan(reader, outer));
	}
	else if (tag == "b")
	{
		own.fontWeight = 700;
		own.setMask |= TextAttributes::FONT_WEIGHT;
	}
	else if (tag == "big")
	{
		parseFontSize(own, outer, "larger");
	}
	else if (tag == "i")
	{
		own.fontStyle = 2;
		own.setMask |= TextAttributes::FONT_STYLE;
	}
	else if (tag == "s")
	{
		own.strikeThrough = true;
		own.setMask |= TextAttributes::STRIKE_THROUGH;
	}
	else if (tag == "sub" || tag == "sup")
	{
		parseFontSize(own, outer, "smaller");
		own.rise = tag == "sub" ? -5000 : 5000;
		own.setMask |= TextAttributes::RISE;
	}
	else if (tag == "small")
	{
		parseFontSize(own, outer, "smaller");
	}
	else if (tag == "tt")
	{
		own.fontFamily = "Monospace";
		own.setMask |= TextAttributes::FONT_FAMILY;
	}
	else if (tag == "u")
	{
		own.underline = 1;
		own.setMask |= TextAttributes::UNDERLINE;
	}
	return own;
}

// Holds the text collected since the last tag change, along with the attributes that were in force
// when collecting began.
class PendingRun
{
public:
	void flush(AttributedText& result, const TextAttributesStack& stack)
		/// Appends the collected text as a run, then starts anew with the
		/// attributes now in force.
	{
		// Adjacent tags have no text between them, and no run is added for that.
		if (!_run.text.empty())
			result.runs.push_back(_run);
		_run = AttributedText::Run();
		// The attributes are taken now, not when the run is stored, so the stack must be changed
		// before flush is called.
		_run.attributes = stack.cummulativeAttributes();
	}

	void append(const String& text) { _run.text += text; }

private:
	AttributedText::Run _run;
};

} // namespace


// Does no parsing: the text becomes one run with default attributes, even when it is empty.
AttributedText plainToAttributedText(const String& text)
{
	AttributedText result;
	result.runs.push_back(AttributedText::Run(TextAttributes(), text));
	return result;
}


AttributedText pangoParkupToAttributedText(const String& markup)
{
	// XML allows a single top-level element, so the wrapper lets plain text and several sibling
	// tags through.
	String document = "<root>" + markup + "</root>";
	// Works on the wrapped copy, so a later fallback still sees markup with its own line ends.
	document.replaceAll("\r\n", "\n");
	// xmlReaderForMemory takes the size as an int, so a longer document would not survive the cast
	// below.
	if (document.size() > static_cast<std::size_t>(INT_MAX))
		return parseSRTFormatting(markup);

	// Substituting entities is safe here: a DOCTYPE cannot follow the
	// "<root>" start tag, so only the predefined entities and character
	// references exist, and XMLReader refuses external loads anyway.
	xmlTextReaderPtr textReader = xmlReaderForMemory(document.data(), static_cast<int>(document.size()),
		nullptr, nullptr, XML_PARSE_NOENT);
	XMLReader reader(textReader, document);

	AttributedText result;
	TextAttributesStack stack;
	PendingRun pending;
	while (reader.read())
	{
		int type = xmlTextReaderNodeType(textReader);
		switch (type)
		{
		case XML_READER_TYPE_ELEMENT:
		{
			String name = reader.name();
			// libxml2 reports no end element for an empty one such as a self-closed b, so pushing
			// here would leave an entry that nothing pops.
			if (!isValidTag(name) || xmlTextReaderIsEmptyElement(textReader))
				break;
			TextAttributes own = attributesForTag(name, reader, stack.cummulativeAttributes());
			stack.pushAttributes(own);
			pending.flush(result, stack);
			break;
		}
		case XML_READER_TYPE_END_ELEMENT:
			// The same name test as for start tags keeps pushes and pops paired; the root element
			// takes part in neither.
			if (!isValidTag(reader.name()))
				break;
			stack.popAttributes();
			pending.flush(result, stack);
			break;
		case XML_READER_TYPE_TEXT:
		case XML_READER_TYPE_WHITESPACE:
		case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
			// Blank text between tags is kept, so that "<b>x</b> <i>y</i>"
			// keeps its space.
			pending.append(reader.value());
			break;
		// Comments, CDATA sections and other nodes add no text.
		default:
			break;
		}
	}
	// The loop can end by an error as well as at the end of the document. Bare text such as "a <
	// b" is not well-formed XML and comes out here; the fallback accepts it and keeps the "<" as
	// text.
	if (!textReader || reader.hasError() || reader.status() < 0)
		return parseSRTFormatting(markup);
	// Stores the text after the last tag. For a bold "x" followed by " y", the end tag stored "x"
	// and this call stores " y". Empty markup yields no runs.
	pending.flush(result, stack);
	return result;
}

} } } // namespace Vornex::Tindral::Subtitles
