/*
 * Converts a style sheet to and from text and resets its values. Parsing is handed to
 * parseStyleSheet; toString writes the rule sets first and the root properties after them. It
 * works from the parsed values and not from the source, so spacing, separators and colour notation
 * come out in one fixed form.
 */
#include "Vornex/Tindral/Subtitles/StyleSheet.h"

#include "Vornex/Tindral/Subtitles/StyleSheetParser.h"

#include <cmath>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

StyleSheet::Value::Value():
	type(NONE),
	number(0),
	percentage(0),
	r(0), g(0), b(0), h(0), s(0), v(0), a(0)
{
}

// Leaves functionName and percentage as they are. ParserState::endBraceValue sets functionName
// before calling this and relies on it surviving.
void StyleSheet::Value::reset(Type newType)
{
	type = newType;
	number = 0;
	text.clear();
	unit.clear();
	r = g = b = h = s = v = a = 0;
}

// Adds to whatever the sheet already holds; the parser clears nothing in it.
void StyleSheet::parse(const String& text)
{
	parseStyleSheet(*this, text);
}

namespace {

void appendNumber(String& out, double x)
{
	// Whole numbers go through int. The range test guards the cast, which is undefined for a
	// double that int cannot hold; NaN fails the first comparison and takes the other branch.
	if (x - std::floor(x + 0.5) == 0 && x >= -2147483648.0 && x <= 2147483647.0)
		out += String::number(static_cast<int>(x));
	else
		out += String::number(x);
}

// True for empty text, which the caller handles beforehand. An underscore is not in the set, so
// "my_font" gets quotes.
bool isPlainWord(const String& text)
{
	for (unsigned char c : text)
	{
		if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
			return false;
	}
	return true;
}

void appendQuoted(String& out, const String& text)
{
	out += '"';
	for (char c : text)
	{
		switch (c)
		{
		case '\a': out += "\\a"; break;
		case '\b': out += "\\b"; break;
		case '\t': out += "\\t"; break;
		case '\n': out += "\\n"; break;
		case '\v': out += "\\v"; break;
		case '\f': out += "\\f"; break;
		case '\r': out += "\\r"; break;
		case '\\': out += "\\\\"; break;
		case '"': out += "\\\""; break;
		default: out += c;
		}
	}
	out += '"';
}

// Alpha is written even when it is 255, so a colour read from "#f00" comes back as
// "rgba(255,0,0,255)".
void appendColor(String& out, const char* name, int c1, int c2, int c3, int alpha)
{
	out += name;
	out += "(" + String::number(c1) + "," + String::number(c2) + "," + String::number(c3) + "," + String::number(alpha) + ")";
}

void appendProperty(String& out, const StyleSheet::Property& property)
{
	out += property.name;
	out += ":";
	for (const StyleSheet::Value& value : property.values)
	{
		// The values do not record what separated them, so "1, 2" is written as "1 2".
		out += ' ';
		switch (value.type)
		{
		case StyleSheet::Value::RGBA:
			appendColor(out, "rgba", value.r, value.g, value.b, value.a);
			break;
		case StyleSheet::Value::HSVA:
			appendColor(out, "hsva", value.h, value.s, value.v, value.a);
			break;
		case StyleSheet::Value::NUMBER:
			appendNumber(out, value.number);
			out += value.unit;
			break;
		case StyleSheet::Value::PERCENTAGE:
			appendNumber(out, value.percentage);
			out += '%';
			break;
		case StyleSheet::Value::STRING:
			// Tested before the text, so that a function with no arguments still prints its name
			// and brackets.
			if (!value.functionName.empty())
				out += value.functionName + "(" + value.text + ")";
			else if (value.text.empty())
				;
			else if (isPlainWord(value.text))
				out += value.text;
			else
				appendQuoted(out, value.text);
			break;
		default:
			break;
		}
	}
}

} // namespace

String StyleSheet::toString() const
{
	String out;
	for (const RuleSet& ruleSet : ruleSets)
	{
		bool first = true;
		for (const Selector& selector : ruleSet.selectors)
		{
			if (!first)
				out += ",\n";
			first = false;
			for (const SelectorSegment& segment : selector.segments)
			{
				out += segment.name;
				if (!segment.id.empty())
					out += "#" + segment.id;
				for (const String& c : segment.classes)
					out += "." + c;
				for (const String& c : segment.pseudoClasses)
					out += ":" + c;
				for (const String& c : segment.attributes)
					out += "[" + c + "]";
			}
		}
		out += " {\n";
		for (const Property& property : ruleSet.properties)
		{
			out += '\t';
			appendProperty(out, property);
			out += ";\n";
		}
		out += "}\n";
	}
	for (const Property& property : properties)
	{
		appendProperty(out, property);
		out += ";\n";
	}
	return out;
}

} } } // namespace Vornex::Tindral::Subtitles
