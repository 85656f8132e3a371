/*
 * Empties unwanted VLC and MPEG decoder lines on standard error. A warning may span several lines,
 * so a flag carries over from one call to the next and lines must arrive in their printed order.
 */
#include "VLC/Elements/ConsoleFilters.h"

#include "Vornex/Tindral/Core/ConsoleLogPostProcessor.h"

namespace VLC {

namespace {

// Runs on the post-processor's one thread only.
bool skippingIndentedLines = false;

bool startsWith(const std::string& text, const char* prefix)
{
	return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

void postProcessConsoleLine(Vornex::Foundation::String& line)
{
	if (skippingIndentedLines && (startsWith(line, "  ") || startsWith(line, "\t")))
	{
		line.clear();
		return;
	}
	// The first line without the indent ends the warning and is then tested itself, as it may
	// start another. After "[1] VLC warning: x", a line "  more" is emptied, and "done" passes.
	skippingIndentedLines = false;
	const Vornex::Foundation::String lower = line.toLowerCase();
	if (startsWith(lower, "[") && lower.find("warning") != std::string::npos && lower.find("vlc") != std::string::npos)
	{
		line.clear();
		skippingIndentedLines = true;
	}
	else if (startsWith(lower, "[mpeg4 @") || startsWith(lower, "[mpeg2video @"))
		line.clear();
}

} // namespace

void ConsoleFilters::vlcLine(Vornex::Foundation::String& line)
{
	postProcessConsoleLine(line);
}

void ConsoleFilters::resetVLCLineState()
{
	skippingIndentedLines = false;
}

void registerVLCConsolePostprocessCallback()
{
	Vornex::Tindral::Core::ConsoleLogPostProcessor::registerStandardErrorCallback(postProcessConsoleLine);
}

} // namespace VLC
