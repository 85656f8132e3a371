#ifndef Vornex_Tindral_Subtitles_SubtitleFileParsers_INCLUDED
#define Vornex_Tindral_Subtitles_SubtitleFileParsers_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/SubtitleData.h"

#include <cstddef>
#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

// Readers of whole subtitle files (UTF-8 text) into unsanitized tracks.
// None throws: lines they cannot read (invalid UTF-8 for SRT and MicroDVD,
// more than SUBTITLE_LINE_MAX_BYTES for all three) are skipped, and their
// count logged; an SRT block keeps only the lines that fit in that many
// bytes. Each runs in time linear in the text's length.

const std::size_t SUBTITLE_LINE_MAX_BYTES = 65536;
	/// Longest line read, and most text of one cue; no subtitle needs more.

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
