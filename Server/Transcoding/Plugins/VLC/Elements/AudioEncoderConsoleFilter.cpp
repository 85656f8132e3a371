/*
 * Drops AC-3 channel layout messages from standard error by emptying the line in place; other
 * lines pass unchanged. The filter keeps no state between lines. Registering and unregistering
 * hand over the same function pointer, which identifies the callback.
 */
#include "VLC/Elements/ConsoleFilters.h"

#include "Vornex/Tindral/Core/ConsoleLogPostProcessor.h"

namespace VLC {

namespace {

bool startsWith(const std::string& text, const char* prefix)
{
	// A text shorter than the prefix compares unequal, so short lines need no length check.
	return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

void postProcessConsoleLine(Vornex::Foundation::String& line)
{
	if (startsWith(line, "[ac3 @")
		&& (line.find("channel_layout") != std::string::npos || line.find("channel layout") != std::string::npos))
		line.clear();
}

} // namespace

void ConsoleFilters::ac3Line(Vornex::Foundation::String& line)
{
	postProcessConsoleLine(line);
}

void registerAudioEncoderConsolePostprocessCallback()
{
	Vornex::Tindral::Core::ConsoleLogPostProcessor::registerStandardErrorCallback(postProcessConsoleLine);
}

void unregisterAudioEncoderConsolePostprocessCallback()
{
	Vornex::Tindral::Core::ConsoleLogPostProcessor::unregisterStandardErrorCallback(postProcessConsoleLine);
}

} // namespace VLC
