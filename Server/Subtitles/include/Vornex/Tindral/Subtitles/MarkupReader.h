#ifndef Vornex_Tindral_Subtitles_MarkupReader_INCLUDED
#define Vornex_Tindral_Subtitles_MarkupReader_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/AttributedText.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

AttributedText plainToAttributedText(const Foundation::String& text);
	/// One run with default attributes holding the whole text, even when empty.

AttributedText pangoParkupToAttributedText(const Foundation::String& markup);
	/// Reads Pango-style mark-up (span, b, big, i, s, sub, sup, small, tt,
	/// u) into runs. Mark-up that is not well-formed XML is read by the SRT
	/// tag reader instead. Never fails.

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_MarkupReader_INCLUDED
