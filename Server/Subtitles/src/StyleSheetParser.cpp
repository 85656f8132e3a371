/*
 * Parses CSS-like text into a StyleSheet with a hand-written recursive descent reader. Reader
 * walks the bytes and decides the grammar, while ParserState gathers the current token and builds
 * segments into selectors, and selectors and properties into rule sets stored in the sheet.
 * Failures are thrown as a type chosen by context: a failed rule set is read again from its start
 * as a root property, a failed declaration is skipped, and Stop ends the parse. What the sheet has
 * received by then stays in it.
 */
#include "Vornex/Tindral/Subtitles/StyleSheetParser.h"

#include <cmath>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

ParserState::ParserState(StyleSheet& sheet_):
	sheet(sheet_)
{
}

// The start is kept so that ruleSetFailure can go back to it. Emptying selectors matters beyond
// this rule set, since endProperty takes an empty list to mean a root property.
void ParserState::beginRuleSet(const char* position)
{
	VXF_LOG_DEBUG("beginRuleSet");
	ruleSetStart = position;
	selectors.clear();
	properties.clear();
}

void ParserState::endRuleSet()
{
	// With no start recorded, a later error at the top level cannot reread a rule set that is
	// already finished.
	ruleSetStart = nullptr;
	// Selectors alone are enough: a rule set with an empty block is stored.
	if (selectors.empty() && properties.empty())
	{
		VXF_LOG_DEBUG("endRuleSet (empty - ignoring)");
		return;
	}
	VXF_LOG_DEBUG("endRuleSet");
	StyleSheet::RuleSet ruleSet;
	ruleSet.selectors = selectors;
	ruleSet.properties = properties;
	sheet.ruleSets.push_back(ruleSet);
}

void ParserState::beginSelector()
{
	VXF_LOG_DEBUG("beginSelector");
	segments.clear();
}

void ParserState::endSelector()
{
	if (segments.empty())
		return;
	VXF_LOG_DEBUG("endSelector");
	StyleSheet::Selector selector;
	selector.segments = segments;
	selectors.push_back(selector);
}

void ParserState::beginSelectorSegment()
{
	VXF_LOG_DEBUG("beginSelectorSegment");
	segment = StyleSheet::SelectorSegment();
}

void ParserState::endSelectorSegment()
{
	if (segment.name.empty() && segment.id.empty() && segment.classes.empty() && segment.pseudoClasses.empty())
	{
		VXF_LOG_DEBUG("endSelectorSegment (empty - ignoring)");
		return;
	}
	VXF_LOG_DEBUG("endSelectorSegment");
	segments.push_back(segment);
}

void ParserState::setSelectorSegmentName()
{
	VXF_LOG_DEBUG("setSelectorSegmentName ('%s')", token.c_str());
	segment.name = token;
}

void ParserState::setSelectorSegmentId()
{
	VXF_LOG_DEBUG("setSelectorSegmentId ('%s')", token.c_str());
	segment.id = token;
}

void ParserState::addSelectorSegmentClass()
{
	VXF_LOG_DEBUG("addSelectorSegmentClass ('%s')", token.c_str());
	segment.classes.push_back(token);
}

void ParserState::addSelectorSegmentPseudoClass()
{
	VXF_LOG_DEBUG("addSelectorSegmentPseudoClass ('%s')", token.c_str());
	segment.pseudoClasses.push_back(token);
}

void ParserState::addSelectorSegmentAttribute()
{
	VXF_LOG_DEBUG("addSelectorSegmentAttribute ('%s')", token.c_str());
	segment.attributes.push_back(token);
}

void ParserState::beginProperty()
{
	VXF_LOG_DEBUG("beginProperty");
	property = StyleSheet::Property();
}

void ParserState::setPropertyName()
{
	VXF_LOG_DEBUG("setPropertyName ('%s')", token.c_str());
	property.name = token;
}

// Drops a property without a name or without values. The rest go to the sheet itself while no
// selector is known, which is the state rootProperty sets up, and to the current rule set
// otherwise.
void ParserState::endProperty()
{
	if (property.name.empty() || property.values.empty())
	{
		VXF_LOG_DEBUG("endProperty (empty - ignoring)");
		return;
	}
	if (selectors.empty())
	{
		VXF_LOG_DEBUG("endProperty (adding root property)");
		sheet.properties.push_back(property);
	}
	else
	{
		VXF_LOG_DEBUG("endProperty");
		properties.push_back(property);
	}
}

void ParserState::addStringPropertyValue()
{
	// Also covers function values: endBraceValue has already stored the value and emptied the
	// token, so the STRING_VALUE that follows adds nothing. An empty quoted string adds no value
	// either.
	if (token.empty())
		return;
	VXF_LOG_DEBUG("addStringPropertyValue ('%s')", token.c_str());
	StyleSheet::Value value;
	value.reset(StyleSheet::Value::STRING);
	value.text = token;
	property.values.push_back(value);
}

void ParserState::addNumberPropertyValue(bool hasUnit)
{
	// Without a unit the token still holds the digits, so it must not be taken for one.
	String unit = hasUnit ? token : String();
	VXF_LOG_DEBUG("addNumberPropertyValue (%f, unit: '%s')", number, unit.c_str());
	StyleSheet::Value value;
	value.reset(StyleSheet::Value::NUMBER);
	value.number = number;
	value.unit = unit;
	property.values.push_back(value);
	token.clear();
}

void ParserState::addPercentagePropertyValue()
{
	VXF_LOG_DEBUG("addPercentagePropertyValue (%f)", number);
	StyleSheet::Value value;
	value.reset(StyleSheet::Value::PERCENTAGE);
	value.percentage = number;
	property.values.push_back(value);
}

// Three digits are doubled, as in CSS: "f80" becomes ff, 88 and 00, that is 255, 136 and 0. Alpha
// is 255 unless the token brings its own.
void ParserState::addHexPropertyValue()
{
	VXF_LOG_DEBUG("addHexPropertyValue (#%s)", token.c_str());
	String red, green, blue, alpha = "FF";
	if (token.size() == 3)
	{
		red = String(2, token[0]);
		green = String(2, token[1]);
		blue = String(2, token[2]);
	}
	else if (token.size() == 6 || token.size() == 8)
	{
		red = token.substr(0, 2);
		green = token.substr(2, 2);
		blue = token.substr(4, 2);
		if (token.size() == 8)
			alpha = token.substr(6, 2);
	}
	StyleSheet::Value value;
	value.reset(StyleSheet::Value::RGBA);
	value.r = static_cast<std::uint8_t>(red.toUnsignedIntHex(0));
	value.g = static_cast<std::uint8_t>(green.toUnsignedIntHex(0));
	value.b = static_cast<std::uint8_t>(blue.toUnsignedIntHex(0));
	value.a = static_cast<std::uint8_t>(alpha.toUnsignedIntHex(0));
	property.values.push_back(value);
}

// The token read up to the "(" becomes the function name, and is then emptied to take the
// arguments.
void ParserState::beginBraceValue()
{
	braceName = token;
	token.clear();
	lastAppended = nullptr;
}

// Folds a run of blanks into one space, and drops it at the start or after a bracket or separator:
// "a ,  b" becomes "a ,b".
void ParserState::appendBraceValueWhitespace()
{
	if (token.empty())
		return;
	char last = token.back();
	if (last == ' ' || last == '(' || last == ')' || last == ',' || last == ':' || last == ';')
		return;
	token += ' ';
}

// Missing colour parts count as 0 and a missing alpha as 255; parts after the fourth are ignored.
// "50%" gives 127.5 and is rounded to 128, while "-5" becomes 0 and "300" becomes 255.
void ParserState::parseComponents(const String& text, int components[4])
{
	components[0] = components[1] = components[2] = 0;
	components[3] = 255;
	Foundation::Vector<String> parts = text.split(',', -1, 1);
	for (std::size_t i = 0; i < parts.size() && i < 4; ++i)
	{
		String part = parts[i];
		bool percentage = false;
		if (!part.empty() && part.back() == '%')
		{
			part.pop_back();
			percentage = true;
		}
		double x = part.toFloat(0);
		if (percentage)
			x = x * 255 / 100;
		double rounded = std::floor(x + 0.5);
		int value;
		// Written as a negated test so that NaN also ends up as 0; casting it to int would be
		// undefined.
		if (!(rounded >= 0))
			value = 0;
		else if (rounded > 255)
			value = rounded > 2147483647.0 ? 0 : 255;
		else
			value = static_cast<int>(rounded);
		components[i] = value;
	}
}

void ParserState::endBraceValue()
{
	String name = braceName.toLowerCase();
	StyleSheet::Value value;
	int c[4];
	if (name == "rgb" || name == "rgba")
	{
		parseComponents(token, c);
		value.reset(StyleSheet::Value::RGBA);
		value.r = c[0]; value.g = c[1]; value.b = c[2]; value.a = c[3];
		VXF_LOG_DEBUG("Have RGB Value (%i,%i,%i,%i)", c[0], c[1], c[2], c[3]);
	}
	else if (name == "hsv" || name == "hsva")
	{
		parseComponents(token, c);
		value.reset(StyleSheet::Value::HSVA);
		value.h = c[0]; value.s = c[1]; value.v = c[2]; value.a = c[3];
		VXF_LOG_DEBUG("Have HSV Value (%i,%i,%i,%i)", c[0], c[1], c[2], c[3]);
	}
	else
	{
		// The stored name keeps its case; the lower-case copy serves the comparisons alone.
		value.functionName = braceName;
		value.reset(StyleSheet::Value::STRING);
		value.text = token.trim();
		VXF_LOG_DEBUG("Have Brace Value: %s(%s)", braceName.c_str(), value.text.c_str());
	}
	property.values.push_back(value);
	token.clear();
	lastAppended = nullptr;
}

void ParserState::appendEscape(char c)
{
	switch (c)
	{
	case '"': token += '"'; break;
	case '\'': token += '\''; break;
	case 'f': token += '\f'; break;
	case 'n': token += '\n'; break;
	case 'r': token += '\r'; break;
	case 't': token += '\t'; break;
	// The reader passes NUL for a backslash at the very end of the text, which lands here too.
	default: token += '?';
	}
}

void ParserState::appendUnicodeEscape(const char*, const char*)
{
}

void ParserState::logPropertyError()
{
	VXF_LOG_WARN("Error parsing CSS property; will try to skip to next property.");
}

namespace {

// Failures of the grammar's contexts; caught inside the reader only.
struct RuleSetFailure {};
struct PropertyFailure {};
struct RootFailure {};
// Ends the whole parse; run() catches it, so it does not reach the caller of parseStyleSheet.
struct Stop {};

// Lies outside the 0 to 255 that peek() yields for a byte, so it matches none of the character
// classes below.
const int END = -1;

inline bool isWhitespace(int c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bytes from 0x80 up count as name characters, which lets UTF-8 names through without decoding
// them.
inline bool isNameStart(int c) { return c == '-' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
inline bool isNameByte(int c) { return isNameStart(c) || isDigit(c); }
inline bool isSegmentStart(int c)
{
	return c == '#' || c == '*' || c == '.' || c == ':' || c == '[' || c == '\\' || isNameStart(c);
}

class Reader
{
public:
	Reader(StyleSheet& sheet, const String& text):
		_text(text.data()),
		_length(std::min(text.find('\0'), text.size())),
		_state(sheet)
	{
	}

	void run()
	{
		try
		{
			top();
		}
		catch (const Stop&)
		{
		}
	}

private:
	// Says which failure fail() throws, and whether a property may end at a "}" or at the end of
	// the text.
	enum Mode { RULESET, DECLARATION, ROOT };
	// What value() has read but not yet stored. property() checks the character after the value
	// first and then lets add() store it.
	enum Pending { NOTHING, STRING_VALUE, NUMBER_VALUE, UNIT_VALUE, PERCENTAGE_VALUE, HEX_VALUE };

	int peek(std::size_t offset = 0) const
	{
		std::size_t at = _pos + offset;
		return at < _length ? static_cast<unsigned char>(_text[at]) : END;
	}

	// Appends the current byte without moving on; callers advance _pos themselves. lastAppended
	// keeps one position from being added twice in a row, until clear() forgets it.
	void collect()
	{
		if (_pos >= _length)
			return;
		const char* here = _text + _pos;
		if (_state.lastAppended != here)
		{
			_state.token += *here;
			_state.lastAppended = here;
		}
	}

	void clear()
	{
		_state.token.clear();
		_state.lastAppended = nullptr;
	}

	[[noreturn]] void fail()
	{
		switch (_mode)
		{
		case RULESET: throw RuleSetFailure();
		case DECLARATION: throw PropertyFailure();
		default: throw RootFailure();
		}
	}

	// In a rule set the failure still allows a reread as a root property; in the other modes there
	// is no text left to resume at, so the parse ends.
	[[noreturn]] void failAtEnd()
	{
		if (_mode == RULESET)
			throw RuleSetFailure();
		_state.logPropertyError();
		throw Stop();
	}

	void comment()
		/// At "/": skips a comment; a lone "/" is an error of the context.
	{
		if (peek(1) != '*')
			fail();
		std::size_t end = commentEnd();
		if (end == String::npos)
		{
			_pos = _length;
			failAtEnd();
		}
		_pos = end;
	}

	std::size_t commentEnd() const
		/// At "/*": the position after its "*/", or npos.
	{
		// Starts after the two opening characters, so that their star cannot also count as part of
		// the closing pair.
		for (std::size_t i = _pos + 2; i + 1 < _length; ++i)
		{
			if (_text[i] == '*' && _text[i + 1] == '/')
				return i + 2;
		}
		return String::npos;
	}

	void escape()
		/// At a backslash.
	{
		++_pos;
		int c = peek();
		if (c == '\n' || c == '\f' || c == '\r')
			fail();
		if (isHex(c))
		{
			const char* first = _text + _pos;
			int count = 0;
			// CSS limits an escape to six hex digits. One blank after them belongs to the escape,
			// with CR LF counting as one, and is skipped so that it does not end the name.
			while (count < 6 && isHex(peek()))
			{
				++_pos;
				++count;
			}
			_state.appendUnicodeEscape(first, _text + _pos);
			int after = peek();
			if (after == '\t' || after == '\n' || after == '\v' || after == '\f' || after == ' ')
				++_pos;
			else if (after == '\r')
			{
				++_pos;
				if (peek() == '\n')
					++_pos;
			}
			return;
		}
		_state.appendEscape(c == END ? '\0' : static_cast<char>(c));
		if (c != END)
			++_pos;
	}

	void name()
		/// Name bytes and escapes.
	{
		for (;;)
		{
			int c = peek();
			if (isNameByte(c))
			{
				collect();
				++_pos;
			}
			else if (c == '\\')
				escape();
			else
				return;
		}
	}

	// name() by itself accepts an empty name and leading digits; this test refuses both, so "#1a"
	// is not a valid id.
	void requiredName()
	{
		int c = peek();
		if (!isNameStart(c) && c != '\\')
			fail();
		name();
	}

	// Top and rule sets.

	void top()
	{
		for (;;)
		{
			// Set anew in each round, so that an unclosed comment here throws the failure caught
			// below.
			_mode = RULESET;
			int c = peek();
			if (isWhitespace(c))
				++_pos;
			else if (c == '/')
			{
				if (peek(1) != '*')
					throw Stop();
				try
				{
					comment();
				}
				catch (const RuleSetFailure&)
				{
					return;
				}
			}
			else if (c == END)
				return;
			else if (isSegmentStart(c))
				ruleSet();
			else
				ruleSetFailure();
		}
	}

	// A rule set that failed gets one reread from its start as a root property. "color: red;"
	// comes this way: the blank after ":" cannot begin a pseudo-class name, so the text is read
	// again as a declaration. A second failure with the same start ends the parse, which keeps it
	// from looping.
	void ruleSetFailure()
	{
		if (_state.ruleSetStart && _restartedFrom != _state.ruleSetStart)
		{
			_restartedFrom = _state.ruleSetStart;
			_pos = _state.ruleSetStart - _text;
			rootProperty();
			return;
		}
		throw Stop();
	}

	void ruleSet()
	{
		try
		{
			_state.beginRuleSet(_text + _pos);
			_state.beginSelector();
			_state.beginSelectorSegment();
			selectors();
			declarations();
			// The character after the "}" is checked before endRuleSet, so an unexpected one sends
			// the rule set back through ruleSetFailure without storing it.
			int c = peek();
			if (c == END || isWhitespace(c) || c == '/' || isSegmentStart(c))
				_state.endRuleSet();
			else
				throw RuleSetFailure();
		}
		catch (const RuleSetFailure&)
		{
			ruleSetFailure();
		}
	}

	// What ended a segment. segment() has already consumed that character or comment.
	enum After { AFTER_SEGMENT, AFTER_COMMA, BLOCK };

	void selectors()
		/// From the first segment up to and including the "{".
	{
		After after = segment();
		for (;;)
		{
			if (after == BLOCK)
				return;
			if (after == AFTER_COMMA)
			{
				// After a comma another segment must follow; a "{" or a second comma here fails
				// the rule set.
				for (;;)
				{
					int c = peek();
					if (isWhitespace(c))
						++_pos;
					else if (c == '/')
						comment();
					else if (isSegmentStart(c))
						break;
					else
						throw RuleSetFailure();
				}
				_state.beginSelector();
				_state.beginSelectorSegment();
				after = segment();
				continue;
			}
			// After exactly one blank or comment.
			int c = peek();
			if (isSegmentStart(c))
			{
				_state.beginSelectorSegment();
				after = segment();
				continue;
			}
			if (isWhitespace(c) || c == '/')
			{
				for (;;)
				{
					c = peek();
					if (isWhitespace(c))
						++_pos;
					else if (c == '/')
						comment();
					else
						break;
				}
			}
			if (c == ',')
			{
				++_pos;
				after = AFTER_COMMA;
			}
			else if (c == '{')
			{
				++_pos;
				after = BLOCK;
			}
			else
				throw RuleSetFailure();
		}
	}

	// Reads one compound segment and its terminator. The element name or "*" can stand only in
	// front; ids, classes, pseudo-classes and brackets may follow in any order, so "p#x.y:z"
	// yields name p, id x, class y and pseudo-class z.
	After segment()
	{
		bool first = true;
		for (;;)
		{
			int c = peek();
			if (first && c == '*')
			{
				clear();
				collect();
				++_pos;
				_state.setSelectorSegmentName();
			}
			else if (first && (isNameStart(c) || c == '\\'))
			{
				clear();
				name();
				_state.setSelectorSegmentName();
			}
			else if (c == '#')
			{
				++_pos;
				clear();
				requiredName();
				_state.setSelectorSegmentId();
			}
			else if (c == '.')
			{
				++_pos;
				clear();
				// The "!" stays part of the stored name, so ".!x" gives the class "!x".
				if (peek() == '!')
				{
					collect();
					++_pos;
				}
				requiredName();
				_state.addSelectorSegmentClass();
			}
			else if (c == ':')
			{
				++_pos;
				clear();
				// One colon is consumed already, so "::x" is stored as ":x".
				if (peek() == ':')
				{
					collect();
					++_pos;
				}
				if (peek() == '!')
				{
					collect();
					++_pos;
				}
				requiredName();
				_state.addSelectorSegmentPseudoClass();
			}
			else if (c == '[')
			{
				++_pos;
				clear();
				// Takes the text up to the first "]" as it stands, quotes included, but leaves out
				// comments.
				for (;;)
				{
					int d = peek();
					if (d == END)
						throw RuleSetFailure();
					if (d == ']')
						break;
					if (d == '/')
						comment();
					else
					{
						collect();
						++_pos;
					}
				}
				++_pos;
				_state.addSelectorSegmentAttribute();
			}
			else
				throw RuleSetFailure();
			first = false;

			c = peek();
			if (c == '#' || c == '.' || c == ':' || c == '[')
				continue;
			if (isWhitespace(c) || c == ',' || c == '/' || c == '{')
			{
				_state.endSelectorSegment();
				_state.endSelector();
				if (c == '/')
					comment();
				else
					++_pos;
				return c == ',' ? AFTER_COMMA : c == '{' ? BLOCK : AFTER_SEGMENT;
			}
			throw RuleSetFailure();
		}
	}

	// Declarations.

	void declarations()
		/// After "{" up to and including "}".
	{
		for (;;)
		{
			_mode = DECLARATION;
			try
			{
				int c = peek();
				if (isWhitespace(c) || c == ';')
					++_pos;
				else if (c == '/')
				{
					// An error in a comment between declarations fails the whole rule set, not one
					// property, as no declaration is open that could be skipped.
					_mode = RULESET;
					comment();
				}
				else if (c == '}')
				{
					++_pos;
					// Failures after the block belong to the rule set again.
					_mode = RULESET;
					return;
				}
				else if (c == END)
					failAtEnd();
				else if (isNameStart(c) || c == '\\')
				{
					_state.beginProperty();
					clear();
					// True means that property() consumed the closing "}" itself, so the block is
					// over.
					if (property())
					{
						_mode = RULESET;
						return;
					}
				}
				else
					throw PropertyFailure();
			}
			catch (const PropertyFailure&)
			{
				_state.logPropertyError();
				// Stops in front of the ";" or "}" and lets the outer loop consume it, so a "}"
				// still closes the block and the properties read earlier are kept. Reaching the
				// end instead stops the parse before endRuleSet, so this rule set is not stored.
				for (;;)
				{
					int c = peek();
					if (c == END)
						throw Stop();
					if (c == ';' || c == '}')
						break;
					++_pos;
				}
			}
		}
	}

	void rootProperty()
	{
		_mode = ROOT;
		try
		{
			// Clears the selectors left by the failed attempt, so that endProperty stores into the
			// sheet. It also records the same start again, by which ruleSetFailure recognises a
			// second failure.
			_state.beginRuleSet(_text + _pos);
			int c = peek();
			if (!isNameStart(c) && c != '\\')
				throw RootFailure();
			_state.beginProperty();
			clear();
			property();
		}
		catch (const RootFailure&)
		{
			_state.logPropertyError();
			for (;;)
			{
				int c = peek();
				if (c == END)
					throw Stop();
				// Unlike declarations(), this moves past the ";" or "}", which top() could not
				// take as the start of anything.
				++_pos;
				if (c == ';' || c == '}')
					break;
			}
		}
		_mode = RULESET;
	}

	void blanksAndComments()
	{
		for (;;)
		{
			int c = peek();
			if (isWhitespace(c))
				++_pos;
			else if (c == '/')
				comment();
			else
				return;
		}
	}

	bool property()
		/// One declaration, its terminator consumed (an end marker is left
		/// for Top). True when a "}" ended it.
	{
		name();
		_state.setPropertyName();
		blanksAndComments();
		int c = peek();
		if (c == END)
			failAtEnd();
		if (c != ':')
			fail();
		++_pos;
		blanksAndComments();
		c = peek();
		if (c == END)
			failAtEnd();
		for (;;)
		{
			Pending pending = value();
			c = peek();
			// In a block a "}" may end the value and the end of the text is an error; for a root
			// property it is the other way round.
			bool ends = isWhitespace(c) || c == ',' || c == '/' || c == ';' || (_mode == ROOT ? c == END : c == '}');
			if (!ends)
			{
				if (c == END)
					failAtEnd();
				fail();
			}
			add(pending);
			// Blanks, commas and comments merely separate values, and any number of them is
			// skipped.
			for (;;)
			{
				c = peek();
				if (isWhitespace(c) || c == ',')
					++_pos;
				else if (c == '/')
					comment();
				else
					break;
			}
			if (c == ';')
			{
				++_pos;
				_state.endProperty();
				return false;
			}
			if (_mode == ROOT && c == END)
			{
				_state.endProperty();
				return false;
			}
			if (_mode != ROOT && c == '}')
			{
				++_pos;
				_state.endProperty();
				return true;
			}
			if (c == END)
				failAtEnd();
		}
	}

	void add(Pending pending)
	{
		switch (pending)
		{
		case STRING_VALUE: _state.addStringPropertyValue(); break;
		case NUMBER_VALUE: _state.addNumberPropertyValue(false); break;
		case UNIT_VALUE: _state.addNumberPropertyValue(true); break;
		case PERCENTAGE_VALUE: _state.addPercentagePropertyValue(); break;
		case HEX_VALUE: _state.addHexPropertyValue(); break;
		default: break;
		}
	}

	void digits()
	{
		while (isDigit(peek()))
		{
			collect();
			++_pos;
		}
	}

	void fraction()
		/// At ".": the dot and at least one digit.
	{
		collect();
		++_pos;
		if (!isDigit(peek()))
			fail();
		digits();
		// A second dot, as in "1.2.3", fails here and is not left to be read as another value.
		if (peek() == '.')
			fail();
	}

	Pending value()
	{
		int c = peek();
		if (c == '"' || c == '\'')
		{
			clear();
			++_pos;
			for (;;)
			{
				int d = peek();
				if (d == END)
					failAtEnd();
				if (d == c)
				{
					++_pos;
					break;
				}
				if (d == '\\')
					escape();
				else
				{
					collect();
					++_pos;
				}
			}
			return STRING_VALUE;
		}
		if (c == '#')
		{
			++_pos;
			clear();
			int count = 0;
			// Reads at most seven digits, one more than the longest accepted form, which is enough
			// to refuse any longer run by its count.
			while (isHex(peek()) && count < 7)
			{
				collect();
				++_pos;
				++count;
			}
			if (count != 3 && count != 6)
				fail();
			return HEX_VALUE;
		}
		if (isDigit(c) || c == '.')
		{
			clear();
			return number(false);
		}
		// A leading "-" can open a number ("-5", "-.5"), a name ("-x") or a function; alone it is
		// the string "-".
		if (c == '-')
		{
			clear();
			collect();
			++_pos;
			int d = peek();
			if (isDigit(d))
				return number(true);
			if (d == '.')
			{
				fraction();
				return afterNumber(false);
			}
			if (d == '(')
				return braceValue();
			if (isNameStart(d) || d == '\\')
				return identifier();
			return STRING_VALUE;
		}
		if (isNameStart(c) || c == '\\')
		{
			clear();
			return identifier();
		}
		if (c == END)
			failAtEnd();
		fail();
	}

	// A "(" directly after the name turns it into a function, with the token as its name.
	Pending identifier()
	{
		name();
		if (peek() == '(')
			return braceValue();
		return STRING_VALUE;
	}

	Pending number(bool negative)
	{
		bool dot = false;
		if (peek() == '.')
		{
			dot = true;
			fraction();
		}
		else
		{
			digits();
			if (negative && peek() == '(')
				return braceValue();
			if (peek() == '.')
			{
				dot = true;
				fraction();
			}
		}
		return afterNumber(negative && !dot);
	}

	Pending afterNumber(bool unitMayNameBrace)
	{
		// Converted before the token is reused for the unit. "12px" leaves 12 in number and "px"
		// in the token, and "1e3" is read as 1 with the unit "e3".
		_state.number = _state.token.toFloat(0);
		int c = peek();
		if (c == '%')
		{
			++_pos;
			return PERCENTAGE_VALUE;
		}
		if (isNameStart(c) || c == '\\')
		{
			clear();
			name();
			if (unitMayNameBrace && peek() == '(')
				return braceValue();
			return UNIT_VALUE;
		}
		return NUMBER_VALUE;
	}

	Pending braceValue()
		/// At "(": the whole function value; a silent stop where its text
		/// cannot be read.
	{
		_state.beginBraceValue();
		_state.braceDepth = 1;
		++_pos;
		for (;;)
		{
			int c = peek();
			if (c == END)
				throw Stop();
			if (c == '(')
			{
				++_state.braceDepth;
				collect();
				++_pos;
			}
			else if (c == ')')
			{
				// Inner brackets are kept in the text; the one that brings the depth to 0 ends the
				// value and is left out.
				if (--_state.braceDepth == 0)
				{
					++_pos;
					_state.endBraceValue();
					return STRING_VALUE;
				}
				collect();
				++_pos;
			}
			else if (isWhitespace(c))
			{
				_state.appendBraceValueWhitespace();
				++_pos;
			}
			else if (c == '/')
			{
				std::size_t end = peek(1) == '*' ? commentEnd() : String::npos;
				if (end == String::npos)
					throw Stop();
				// A comment counts as a blank, so the words on its two sides stay apart.
				_pos = end;
				_state.appendBraceValueWhitespace();
			}
			else if (c == '"' || c == '\'')
			{
				// Quotes and backslashes are copied as they stand. A ")" inside quotes therefore
				// does not close the function, and a quote after a backslash does not end the
				// quoted part.
				collect();
				++_pos;
				for (;;)
				{
					int d = peek();
					if (d == END || (c == '"' && d == '\''))
						throw Stop();
					collect();
					++_pos;
					if (d == '\\')
					{
						if (peek() == END)
							throw Stop();
						collect();
						++_pos;
					}
					else if (d == c)
						break;
				}
			}
			else
			{
				collect();
				++_pos;
			}
		}
	}

	// Points into the caller's text, which must stay unchanged while the reader runs.
	const char* _text;
	std::size_t _length;
	std::size_t _pos = 0;
	ParserState _state;
	Mode _mode = RULESET;
	// Start of the rule set that ruleSetFailure reread last; null until the first reread.
	const char* _restartedFrom = nullptr;
};

} // namespace

void parseStyleSheet(StyleSheet& sheet, const String& text)
{
	Reader(sheet, text).run();
}

} } } // namespace Vornex::Tindral::Subtitles
