#ifndef VLC_ConsoleFilters_INCLUDED
#define VLC_ConsoleFilters_INCLUDED

#include "Vornex/Foundation/String.h"

namespace VLC {

void registerAudioEncoderConsolePostprocessCallback();
void unregisterAudioEncoderConsolePostprocessCallback();
	/// One registration of the AC-3 filter on standard error, each.

void registerVLCConsolePostprocessCallback();
	/// The VLC filter, registered once for the process's life.

namespace ConsoleFilters {

void ac3Line(Vornex::Foundation::String& line);
	/// Empties "[ac3 @" lines about the channel layout.
void vlcLine(Vornex::Foundation::String& line);
	/// Empties VLC's warnings with their indented continuation lines, and
	/// the MPEG-4 and MPEG-2 decoders' lines.
void resetVLCLineState();
	/// For tests: forget a warning in progress.

} // namespace ConsoleFilters

} // namespace VLC

#endif // VLC_ConsoleFilters_INCLUDED
