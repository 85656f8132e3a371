#include "Vornex/Foundation/WideString.h"

#include <Poco/UnicodeConverter.h>

#include <cstring>

namespace Vornex {
namespace Foundation {

WideString fromWWideStringQuick(const std::wstring& text)
{
	WideString result;
	result.reserve(text.size());
	for (wchar_t c: text)
		result.push_back(static_cast<unsigned short>(static_cast<Poco::UInt32>(c) & 0xFFFF));
	return result;
}

WideString WideString::fromUTF8(const char* text, std::size_t length)
{
	Poco::UTF32String codePoints;
	Poco::UnicodeConverter::convert(text, length, codePoints);
	return fromWWideStringQuick(codePoints);
}

WideString WideString::fromUTF8(const char* text)
{
	return fromUTF8(text, std::strlen(text));
}

WideString WideString::fromUTF8(const std::string& text)
{
	return fromUTF8(text.data(), text.size());
}

WideString WideString::fromUTF8(const String& text)
{
	return fromUTF8(text.data(), text.size());
}

String WideString::toUTF8() const
{
	Poco::UTF32String codePoints;
	codePoints.reserve(size());
	for (unsigned short unit: *this)
		codePoints.push_back(static_cast<Poco::UTF32Char>(unit));
	std::string result;
	Poco::UnicodeConverter::convert(codePoints, result);
	return String(std::move(result));
}

} } // namespace Vornex::Foundation
