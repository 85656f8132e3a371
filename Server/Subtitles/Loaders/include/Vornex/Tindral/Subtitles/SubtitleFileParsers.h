#ifndef Vornex_Tindral_Subtitles_SubtitleFileParsers_INCLUDED
#define Vornex_Tindral_Subtitles_SubtitleFileParsers_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

// Readers of whole subtitle files (UTF-8 text) into unsanitized tracks.
// None throws: a line they cannot read (invalid UTF-8) is logged and skipped.

SubtitleData::Ptr parseSRT(const Foundation::String& text);
	/// SubRip blocks into attributed-text buffers, times in nanoseconds.

SubtitleData::Ptr parseMicroDVD(const Foundation::String& text, std::int32_t limit);
	/// "{start}{end}text" lines into attributed-text buffers, times in
	/// frames; at most limit subtitles (-1: all).

SubtitleData::Ptr parseASS(const Foundation::String& text);
	/// The script header as codec data and one libass event chunk per
	/// "Dialogue:" line.

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SubtitleFileParsers_INCLUDED
