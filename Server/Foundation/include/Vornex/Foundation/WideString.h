#ifndef Vornex_Foundation_WideString_INCLUDED
#define Vornex_Foundation_WideString_INCLUDED

#include "Vornex/Foundation/BasicString.h"
#include "Vornex/Foundation/String.h"

#include <cstddef>
#include <string>

namespace Vornex {
namespace Foundation {

class WideString: public BasicString<unsigned short>
	/// Text with one 16-bit unit per character: characters up to U+FFFF,
	/// no surrogate pairs.
{
public:
	typedef BasicString<unsigned short> Base;

	using Base::Base;

	WideString() = default;
	WideString(const WideString&) = default;
	WideString(WideString&&) noexcept = default;
	WideString& operator=(const WideString&) = default;
	WideString& operator=(WideString&&) noexcept = default;

	WideString(const Base& other): Base(other)
	{
	}

	WideString(const Base::StdString& other): Base(other)
	{
	}

	static WideString fromUTF8(const char* text, std::size_t length);
		/// Decodes UTF-8; a character above U+FFFF keeps only its low 16 bits.
	static WideString fromUTF8(const char* text);
	static WideString fromUTF8(const std::string& text);
	static WideString fromUTF8(const String& text);

	String toUTF8() const;
		/// Each unit taken as one code point, encoded as UTF-8; "?" for what
		/// cannot be encoded.
};

WideString fromWWideStringQuick(const std::wstring& text);
	/// One unit per character: the low 16 bits of each code point.

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_WideString_INCLUDED
