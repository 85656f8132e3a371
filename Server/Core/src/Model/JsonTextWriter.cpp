#include "Vornex/Tindral/Model/JsonTextWriter.h"

#include <json/writer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

const char HEX_DIGITS[] = "0123456789ABCDEF";
const unsigned RIGHT_MARGIN = 74;
const char INDENT[] = "   ";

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

	bool isMultilineArray(const Json::Value& value)
	{
		const Json::ArrayIndex size = value.size();
		bool multiline = size * 3 >= RIGHT_MARGIN;
		_childValues.clear();
		for (Json::ArrayIndex index = 0; index < size && !multiline; ++index)
		{
			const Json::Value& child = value[index];
			multiline = (child.isArray() || child.isObject()) && !child.empty();
		}
		if (!multiline)
		{
			_childValues.reserve(size);
			_addChildValues = true;
			Json::ArrayIndex lineLength = 4 + (size - 1) * 2;
			for (Json::ArrayIndex index = 0; index < size; ++index)
			{
				writeValue(value[index]);
				lineLength += static_cast<Json::ArrayIndex>(_childValues[index].length());
			}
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
		_indent.resize(_indent.size() - (sizeof(INDENT) - 1));
	}

	std::string _document;
	std::string _indent;
	std::vector<std::string> _childValues;
	bool _addChildValues = false;
};

void writeCompactTo(const Json::Value& value, std::string& out)
{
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
		out += '{';
		Json::Value::Members members(value.getMemberNames());
		for (Json::Value::Members::const_iterator it = members.begin(); it != members.end(); ++it)
		{
			if (it != members.begin())
				out += ',';
			out += JsonTextWriter::quote(*it);
			out += ':';
			writeCompactTo(value[*it], out);
		}
		out += '}';
		break;
	}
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
	writeCompactTo(value, out);
	return out;
}

std::string JsonTextWriter::quote(const std::string& text)
{
	std::string result;
	result.reserve(text.size() + 2);
	result += '"';
	for (std::string::const_iterator it = text.begin(); it != text.end(); ++it)
	{
		const unsigned char c = static_cast<unsigned char>(*it);
		switch (c)
		{
		case '"': result += "\\\""; break;
		case '\\': result += "\\\\"; break;
		case '\b': result += "\\b"; break;
		case '\f': result += "\\f"; break;
		case '\n': result += "\\n"; break;
		case '\r': result += "\\r"; break;
		case '\t': result += "\\t"; break;
		default:
			if (c < 0x20)
			{
				result += "\\u00";
				result += HEX_DIGITS[c >> 4];
				result += HEX_DIGITS[c & 0x0F];
			}
			else
			{
				result += static_cast<char>(c);
			}
			break;
		}
	}
	result += '"';
	return result;
}

std::string JsonTextWriter::formatReal(double value)
{
	if (std::isnan(value))
		return "null";
	if (std::isinf(value))
		return value < 0 ? "-1e+9999" : "1e+9999";

	char buffer[64];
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
	for (std::size_t i = lastNonZero + 1; i-- > 0;)
	{
		const char c = buffer[i];
		if (c >= '0' && c <= '9')
			continue;
		if (c == '.')
			return std::string(buffer, buffer[lastNonZero] == '.' ? lastNonZero + 2 : lastNonZero + 1);
		break;
	}
	return buffer;
}

} } } // namespace Vornex::Tindral::Model
