#ifndef Vornex_Tindral_Logging_Tag_INCLUDED
#define Vornex_Tindral_Logging_Tag_INCLUDED

#include "Vornex/Foundation/String.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Logging {

class Tag
	/// Groups messages: the text is what profiles filter on ("live",
	/// "offline", "analyze"), the one-byte value is printed in every log
	/// line as two hexadecimal digits. The default tag has an empty text and
	/// the value 0.
{
public:
	Tag(): _value(0)
	{
	}

	Tag(const Vornex::Foundation::String& text, std::uint8_t value): _text(text), _value(value)
	{
	}

	const Vornex::Foundation::String& text() const
	{
		return _text;
	}

	std::uint8_t value() const
	{
		return _value;
	}

	bool operator==(const Tag& other) const
	{
		return _text == other._text && _value == other._value;
	}

	bool operator!=(const Tag& other) const
	{
		return !(*this == other);
	}

private:
	Vornex::Foundation::String _text;
	std::uint8_t _value;
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_Tag_INCLUDED
