#include "Vornex/Tindral/Model/JsonTextReader.h"

#include <string>

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

// Limits the recursion of value, object and array: 64 nested containers are accepted, the 65th is
// refused.
const int MAX_DEPTH = 64;

class PlainParser
	/// One pass over the text; every refusal means "not plain": the Reader
	/// decides what such a text is.
{
public:
	PlainParser(const char* text, std::size_t size): _p(text), _end(text + size), _depth(0)
	{
	}

	bool document(Json::Value& root)
	{
		if (!value(root))
			return false;
		// Only white space may follow the root value; "1 2" is refused here.
		skipSpaces();
		return _p == _end;
	}

private:
	void skipSpaces()
	{
		while (_p < _end && (*_p == ' ' || *_p == '\t' || *_p == '\n' || *_p == '\r'))
			++_p;
	}

	bool value(Json::Value& out)
	{
		skipSpaces();
		if (_p == _end)
			return false;
		switch (*_p)
		{
		case '{':
			return object(out);
		case '[':
			return array(out);
		case '"':
		{
			std::string text;
			if (!string(text))
				return false;
			out = Json::Value(text);
			return true;
		}
		case 't':
			return literal("true", Json::Value(true), out);
		case 'f':
			return literal("false", Json::Value(false), out);
		case 'n':
			return literal("null", Json::Value(), out);
		// Anything that starts no other element lands here, and number refuses it when it finds no
		// digit. This also catches the "]" after a trailing comma, as in "[1,]".
		default:
			return number(out);
		}
	}

	bool literal(const char* word, const Json::Value& meaning, Json::Value& out)
	{
		// The end is tested before each character because the text is bounded by its size, not by
		// a terminator. What follows the word is left to the caller, so "truex" fails at the "x".
		for (const char* w = word; *w; ++w, ++_p)
		{
			if (_p == _end || *_p != *w)
				return false;
		}
		out = meaning;
		return true;
	}

	bool number(Json::Value& out)
	{
		// Integers as the Reader decodes them: int when it fits 32 bits or
		// is negative, unsigned beyond; what overflows is the Reader's.
		const bool negative = *_p == '-';
		if (negative)
			++_p;
		const char* const digits = _p;
		while (_p < _end && *_p >= '0' && *_p <= '9')
			++_p;
		if (_p == digits)
			return false;
		// No real number is decoded here, so a text with 1.5 or 1e3 anywhere outside a string is
		// refused as a whole.
		if (_p < _end && (*_p == '.' || *_p == 'e' || *_p == 'E'))
			return false;
		// The negative limit is one larger than the largest signed value: 9223372036854775808
		// against 9223372036854775807.
		const Json::LargestUInt maximum = negative ? Json::LargestUInt(Json::Value::maxLargestInt) + 1 : Json::Value::maxLargestUInt;
		const Json::LargestUInt threshold = maximum / 10;
		Json::LargestUInt number = 0;
		for (const char* d = digits; d < _p; ++d)
		{
			const unsigned digit = static_cast<unsigned>(*d - '0');
			// Tests for overflow before multiplying. For unsigned numbers the threshold is
			// 1844674407370955161 and the last digit of the maximum is 5, so 18446744073709551615
			// passes, while a final 6 or one more digit is refused.
			if (number >= threshold && (number > threshold || d + 1 != _p || digit > maximum % 10))
				return false;
			number = number * 10 + digit;
		}
		// The smallest integer gets its own case because its magnitude does not fit LargestInt and
		// could not be negated there.
		if (negative && number == maximum)
			out = Json::Value(Json::Value::minLargestInt);
		else if (negative)
			out = Json::Value(-Json::LargestInt(number));
		else if (number <= Json::LargestUInt(Json::Value::maxInt))
			out = Json::Value(Json::LargestInt(number));
		else
			out = Json::Value(number);
		return true;
	}

	bool string(std::string& text)
	{
		++_p; // the opening quotation mark
		// Marks the first character not yet copied. Plain stretches are appended in one go, at an
		// escape or at the closing quotation mark.
		const char* run = _p;
		while (_p < _end)
		{
			const char c = *_p;
			if (c == '"')
			{
				text.append(run, _p);
				++_p;
				return true;
			}
			if (c != '\\')
			{
				++_p;
				continue;
			}
			text.append(run, _p);
			if (++_p == _end)
				return false;
			switch (*_p)
			{
			case '"': text += '"'; break;
			case '\\': text += '\\'; break;
			case '/': text += '/'; break;
			case 'b': text += '\b'; break;
			case 'f': text += '\f'; break;
			case 'n': text += '\n'; break;
			case 'r': text += '\r'; break;
			case 't': text += '\t'; break;
			default: return false; // \u and what is no escape at all
			}
			// The next stretch begins behind the escape letter; starting on it would copy the
			// letter as well.
			run = ++_p;
		}
		return false;
	}

	bool object(Json::Value& out)
	{
		// Refusals do not restore the depth, since every one of them ends the whole parse.
		if (++_depth > MAX_DEPTH)
			return false;
		out = Json::Value(Json::objectValue);
		++_p;
		skipSpaces();
		if (_p < _end && *_p == '}')
		{
			++_p;
			--_depth;
			return true;
		}
		std::string name;
		for (;;)
		{
			// After a comma a quotation mark must come, so a trailing comma as in {"a":1,} is
			// refused.
			skipSpaces();
			if (_p == _end || *_p != '"')
				return false;
			name.clear();
			if (!string(name))
				return false;
			skipSpaces();
			if (_p == _end || *_p != ':')
				return false;
			++_p;
			// A name given twice keeps its last value, as with the Reader.
			if (!value(out[name]))
				return false;
			skipSpaces();
			if (_p == _end)
				return false;
			if (*_p == '}')
				break;
			if (*_p != ',')
				return false;
			++_p;
		}
		++_p;
		--_depth;
		return true;
	}

	bool array(Json::Value& out)
	{
		if (++_depth > MAX_DEPTH)
			return false;
		out = Json::Value(Json::arrayValue);
		++_p;
		skipSpaces();
		if (_p < _end && *_p == ']')
		{
			++_p;
			--_depth;
			return true;
		}
		for (Json::ArrayIndex index = 0;; ++index)
		{
			// Indexing one past the end grows the array by a null element, which value then fills
			// in place.
			if (!value(out[index]))
				return false;
			skipSpaces();
			if (_p == _end)
				return false;
			if (*_p == ']')
				break;
			if (*_p != ',')
				return false;
			++_p;
		}
		++_p;
		--_depth;
		return true;
	}

	const char* _p;
	const char* const _end;
	int _depth;
};

} // namespace

bool JsonTextReader::readPlain(const char* text, std::size_t size, Json::Value& root)
{
	PlainParser parser(text, size);
	return parser.document(root);
}

} } } // namespace Vornex::Tindral::Model
