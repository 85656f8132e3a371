#ifndef Vornex_Foundation_String_INCLUDED
#define Vornex_Foundation_String_INCLUDED

#include "Vornex/Foundation/BasicString.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/Vector.h"

#include <Poco/Types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vornex {
namespace Foundation {

class String: public BasicString<char>
	/// UTF-8 text by convention (nothing validates the bytes). Ordering and
	/// equality are byte-wise, those of the standard string.
{
public:
	typedef BasicString<char> Base;

	enum NormalizationForm
		/// Unicode normalisation forms.
	{
		NormalizationFormD = 0,
		NormalizationFormKD = 1,
		NormalizationFormC = 2,
		NormalizationFormKC = 3
	};

	enum SplitFlags
		/// Bits of split's flags.
	{
		SPLIT_TRIM = 1,       /// trim each part
		SPLIT_SKIP_EMPTY = 2  /// drop empty parts (after trimming)
	};

	static constexpr const char* ENCODING_UTF8 = "UTF-8";
	static constexpr const char* ENCODING_UTF16 = "UTF-16";
	static constexpr const char* ENCODING_UTF16_NE = "UTF-16NE";
	static constexpr const char* ENCODING_UTF32 = "UTF-32";
	static constexpr const char* ENCODING_UTF32_NE = "UTF-32NE";

	using Base::Base;

	String() = default;
	String(const String&) = default;
	String(String&&) noexcept = default;
	String& operator=(const String&) = default;
	String& operator=(String&&) noexcept = default;

	String(const std::string& other): Base(other)
	{
	}

	String(std::string&& other) noexcept: Base(std::move(other))
	{
	}

	String(const Base& other): Base(other)
	{
	}

	String(Base&& other) noexcept: Base(std::move(other))
	{
	}

	String substr(size_type pos = 0, size_type len = npos) const
		/// The standard substring; the length is clipped at the end.
		/// Throws std::out_of_range when pos lies beyond the end.
	{
		return String(std::string::substr(pos, len));
	}

	// Case

	String toLowerCase() const;
		/// Unicode lower case; bytes that are not valid UTF-8 become "?".

	String toUpperCase() const;
		/// Unicode upper case; bytes that are not valid UTF-8 become "?".

	String toLowerCaseASCII() const;
		/// Only A-Z change; every other byte stays.

	String toUpperCaseASCII() const;
		/// Only a-z change; every other byte stays.

	// Case-insensitive Unicode comparison: negative, zero or positive.

	int icompare(const std::string& other) const;
	int icompare(const char* other) const;
	int icompare(size_type pos, size_type n, const std::string& other) const;
	int icompare(size_type pos, size_type n, const std::string& other, size_type otherPos, size_type otherCount) const;
	int icompare(size_type pos, size_type n, const char* other) const;
	int icompare(size_type pos, size_type n, const char* other, size_type otherCount) const;
		/// Compares with the first otherCount bytes of other.

	// Integer formatting: decimal for number and number0, upper-case
	// hexadecimal (signed values as their two's complement) for numberHex.
	// A width pads (spaces for number, zeros for number0 and numberHex) and
	// never shortens. number0 puts a minus sign before the zeros.

	static String number(int value);
	static String number(unsigned int value);
	static String number(long value);
	static String number(unsigned long value);
	static String number(long long value);
	static String number(unsigned long long value);
	static String number(int value, int width);
	static String number(unsigned int value, int width);
	static String number(long value, int width);
	static String number(unsigned long value, int width);
	static String number(long long value, int width);
	static String number(unsigned long long value, int width);
	static String number0(int value, int width);
	static String number0(unsigned int value, int width);
	static String number0(long value, int width);
	static String number0(unsigned long value, int width);
	static String number0(long long value, int width);
	static String number0(unsigned long long value, int width);
	static String numberHex(int value);
	static String numberHex(unsigned int value);
	static String numberHex(long value);
	static String numberHex(unsigned long value);
	static String numberHex(long long value);
	static String numberHex(unsigned long long value);
	static String numberHex(int value, int width);
	static String numberHex(unsigned int value, int width);
	static String numberHex(long value, int width);
	static String numberHex(unsigned long value, int width);
	static String numberHex(long long value, int width);
	static String numberHex(unsigned long long value, int width);

	// Real formatting: shortest text that reads back as the same value
	// unless a precision (digits after the point) is given; "." as the
	// decimal point, no thousands separator.

	static String number(float value);
	static String number(float value, int precision);
	static String number(float value, int width, int precision);
	static String number(double value);
	static String number(double value, int precision);
	static String number(double value, int width, int precision);

	static String pointer(const void* ptr);
		/// 16 upper-case hexadecimal digits, zero-padded, no prefix.

	// Parsing. Leading whitespace is skipped; the number that starts the
	// text is read up to the first character that cannot continue it
	// ("12abc" gives 12, "abc" gives 0). The default comes back when the
	// text is empty or blank, or when the value does not fit the type.
	// Decimal parsers skip "," as a thousands separator; toFloat reads "."
	// as the decimal point.

	int toInt(int defaultValue = 0) const;
	Poco::Int64 toInt64(Poco::Int64 defaultValue = 0) const;
	unsigned int toUnsignedInt(unsigned int defaultValue = 0) const;
		/// A leading minus sign gives the default.
	unsigned int toUnsignedIntHex(unsigned int defaultValue = 0) const;
		/// Hexadecimal digits, optionally behind "0x".
	Poco::UInt64 toUnsignedInt64Hex(Poco::UInt64 defaultValue = 0) const;
	double toFloat(double defaultValue = 0) const;

	bool toBool() const;
		/// False for the empty text, "0", and "no" or "false" in any letter
		/// case; true for everything else.

	// Trimming: whitespace is tab, line feed, vertical tab, form feed,
	// carriage return and space.

	String ltrim() const;
	String rtrim() const;
	String trim() const;

	Pick<Vector<String> > split(char separator, int max = -1, int flags = 0) const;
		/// The parts between separators, left to right. A max above 0 limits
		/// the number of parts (the last keeps the rest of the text); flags
		/// are SplitFlags. The empty text gives no parts; a text ending in
		/// the separator gives an empty last part unless SPLIT_SKIP_EMPTY.

	void removeEnclosed(char open, char close);
		/// Removes, left to right, each open character together with
		/// everything up to and including the next close character. An open
		/// character without a later close character stays, and so does the
		/// rest of the text. Linear in the text's length.

	String normalizeUnicode(NormalizationForm form) const;
		/// The text in the given normalisation form. Texts that are not
		/// valid UTF-8 and unknown forms come back unchanged.

	bool isValidUTF8() const;
		/// True when the text is well-formed UTF-8: no stray or missing
		/// continuation bytes, no overlong forms, surrogates or code points
		/// above U+10FFFF. Zero bytes are valid.

	void appendUTF32(std::uint32_t codePoint);
		/// Appends the UTF-8 form of one code point. A code point above
		/// U+10FFFF or a surrogate throws a std::exception ("Invalid code
		/// point") and leaves the text unchanged.

	String deescape() const;
		/// The text with its backslash escapes (\n, \t, \x41, \u00e9 ...)
		/// decoded.

	static String withEncoding(const void* bytes, std::size_t length, const std::string& encoding);
		/// The bytes, in the named character set, converted to UTF-8.
		/// UTF-16 and UTF-32 pick their byte order from a leading byte-order
		/// mark (which is kept as U+FEFF); a UTF-8 byte-order mark is
		/// dropped and UTF-8 input is not validated. Invalid input
		/// sequences are dropped, an incomplete one at the end ends the
		/// conversion. An unknown character set gives the empty text.

	static String fromFile(const std::string& path, const std::string& encoding, std::size_t maxBytes = std::size_t(-1));
		/// The first maxBytes bytes of the file, converted with
		/// withEncoding; the empty text when the file cannot be read.
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_String_INCLUDED
