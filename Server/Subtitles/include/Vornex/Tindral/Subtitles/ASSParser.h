#ifndef Vornex_Tindral_Subtitles_ASSParser_INCLUDED
#define Vornex_Tindral_Subtitles_ASSParser_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/AttributedText.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class ASSParser
	/// Reads one ASS event as Matroska carries it (ReadOrder, Layer, Style,
	/// Name, MarginL, MarginR, MarginV, Effect, Text) into attributed text:
	/// bold, italic and underline switches and line breaks are kept, every
	/// other override tag and drawings are dropped.
{
public:
	AttributedText parseEntry(const Foundation::String& event) const;
		/// Empty for a line with fewer than nine fields and for drawings.
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_ASSParser_INCLUDED
