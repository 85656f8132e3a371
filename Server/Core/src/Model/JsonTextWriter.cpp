/*
 * Produces JSON text in two layouts: an indented one for reading and a compact one without white
 * space. Both take real numbers from formatReal and escape strings through appendLiteral, so
 * scalars look the same in either. StyledWriter collects its text in members and measures arrays
 * before choosing their layout, while the compact writer recurses straight into one output string.
 * A second form of writeCompact merges ready-made member texts into an object.
 */
#include "Vornex/Tindral/Model/JsonTextWriter.h"

#include <json/writer.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";
// An array whose one-line form reaches this many characters is spread over several lines.
// Indentation and a preceding member name are not counted.
const unsigned RIGHT_MARGIN = 74;
const char INDENT[] = "   ";

// Arrays and objects give an empty text, so callers must handle them before coming here.
std::string scalarText(const Json::Value& value)
{
	switch (value.type())
	{
	case Json::nullValue:
		return "null";
	case Json::intValue:
		return Json::valueToString(value.asLargestInt());
	case Json::uintValue:
		return Json::valueToString(value.asLargestUInt());
	case Json::realValue:
		return JsonTextWriter::formatReal(value.asDouble());
	case Json::stringValue:
	{
		const char* begin = nullptr;
		const char* end = nullptr;
		value.getString(&begin, &end);
		return JsonTextWriter::quote(begin ? std::string(begin, end) : std::string());
	}
	case Json::booleanValue:
		return value.asBool() ? "true" : "false";
	default:
		return std::string();
	}
}

class StyledWriter
	/// The layout of the JSON library's styled writer, over our own scalar
	/// texts. Every step mirrors that writer, so the output stays the same
	/// as long as no string needs escaping beyond the control characters.
{
public:
	// The members are reset first, so one writer can be used repeatedly.
	std::string write(const Json::Value& root)
	{
		_document.clear();
		_indent.clear();
		_addChildValues = false;
		writeValue(root);
		_document += '\n';
		return _document;
	}

private:
	void writeValue(const Json::Value& value)
	{
		switch (value.type())
		{
		case Json::arrayValue:
			writeArrayValue(value);
			break;
		case Json::objectValue:
		{
			Json::Value::Members members(value.getMemberNames());
			if (members.empty())
			{
				pushValue("{}");
				break;
			}
			writeWithIndent("{");
			indent();
			for (Json::Value::Members::const_iterator it = members.begin(); it != members.end(); ++it)
			{
				// The member name starts a line of its own, while the value continues behind " :
				// ". An opening brace or bracket stays on that line because writeIndent does
				// nothing after a space.
				writeWithIndent(JsonTextWriter::quote(*it));
				_document += " : ";
				writeValue(value[*it]);
				if (it + 1 != members.end())
					_document += ',';
			}
			unindent();
			writeWithIndent("}");
			break;
		}
		default:
			pushValue(scalarText(value));
			break;
		}
	}

	void writeArrayValue(const Json::Value& value)
	{
		const Json::ArrayIndex size = value.size();
		if (size == 0)
		{
			pushValue("[]");
			return;
		}
		if (isMultilineArray(value))
		{
			writeWithIndent("[");
			indent();
			// Texts are present when isMultilineArray measured the array and found it too long;
			// they are reused here. Otherwise the children are written recursively, and nested
			// arrays then clear _childValues, so the answer must be taken before the loop.
			const bool hasChildValues = !_childValues.empty();
			for (Json::ArrayIndex index = 0; index < size; ++index)
			{
				if (hasChildValues)
				{
					writeWithIndent(_childValues[index]);
				}
				else
				{
					writeIndent();
					writeValue(value[index]);
				}
				if (index + 1 < size)
					_document += ',';
			}
			unindent();
			writeWithIndent("]");
		}
		else
		{
			_document += "[ ";
			for (Json::ArrayIndex index = 0; index < size; ++index)
			{
				if (index > 0)
					_document += ", ";
				_document += _childValues[index];
			}
			_document += " ]";
		}
	}

	// Decides the layout and, as a side effect, fills _childValues. Both branches of
	// writeArrayValue depend on that, so it must run directly before them.
	bool isMultilineArray(const Json::Value& value)
	{
		const Json::ArrayIndex size = value.size();
		// Each element needs at least one character and a separator of two. With 25 elements this
		// is 75 and the array is split without measuring; with 24 it is 72 and the texts decide.
		bool multiline = size * 3 >= RIGHT_MARGIN;
		_childValues.clear();
		for (Json::ArrayIndex index = 0; index < size && !multiline; ++index)
		{
			const Json::Value& child = value[index];
			// Only scalars and empty containers get past this test. Each of them makes exactly one
			// pushValue call, so _childValues[index] below belongs to value[index].
			multiline = (child.isArray() || child.isObject()) && !child.empty();
		}
		if (!multiline)
		{
			_childValues.reserve(size);
			_addChildValues = true;
			// Counts 4 for "[ " and " ]" and 2 for each ", ". For 1, 2, 3 that is 4 + 4 + 3 = 11,
			// the length of "[ 1, 2, 3 ]".
			Json::ArrayIndex lineLength = 4 + (size - 1) * 2;
			for (Json::ArrayIndex index = 0; index < size; ++index)
			{
				writeValue(value[index]);
				lineLength += static_cast<Json::ArrayIndex>(_childValues[index].length());
			}
			// Must be off again before anything else is written, or scalars would go to
			// _childValues instead of the document.
			_addChildValues = false;
			multiline = lineLength >= RIGHT_MARGIN;
		}
		return multiline;
	}

	void pushValue(const std::string& text)
	{
		if (_addChildValues)
			_childValues.push_back(text);
		else
			_document += text;
	}

	void writeIndent()
	{
		if (!_document.empty())
		{
			const char last = _document[_document.size() - 1];
			// A space at the end means the line is already indented or a member name precedes, so
			// no new line is begun.
			if (last == ' ')
				return;
			if (last != '\n')
				_document += '\n';
		}
		_document += _indent;
	}

	void writeWithIndent(const std::string& text)
	{
		writeIndent();
		_document += text;
	}

	void indent()
	{
		_indent += INDENT;
	}

	void unindent()
	{
		// sizeof counts the terminator, hence 4 - 1 = 3 characters. Each call must match an
		// earlier indent.
		_indent.resize(_indent.size() - (sizeof(INDENT) - 1));
	}

	std::string _document;
	std::string _indent;
	std::vector<std::string> _childValues;
	bool _addChildValues = false;
};

struct EscapeTable
	/// Which bytes a string literal cannot hold as they are.
{
	bool escaped[256];

	EscapeTable(): escaped()
	{
		// Control characters, the quotation mark and the backslash are marked. Bytes from 0x80 up
		// are not, so UTF-8 text passes through unchanged.
		for (int c = 0; c < 0x20; ++c)
			escaped[c] = true;
		escaped[static_cast<unsigned char>('"')] = true;
		escaped[static_cast<unsigned char>('\\')] = true;
	}
};

const EscapeTable ESCAPES;

// Copies stretches without escapes in one go; run marks the first byte not yet copied. An empty
// range, even of null pointers, gives just the two quotation marks.
void appendLiteral(const char* begin, const char* end, std::string& out)
{
	out += '"';
	const char* run = begin;
	for (const char* p = begin; p != end; ++p)
	{
		// Bytes from 0x80 up would be negative as signed char and index in front of the table.
		const unsigned char c = static_cast<unsigned char>(*p);
		if (!ESCAPES.escaped[c])
			continue;
		out.append(run, p);
		run = p + 1;
		switch (c)
		{
		case '"': out += "\\\""; break;
		case '\\': out += "\\\\"; break;
		case '\b': out += "\\b"; break;
		case '\f': out += "\\f"; break;
		case '\n': out += "\\n"; break;
		case '\r': out += "\\r"; break;
		case '\t': out += "\\t"; break;
		default:
			out += "\\u00";
			out += HEX_DIGITS[c >> 4];
			out += HEX_DIGITS[c & 0x0F];
			break;
		}
	}
	out.append(run, end);
	out += '"';
}

template <class Integer>
void appendInteger(Integer value, std::string& out)
{
	// The longest 64-bit texts have 20 characters, as in -9223372036854775808, so to_chars does
	// not run out of room.
	char digits[24];
	const std::to_chars_result written = std::to_chars(digits, digits + sizeof(digits), value);
	out.append(digits, written.ptr);
}

void writeCompactTo(const Json::Value& value, std::string& out)
{
	// Straight into out, with no text of its own per member: every JSON
	// answer goes through here.
	switch (value.type())
	{
	case Json::arrayValue:
	{
		out += '[';
		const Json::ArrayIndex size = value.size();
		for (Json::ArrayIndex index = 0; index < size; ++index)
		{
			if (index > 0)
				out += ',';
			writeCompactTo(value[index], out);
		}
		out += ']';
		break;
	}
	case Json::objectValue:
	{
		// The members come in the order of their names' bytes.
		out += '{';
		for (Json::Value::const_iterator it = value.begin(); it != value.end(); ++it)
		{
			if (it != value.begin())
				out += ',';
			const char* end = nullptr;
			const char* name = it.memberName(&end);
			appendLiteral(name, end, out);
			out += ':';
			writeCompactTo(*it, out);
		}
		out += '}';
		break;
	}
	case Json::intValue:
		appendInteger(value.asLargestInt(), out);
		break;
	case Json::uintValue:
		appendInteger(value.asLargestUInt(), out);
		break;
	case Json::stringValue:
	{
		const char* begin = nullptr;
		const char* end = nullptr;
		value.getString(&begin, &end);
		// getString can leave begin null; passing it as both ends writes an empty literal.
		appendLiteral(begin, begin ? end : begin, out);
		break;
	}
	// Null, booleans and real numbers are what is left here.
	default:
		out += scalarText(value);
		break;
	}
}

} // namespace

std::string JsonTextWriter::writeStyled(const Json::Value& value)
{
	StyledWriter writer;
	return writer.write(value);
}

std::string JsonTextWriter::writeCompact(const Json::Value& value)
{
	std::string out;
	out.reserve(512);
	writeCompactTo(value, out);
	return out;
}

// Merges two sequences sorted by name. With {"a":1,"c":3} and the given members b = 2 and c = 9
// the result is {"a":1,"b":2,"c":9}: a given member replaces the object's own of the same name.
// The given texts are inserted as they are, so each must be valid JSON, and their names must
// differ, since equal ones would both be written. If object is not a JSON object, only the given
// members appear.
std::string JsonTextWriter::writeCompact(const Json::Value& object, std::vector<Member> members)
{
	std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
	std::string out;
	out.reserve(512);
	out += '{';
	std::vector<Member>::const_iterator given = members.begin();
	bool first = true;
	// Puts a comma before every member but the first, whichever sequence it comes from.
	const auto separate = [&]()
	{
		if (!first)
			out += ',';
		first = false;
	};
	const auto writeGiven = [&]()
	{
		separate();
		appendLiteral(given->name.data(), given->name.data() + given->name.size(), out);
		out += ':';
		out += given->text;
		++given;
	};
	if (object.isObject())
	{
		for (Json::Value::const_iterator it = object.begin(); it != object.end(); ++it)
		{
			const char* end = nullptr;
			const char* name = it.memberName(&end);
			const std::string::size_type length = static_cast<std::string::size_type>(end - name);
			// Byte order, as the object's own members come.
			while (given != members.end() && given->name.compare(0, std::string::npos, name, length) < 0)
				writeGiven();
			if (given != members.end() && given->name.compare(0, std::string::npos, name, length) == 0)
			{
				// Writes the given text and skips the object's own value.
				writeGiven();
				continue;
			}
			separate();
			appendLiteral(name, end, out);
			out += ':';
			writeCompactTo(*it, out);
		}
	}
	// Given names that sort behind the object's last one are still waiting here.
	while (given != members.end())
		writeGiven();
	out += '}';
	return out;
}

void JsonTextWriter::appendQuoted(const std::string& text, std::string& out)
{
	Model::appendLiteral(text.data(), text.data() + text.size(), out);
}

std::string JsonTextWriter::quote(const std::string& text)
{
	std::string result;
	result.reserve(text.size() + 2);
	appendLiteral(text.data(), text.data() + text.size(), result);
	return result;
}

std::string JsonTextWriter::formatReal(double value)
{
	// JSON has no NaN, so it is written as null and does not read back as a number. Infinities
	// become numbers beyond the range of a double.
	if (std::isnan(value))
		return "null";
	if (std::isinf(value))
		return value < 0 ? "-1e+9999" : "1e+9999";
	// Whole numbers of up to 15 digits come out of the format below as
	// their digits and ".0": written so directly, they cost no formatting.
	if (value == std::trunc(value) && std::fabs(value) < 1e15)
	{
		// Zero is handled apart because the conversion to an integer below would lose the sign of
		// -0.0.
		if (value == 0)
			return std::signbit(value) ? "-0.0" : "0.0";
		char digits[24];
		const std::to_chars_result written = std::to_chars(digits, digits + sizeof(digits), static_cast<long long>(value));
		// The ".0" marks the number as real: 5 is written as "5.0", which readPlain leaves to the
		// Reader instead of decoding it as an integer.
		return std::string(digits, written.ptr) + ".0";
	}

	char buffer[64];
	// The # flag keeps the decimal point and the trailing zeros, so 2.5 arrives as
	// "2.500000000000000" and is cut to "2.5" below.
	std::snprintf(buffer, sizeof(buffer), "%#.16g", value);
	// A locale with a decimal comma must not leak into stored texts.
	for (char* p = buffer; *p; ++p)
	{
		if (*p == ',')
			*p = '.';
	}

	// Drop trailing zeros of the fraction; an integral value keeps ".0".
	std::size_t length = std::strlen(buffer);
	if (length == 0 || buffer[length - 1] != '0')
		return buffer;
	std::size_t lastNonZero = length - 1;
	while (lastNonZero > 0 && buffer[lastNonZero] == '0')
		--lastNonZero;
	// Looks backwards for the point to make sure the zeros belong to the fraction. In
	// "1.000000000000000e+20" the scan meets "+" first and stops, since cutting that zero would
	// change the exponent.
	for (std::size_t i = lastNonZero + 1; i-- > 0;)
	{
		const char c = buffer[i];
		if (c >= '0' && c <= '9')
			continue;
		// When only zeros follow the point, one is kept: 123456789012345.015625 rounds to
		// "123456789012345.0" and stays so.
		if (c == '.')
			return std::string(buffer, buffer[lastNonZero] == '.' ? lastNonZero + 2 : lastNonZero + 1);
		break;
	}
	return buffer;
}

} } } // namespace Vornex::Tindral::Model
