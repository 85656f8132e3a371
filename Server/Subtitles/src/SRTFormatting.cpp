/*
 * Splits SRT text into attributed runs for the b, i, u and font colour tags, in one pass that
 * rejects no input. Plain characters gather in a pending string; a recognised tag first closes
 * that string as a run under the current attributes and then changes the stack. Other finished
 * tags are dropped while the text around them stays, and a "<" that starts no finished tag is
 * ordinary text.
 */
#include "Vornex/Tindral/Subtitles/SRTFormatting.h"

#include "Vornex/Tindral/Subtitles/TextAttributesStack.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace srt {

namespace {

const std::size_t NO_MATCH = std::size_t(-1);

inline bool isBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Filled while matching, even by a match that fails later, so it counts only when matchKnownTag
// returned a position.
struct Tag
{
	bool closing = false;
	std::uint32_t attribute = 0;
	String colorValue;
};

class Reader
{
public:
	// Keeps a pointer into text, which must outlive the reader. Reading ends at the first NUL, or
	// at the full size if there is none.
	Reader(const String& text):
		_text(text.data()),
		_length(std::min(text.find('\0'), text.size()))
	{
	}

	AttributedText read()
	{
		std::size_t i = 0;
		while (i < _length)
		{
			if (_text[i] != '<')
			{
				_pending += _text[i++];
				continue;
			}
			Tag tag;
			std::size_t known = matchKnownTag(i, tag);
			std::size_t other = matchOtherTag(i);
			// A font tag at 0, written with one blank and the colour value a>b, has other at 14
			// and known at 17, so the three characters from 15 on become text under the old
			// attributes.
			if (known != NO_MATCH)
			{
				// A ">" inside a colour value ends the other-tag reading
				// early; what follows it is read as text meanwhile.
				if (other != NO_MATCH && other < known)
					_pending.append(_text + other + 1, known - other);
				takeEffect(tag);
				i = known + 1;
			}
			else if (other != NO_MATCH)
			{
				i = other + 1;
			}
			else
			{
				// A "<" that begins no finished tag is text ("a < b").
				_pending += _text[i++];
			}
		}
		runDone();
		return _result;
	}

private:
	std::size_t skipBlanks(std::size_t i) const
	{
		while (i < _length && isBlank(_text[i]))
			++i;
		return i;
	}

	bool matchWord(std::size_t i, const char* word) const
	{
		std::size_t n = std::strlen(word);
		return i + n <= _length && std::memcmp(_text + i, word, n) == 0;
	}

	std::size_t matchClose(std::size_t i) const
		/// The position of the ">" after optional blanks, or NO_MATCH.
	{
		i = skipBlanks(i);
		return (i < _length && _text[i] == '>') ? i : NO_MATCH;
	}

	std::size_t matchKnownTag(std::size_t i, Tag& tag) const
	{
		std::size_t j = i + 1;
		if (j < _length && _text[j] == '/')
		{
			tag.closing = true;
			++j;
		}
		j = skipBlanks(j);
		if (j >= _length)
			return NO_MATCH;

		switch (_text[j])
		{
		// Only blanks and a ">" may follow the letter, so "br" is not taken for b and is left to
		// matchOtherTag.
		case 'b': tag.attribute = TextAttributes::FONT_WEIGHT; return matchClose(j + 1);
		case 'i': tag.attribute = TextAttributes::FONT_STYLE; return matchClose(j + 1);
		case 'u': tag.attribute = TextAttributes::UNDERLINE; return matchClose(j + 1);
		default: break;
		}
		if (!matchWord(j, "font"))
			return NO_MATCH;
		tag.attribute = TextAttributes::FOREGROUND_COLOR;
		j += 4;
		if (tag.closing)
			return matchClose(j);

		j = skipBlanks(j);
		if (!matchWord(j, "color"))
			return NO_MATCH;
		j = skipBlanks(j + 5);
		if (j >= _length || _text[j] != '=')
			return NO_MATCH;
		j = skipBlanks(j + 1);
		if (j >= _length || _text[j] != '"')
			return NO_MATCH;
		std::size_t valueStart = ++j;
		j = nextOf(j, "\"", _nextQuote);
		if (j >= _length || j == valueStart)
			return NO_MATCH;
		tag.colorValue.assign(_text + valueStart, j - valueStart);
		return matchClose(j + 1);
	}

	std::size_t matchOtherTag(std::size_t i) const
	{
		// A line break ends the search, so a ">" on a later line does not complete the tag.
		std::size_t j = nextOf(i + 1, ">\n", _nextTagEnd);
		return j < _length && _text[j] == '>' ? j : NO_MATCH;
	}

	std::size_t nextOf(std::size_t from, const char* bytes, std::pair<std::size_t, std::size_t>& cache) const
		/// The first position at or after from holding one of bytes, or the
		/// length. Remembered, so that many "<" on one long line cost one scan.
	{
		// No match lies between first and second, so a start in that range has the same answer. In
		// "<a<b<c" the first scan runs from 1 to 6, and the starts 3 and 5 reuse it.
		if (cache.second != NO_MATCH && from >= cache.first && from <= cache.second)
			return cache.second;
		std::size_t j = from;
		// _length stops before any NUL, which strchr would match as its terminator.
		while (j < _length && !std::strchr(bytes, _text[j]))
			++j;
		cache = std::make_pair(from, j);
		return j;
	}

	void takeEffect(const Tag& tag)
	{
		// Must come before the stack changes, since runDone gives the pending text the attributes
		// in force at that moment.
		runDone();
		if (tag.closing)
		{
			// Removes by attribute rather than from the top, as nothing here requires tags to
			// close in the reverse order of opening.
			_stack.removeAttributes(tag.attribute);
			return;
		}
		TextAttributes attributes;
		switch (tag.attribute)
		{
		case TextAttributes::FONT_WEIGHT: attributes.fontWeight = 700; break;
		case TextAttributes::FONT_STYLE: attributes.fontStyle = 2; break;
		case TextAttributes::UNDERLINE: attributes.underline = 1; break;
		default: attributes.foregroundColor.parse(tag.colorValue); break;
		}
		attributes.setMask = tag.attribute;
		_stack.pushAttributes(attributes);
	}

	void runDone()
	{
		if (!_pending.empty())
			_result.runs.push_back(AttributedText::Run(_stack.cummulativeAttributes(), _pending));
		_pending.clear();
	}

	const char* _text;
	std::size_t _length;
	// The two caches are separate because a remembered position holds only for the bytes it was
	// searched for.
	mutable std::pair<std::size_t, std::size_t> _nextQuote{0, NO_MATCH};
	mutable std::pair<std::size_t, std::size_t> _nextTagEnd{0, NO_MATCH};
	String _pending;
	TextAttributesStack _stack;
	AttributedText _result;
};

} // namespace


AttributedText parseFormatting(const String& text)
{
	return Reader(text).read();
}

} // namespace srt


AttributedText parseSRTFormatting(const String& text)
{
	return srt::parseFormatting(text);
}

} } } // namespace Vornex::Tindral::Subtitles
