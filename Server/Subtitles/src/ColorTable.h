#ifndef Vornex_Tindral_Subtitles_ColorTable_INCLUDED
#define Vornex_Tindral_Subtitles_ColorTable_INCLUDED

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

struct ColorEntry
	/// One colour name: its offset in colorNames and its channels.
{
	std::uint16_t nameOffset;
	std::uint8_t r;
	std::uint8_t g;
	std::uint8_t b;
};

extern const char colorNames[];
	/// The NUL-terminated names, one after another.
extern const ColorEntry colorEntries[];
	/// Sorted by name, compared case-blind in ASCII.
extern const unsigned colorEntryCount;

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_ColorTable_INCLUDED
