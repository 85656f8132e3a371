/*
 * Implements the text class on top of std::string, treating its bytes as UTF-8. Formatting and
 * case mapping go mostly to Poco, while number parsing is done here so that it can accept commas
 * and trailing text. Input in other encodings passes through withEncoding, which settles the byte
 * order and hands everything but UTF-8 to iconv. Methods that return a String leave the object as
 * it is; removeEnclosed and appendUTF32 change it in place.
 */
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Foundation/UTF8.h"
#include "Vornex/Platform/Unicode.h"

#include <Poco/NumericString.h>
#include <Poco/String.h>
#include <Poco/UTF8String.h>

#include <utf8.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <limits>
#include <memory>
#include <vector>

namespace Vornex {
namespace Foundation {

namespace {

const std::size_t NUMBER_BUFFER_SIZE = POCO_MAX_INT_STRING_LEN;
const std::size_t CONVERSION_CHUNK_SIZE = 65536;

// Covers the blank and the codes 9 to 13, tab to carriage return, independent of the locale.
inline bool isSpace(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

template <class T>
String formatSigned(T value, unsigned short base, int width, char fill)
{
	char buffer[NUMBER_BUFFER_SIZE];
	std::size_t size = NUMBER_BUFFER_SIZE;
	// size goes in as the buffer's capacity and comes back as the length written. A width of -1
	// asks for no padding.
	Poco::intToStr(value, base, buffer, size, false, width, fill);
	return String(buffer, size);
}

template <class T>
String formatUnsigned(T value, unsigned short base, int width, char fill)
{
	char buffer[NUMBER_BUFFER_SIZE];
	std::size_t size = NUMBER_BUFFER_SIZE;
	Poco::uIntToStr(value, base, buffer, size, false, width, fill);
	return String(buffer, size);
}

// Number parsing reads the number that starts the text and keeps what was
// read when other characters follow; the default comes back only when the
// text holds nothing (or only whitespace) or the value does not fit.

const char* skipSpace(const char* p, const char* end)
{
	while (p < end && isSpace(*p))
		++p;
	return p;
}

// Commas are passed over wherever they stand among the digits: "1,234 km" gives 1234. Text without
// a leading number, such as "abc" or "-", gives 0 and not the default.
template <class T>
T parseDecimal(const std::string& text, T defaultValue)
{
	const char* p = text.data();
	const char* end = p + text.size();
	p = skipSpace(p, end);
	if (p == end)
		return defaultValue;

	bool negative = false;
	if (*p == '-')
	{
		if (!std::numeric_limits<T>::is_signed)
			return defaultValue;
		negative = true;
		++p;
	}
	else if (*p == '+')
	{
		++p;
	}

	// The negative range reaches one further than the positive one: for int the limits are
	// 2147483648 and 2147483647.
	const Poco::UInt64 limit = negative
		? static_cast<Poco::UInt64>(std::numeric_limits<T>::max()) + 1
		: static_cast<Poco::UInt64>(std::numeric_limits<T>::max());
	Poco::UInt64 magnitude = 0;
	for (; p < end; ++p)
	{
		if (*p >= '0' && *p <= '9')
		{
			unsigned digit = static_cast<unsigned>(*p - '0');
			// Tests before multiplying, so magnitude never passes the limit. For "2147483648" as
			// int, the last digit meets 214748364 > (2147483647 - 8) / 10 = 214748363, and the
			// default comes back.
			if (magnitude > (limit - digit) / 10)
				return defaultValue;
			magnitude = magnitude * 10 + digit;
		}
		else if (*p != ',')
		{
			break;
		}
	}
	// The smallest value has no positive counterpart in its type, so one is taken off before
	// negating and again after it: 2147483648 becomes -2147483647 - 1.
	if (negative && magnitude > 0)
		return static_cast<T>(-static_cast<Poco::Int64>(magnitude - 1) - 1);
	return static_cast<T>(magnitude);
}

inline int hexValue(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'a' && c <= 'f') return c - 'a' + 10;
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

// Reads up to the first character that is no hex digit, so "ffz" gives 255 and "xyz" gives 0.
// Commas end the number here.
template <class T>
T parseHex(const std::string& text, T defaultValue)
{
	const char* p = text.data();
	const char* end = p + text.size();
	p = skipSpace(p, end);
	if (p == end)
		return defaultValue;
	if (*p == '+')
		++p;
	// The prefix is skipped only if something follows it; "0x" alone is read as the digit 0.
	if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
		p += 2;

	T value = 0;
	for (; p < end; ++p)
	{
		int digit = hexValue(*p);
		if (digit < 0)
			break;
		// A value above max >> 4 would lose its top bits in the shift. For 32 bits, eight digits
		// from "1FFFFFFF" on leave no room for a ninth, while leading zeros cost nothing.
		if (value > (std::numeric_limits<T>::max() >> 4))
			return defaultValue;
		value = static_cast<T>((value << 4) | static_cast<T>(digit));
	}
	return value;
}

// Copies the accepted characters into a token and converts that, so commas and trailing text never
// reach Poco: "1,234.5e3x" becomes "1234.5e3".
double parseFloat(const std::string& text, double defaultValue)
{
	const char* p = text.data();
	const char* end = p + text.size();
	p = skipSpace(p, end);
	if (p == end)
		return defaultValue;

	std::string token;
	if (*p == '-' || *p == '+')
		token += *p++;

	if (end - p >= 3 && (std::strncmp(p, "inf", 3) == 0 || std::strncmp(p, "nan", 3) == 0))
	{
		token.append(p, 3);
		return Poco::strToDouble(token.c_str());
	}

	bool digits = false;
	for (; p < end && ((*p >= '0' && *p <= '9') || *p == ','); ++p)
	{
		if (*p != ',')
		{
			token += *p;
			digits = true;
		}
	}
	if (p < end && *p == '.')
	{
		std::string fraction(".");
		for (++p; p < end && *p >= '0' && *p <= '9'; ++p)
			fraction += *p;
		// A point without digits after it is dropped, so "5." is read as "5".
		if (fraction.size() > 1)
		{
			token += fraction;
			digits = true;
		}
	}
	// Text that is not blank but holds no number gives 0, as in parseDecimal; the default is for
	// blank text.
	if (!digits)
		return 0.0;

	if (p < end && (*p == 'e' || *p == 'E'))
	{
		// Reads ahead with a second pointer and keeps the exponent only if it has digits: "2e+"
		// stays 2.
		const char* q = p + 1;
		std::string exponent("e");
		if (q < end && (*q == '-' || *q == '+'))
			exponent += *q++;
		bool exponentDigits = false;
		for (; q < end && *q >= '0' && *q <= '9'; ++q)
		{
			exponent += *q;
			exponentDigits = true;
		}
		if (exponentDigits)
			token += exponent;
	}
	return Poco::strToDouble(token.c_str());
}

String trimLeft(const std::string& text)
{
	std::string::size_type pos = 0;
	while (pos < text.size() && isSpace(text[pos]))
		++pos;
	return String(text, pos);
}

String trimRight(const std::string& text)
{
	std::string::size_type len = text.size();
	while (len > 0 && isSpace(text[len - 1]))
		--len;
	return String(text, 0, len);
}

class IconvHandle
{
public:
	explicit IconvHandle(const std::string& from):
		_cd(iconv_open("UTF-8//TRANSLIT//IGNORE", from.c_str()))
	{
	}

	~IconvHandle()
	{
		if (valid())
			iconv_close(_cd);
	}

	// A copy would close the same descriptor twice.
	IconvHandle(const IconvHandle&) = delete;
	IconvHandle& operator=(const IconvHandle&) = delete;

	bool valid() const
	{
		return _cd != reinterpret_cast<iconv_t>(-1);
	}

	iconv_t get() const
	{
		return _cd;
	}

private:
	iconv_t _cd;
};

// Converts in pieces of at most CONVERSION_CHUNK_SIZE output bytes. An encoding iconv does not
// know gives an empty string, the same as empty input.
String convertWithIconv(const char* bytes, std::size_t length, const std::string& from)
{
	IconvHandle handle(from);
	if (!handle.valid())
		return String();

	String result;
	char* in = const_cast<char*>(bytes);
	std::size_t inLeft = length;
	char out[CONVERSION_CHUNK_SIZE];
	while (inLeft > 0)
	{
		char* outPtr = out;
		std::size_t outLeft = sizeof(out);
		std::size_t inBefore = inLeft;
		std::size_t rc = iconv(handle.get(), &in, &inLeft, &outPtr, &outLeft);
		// Saved at once, since the append below may allocate memory and change errno.
		int error = errno;
		result.append(out, sizeof(out) - outLeft);
		if (rc != static_cast<std::size_t>(-1))
			break;
		// Only the output buffer is full; iconv has moved in and inLeft forward, so the next turn
		// goes on from there.
		if (error == E2BIG)
			continue;
		// glibc reports EILSEQ after it has skipped invalid input under
		// //IGNORE; go on while that made progress. An incomplete sequence
		// at the end (EINVAL) ends the conversion.
		if (error == EILSEQ && inLeft < inBefore)
			continue;
		if (error == EILSEQ && inLeft > 0)
		{
			// Skip the byte it could not get past.
			++in;
			--inLeft;
			continue;
		}
		break;
	}
	return result;
}

}

// Case

String String::toLowerCase() const
{
	return String(Poco::UTF8::toLower(*this));
}

String String::toUpperCase() const
{
	return String(Poco::UTF8::toUpper(*this));
}

// Bytes of multi-byte UTF-8 characters all lie above 0x7F, so they pass through unchanged.
String String::toLowerCaseASCII() const
{
	String result(*this);
	for (char& c: result)
	{
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
	}
	return result;
}

String String::toUpperCaseASCII() const
{
	String result(*this);
	for (char& c: result)
	{
		if (c >= 'a' && c <= 'z')
			c = static_cast<char>(c - 'a' + 'A');
	}
	return result;
}

// Compare

namespace {

// Poco adds pos and n without guarding against wrap-around, so an n of npos
// with a pos above 0 would give a broken range: clip both first.
void clipRange(const std::string& text, std::string::size_type& pos, std::string::size_type& n)
{
	// For a text of 5 bytes, pos 2 with npos becomes pos 2, n 3; pos 9 becomes pos 5, n 0, an
	// empty range.
	if (pos > text.size())
		pos = text.size();
	if (n > text.size() - pos)
		n = text.size() - pos;
}

}

int String::icompare(const std::string& other) const
{
	return Poco::UTF8::icompare(*this, other);
}

int String::icompare(const char* other) const
{
	return Poco::UTF8::icompare(*this, other);
}

int String::icompare(size_type pos, size_type n, const std::string& other) const
{
	clipRange(*this, pos, n);
	return Poco::UTF8::icompare(*this, pos, n, other);
}

int String::icompare(size_type pos, size_type n, const std::string& other, size_type otherPos, size_type otherCount) const
{
	clipRange(*this, pos, n);
	clipRange(other, otherPos, otherCount);
	return Poco::UTF8::icompare(*this, pos, n, other, otherPos, otherCount);
}

int String::icompare(size_type pos, size_type n, const char* other) const
{
	clipRange(*this, pos, n);
	return Poco::UTF8::icompare(*this, pos, n, other);
}

int String::icompare(size_type pos, size_type n, const char* other, size_type otherCount) const
{
	clipRange(*this, pos, n);
	// Exactly otherCount bytes are copied, zero bytes included, so other must have that many to
	// read.
	return Poco::UTF8::icompare(*this, pos, n, std::string(other, otherCount), 0, otherCount);
}

// Integers

String String::number(int value) { return formatSigned(value, 10, -1, ' '); }
String String::number(unsigned int value) { return formatUnsigned(value, 10, -1, ' '); }
String String::number(long value) { return formatSigned(value, 10, -1, ' '); }
String String::number(unsigned long value) { return formatUnsigned(value, 10, -1, ' '); }
String String::number(long long value) { return formatSigned(value, 10, -1, ' '); }
String String::number(unsigned long long value) { return formatUnsigned(value, 10, -1, ' '); }

String String::number(int value, int width) { return formatSigned(value, 10, width, ' '); }
String String::number(unsigned int value, int width) { return formatUnsigned(value, 10, width, ' '); }
String String::number(long value, int width) { return formatSigned(value, 10, width, ' '); }
String String::number(unsigned long value, int width) { return formatUnsigned(value, 10, width, ' '); }
String String::number(long long value, int width) { return formatSigned(value, 10, width, ' '); }
String String::number(unsigned long long value, int width) { return formatUnsigned(value, 10, width, ' '); }

// Pads with zeros where number pads with blanks: 42 at width 5 gives "00042".
String String::number0(int value, int width) { return formatSigned(value, 10, width, '0'); }
String String::number0(unsigned int value, int width) { return formatUnsigned(value, 10, width, '0'); }
String String::number0(long value, int width) { return formatSigned(value, 10, width, '0'); }
String String::number0(unsigned long value, int width) { return formatUnsigned(value, 10, width, '0'); }
String String::number0(long long value, int width) { return formatSigned(value, 10, width, '0'); }
String String::number0(unsigned long long value, int width) { return formatUnsigned(value, 10, width, '0'); }

// Cast to the unsigned type of the same size first, so that -1 gives eight digits of F and not the
// sixteen that widening to 64 bits would give.
String String::numberHex(int value) { return formatUnsigned(static_cast<unsigned int>(value), 16, -1, '0'); }
String String::numberHex(unsigned int value) { return formatUnsigned(value, 16, -1, '0'); }
String String::numberHex(long value) { return formatUnsigned(static_cast<Poco::UInt64>(value), 16, -1, '0'); }
String String::numberHex(unsigned long value) { return formatUnsigned(static_cast<Poco::UInt64>(value), 16, -1, '0'); }
String String::numberHex(long long value) { return formatUnsigned(static_cast<Poco::UInt64>(value), 16, -1, '0'); }
String String::numberHex(unsigned long long value) { return formatUnsigned(static_cast<Poco::UInt64>(value), 16, -1, '0'); }

String String::numberHex(int value, int width) { return formatUnsigned(static_cast<unsigned int>(value), 16, width, '0'); }
String String::numberHex(unsigned int value, int width) { return formatUnsigned(value, 16, width, '0'); }
String String::numberHex(long value, int width) { return formatUnsigned(static_cast<Poco::UInt64>(value), 16, width, '0'); }
String String::numberHex(unsigned long value, int width) { return formatUnsigned(static_cast<Poco::UInt64>(value), 16, width, '0'); }
String String::numberHex(long long value, int width) { return formatUnsigned(static_cast<Poco::UInt64>(value), 16, width, '0'); }
String String::numberHex(unsigned long long value, int width) { return formatUnsigned(static_cast<Poco::UInt64>(value), 16, width, '0'); }

// Reals

String String::number(float value)
{
	std::string result;
	// Stays in float: 0.1f gives "0.1", while a detour over double would show the digits of its
	// rounding error.
	Poco::floatToStr(result, value, -1, 0);
	return String(std::move(result));
}

String String::number(float value, int precision)
{
	return number(static_cast<double>(value), precision);
}

String String::number(float value, int width, int precision)
{
	return number(static_cast<double>(value), width, precision);
}

String String::number(double value)
{
	std::string result;
	Poco::doubleToStr(result, value, -1, 0);
	return String(std::move(result));
}

String String::number(double value, int precision)
{
	std::string result;
	Poco::doubleToStr(result, value, precision, 0);
	return String(std::move(result));
}

String String::number(double value, int width, int precision)
{
	std::string result;
	// Poco takes the precision before the width, the reverse of this method's own order.
	Poco::doubleToStr(result, value, precision, width);
	return String(std::move(result));
}

String String::pointer(const void* ptr)
{
	// Padded to 16 digits whatever the pointer size, with no prefix; null gives sixteen zeros.
	return formatUnsigned(static_cast<Poco::UInt64>(reinterpret_cast<std::uintptr_t>(ptr)), 16, 16, '0');
}

// Parsing

int String::toInt(int defaultValue) const
{
	return parseDecimal<int>(*this, defaultValue);
}

Poco::Int64 String::toInt64(Poco::Int64 defaultValue) const
{
	return parseDecimal<Poco::Int64>(*this, defaultValue);
}

unsigned int String::toUnsignedInt(unsigned int defaultValue) const
{
	return parseDecimal<unsigned int>(*this, defaultValue);
}

unsigned int String::toUnsignedIntHex(unsigned int defaultValue) const
{
	return parseHex<unsigned int>(*this, defaultValue);
}

Poco::UInt64 String::toUnsignedInt64Hex(Poco::UInt64 defaultValue) const
{
	return parseHex<Poco::UInt64>(*this, defaultValue);
}

double String::toFloat(double defaultValue) const
{
	return parseFloat(*this, defaultValue);
}

// Anything but an empty text, "0", "no" or "false" counts as true, so "00" and " no" do as well.
// Case matters for none of them.
bool String::toBool() const
{
	if (empty() || *this == "0")
		return false;
	return Poco::icompare(static_cast<const std::string&>(*this), "no") != 0
		&& Poco::icompare(static_cast<const std::string&>(*this), "false") != 0;
}

// Trim

String String::ltrim() const
{
	return trimLeft(*this);
}

String String::rtrim() const
{
	return trimRight(*this);
}

String String::trim() const
{
	return trimRight(trimLeft(*this));
}

// Split

Pick<Vector<String> > String::split(char separator, int max, int flags) const
{
	const bool trimParts = (flags & SPLIT_TRIM) != 0;
	const bool skipEmpty = (flags & SPLIT_SKIP_EMPTY) != 0;

	// One pass from left to right: the rest is never copied or moved.
	Vector<String> result;
	size_type start = 0;
	while (start < size())
	{
		// One place is kept for the rest: "a,b,c" with max 2 gives "a" and "b,c". Zero or a
		// negative max sets no limit, and parts skipped as empty do not count towards it.
		if (max > 0 && static_cast<int>(result.size()) >= max - 1)
			break;
		const size_type pos = find(separator, start);
		if (pos == npos)
			break;
		String part(*this, start, pos - start);
		if (trimParts)
			part = part.trim();
		if (!(skipEmpty && part.empty()))
			result.push_back(part);
		start = pos + 1;
	}
	String rest = start < size() ? String(*this, start) : String();
	if (trimParts)
		rest = rest.trim();
	// A closing separator yields a last empty part, so "a," gives "a" and "", unless empty parts
	// are skipped. An empty text gives no parts at all.
	if ((!result.empty() || !rest.empty()) && (!skipEmpty || !rest.empty()))
		result.push_back(rest);
	return Pick<Vector<String> >(result);
}

// Removes each stretch from an opening mark to the next closing one, marks included, without
// regard to nesting: "a(b(c)d)e" becomes "ad)e". An opening mark that is never closed stays, with
// all that follows it.
void String::removeEnclosed(char open, char close)
{
	size_type start = find(open);
	if (start == npos)
		return;
	std::string kept;
	kept.reserve(size());
	size_type from = 0;
	while (start != npos)
	{
		// Searching from start + 1 lets open and close be the same character, such as a quote.
		const size_type end = find(close, start + 1);
		if (end == npos)
			break;
		kept.append(*this, from, start - from);
		from = end + 1;
		start = find(open, from);
	}
	kept.append(*this, from, npos);
	std::string::swap(kept);
}

// Unicode

String String::normalizeUnicode(NormalizationForm form) const
{
	std::string normalized;
	// If normalizing fails, the text comes back unchanged.
	if (!Platform::Unicode::normalize(*this, static_cast<int>(form), normalized))
		return *this;
	return String(std::move(normalized));
}

bool String::isValidUTF8() const
{
	return utf8::is_valid(begin(), end());
}

void String::appendUTF32(std::uint32_t codePoint)
{
	// Four bytes are the longest UTF-8 form. For an invalid code point utf8::append throws before
	// the text is touched.
	char encoded[4];
	char* end = utf8::append(codePoint, encoded);
	append(encoded, static_cast<size_type>(end - encoded));
}

String String::deescape() const
{
	std::vector<char> buffer(length() + 1, '\0');
	int written = UTF8::unescape(buffer.data(), static_cast<int>(length()), c_str());
	// The count returned, not a closing zero, sets the length of the result.
	return String(buffer.data(), static_cast<size_type>(written));
}

// Encodings

String String::withEncoding(const void* data, std::size_t length, const std::string& encoding)
{
	const char* bytes = static_cast<const char*>(data);
	const unsigned char* u = static_cast<const unsigned char*>(data);
	std::string name = Poco::UTF8::toUpper(encoding);
	if (length == 0)
	{
		// Nothing to convert; an unknown character set still gives nothing.
		return String();
	}

	// Where the name leaves the byte order open, a byte order mark decides. Without one, the plain
	// names mean big-endian and the _NE names little-endian. FF FE 41 00 is thus read as UTF-16LE
	// under either 16-bit name. The mark stays in the bytes passed to iconv.
	if (name == ENCODING_UTF16)
		name = (length >= 2 && u[0] == 0xFF && u[1] == 0xFE) ? "UTF-16LE" : "UTF-16BE";
	else if (name == ENCODING_UTF16_NE)
		name = (length >= 2 && u[0] == 0xFE && u[1] == 0xFF) ? "UTF-16BE" : "UTF-16LE";
	else if (name == ENCODING_UTF32)
		name = (length >= 4 && u[0] == 0xFF && u[1] == 0xFE && u[2] == 0 && u[3] == 0) ? "UTF-32LE" : "UTF-32BE";
	else if (name == ENCODING_UTF32_NE)
		name = (length >= 4 && u[0] == 0 && u[1] == 0 && u[2] == 0xFE && u[3] == 0xFF) ? "UTF-32BE" : "UTF-32LE";

	if (name == ENCODING_UTF8)
	{
		// A leading mark is dropped, and the rest is copied without a check; isValidUTF8 tells
		// whether it is well formed.
		if (length >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF)
			return String(bytes + 3, length - 3);
		return String(bytes, length);
	}
	return convertWithIconv(bytes, length, name);
}

// A file that cannot be opened gives an empty string, just as an empty file does. A longer file is
// cut at maxBytes, possibly inside a character: UTF-8 keeps the broken tail, while iconv leaves it
// out.
String String::fromFile(const std::string& path, const std::string& encoding, std::size_t maxBytes)
{
	std::string bytes;
	if (!FileUtil::readRegularFile(path, maxBytes, bytes))
		return String();
	return withEncoding(bytes.data(), bytes.size(), encoding);
}

} } // namespace Vornex::Foundation
