#ifndef Vornex_Tindral_Subtitles_Color_INCLUDED
#define Vornex_Tindral_Subtitles_Color_INCLUDED

#include "Vornex/Foundation/String.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class Color
	/// An opaque RGB colour of subtitle text; black by default.
{
public:
	Color() = default;
	Color(std::uint8_t red, std::uint8_t green, std::uint8_t blue): r(red), g(green), b(blue)
	{
	}

	bool parse(const Foundation::String& text);
		/// Reads "#" with 3, 6, 9 or 12 hexadecimal digits, or one of the
		/// X11 colour names (case-blind, taken as written otherwise). On
		/// failure returns false and leaves the colour unchanged.

	Foundation::String toString() const;
		/// "#RRGGBB" in upper-case hexadecimal.

	bool operator==(const Color& other) const
	{
		return r == other.r && g == other.g && b == other.b;
	}

	bool operator!=(const Color& other) const
	{
		return !(*this == other);
	}

	std::uint8_t r = 0;
	std::uint8_t g = 0;
	std::uint8_t b = 0;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_Color_INCLUDED
