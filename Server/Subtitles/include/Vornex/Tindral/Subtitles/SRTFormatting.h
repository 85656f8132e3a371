#ifndef Vornex_Tindral_Subtitles_SRTFormatting_INCLUDED
#define Vornex_Tindral_Subtitles_SRTFormatting_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/AttributedText.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

namespace srt {

AttributedText parseFormatting(const Foundation::String& text);
	/// Reads the SRT tags <b>, <i>, <u> and <font color="..."> with their end
	/// tags (lower case, blanks allowed inside) into runs; other tags are
	/// dropped, everything else is text, a "<" that begins no finished tag
	/// included ("a < b"). Reading stops at the first zero byte.

} // namespace srt

AttributedText parseSRTFormatting(const Foundation::String& text);
	/// srt::parseFormatting, for the other readers.

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SRTFormatting_INCLUDED
