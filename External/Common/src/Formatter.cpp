/*
 * Lays out log lines with local times and pads shorter source names with spaces to a common width,
 * working on a copy because the message comes in const; longer names stay whole.
 */
#include "Vornex/Tindral/External/Formatter.h"

#include <Poco/Message.h>

namespace Vornex {
namespace Tindral {
namespace External {

const std::size_t Formatter::SOURCE_WIDTH;

Formatter::Formatter(): Poco::PatternFormatter("%Y-%m-%d %H:%M:%S:%i %s [%q] %t")
{
	setProperty("times", "local");
}

void Formatter::format(const Poco::Message& message, std::string& text)
{
	Poco::Message copy(message);
	std::string source = copy.getSource();
	if (source.size() < SOURCE_WIDTH)
		source.append(SOURCE_WIDTH - source.size(), ' ');
	copy.setSource(source);
	Poco::PatternFormatter::format(copy, text);
}

} } } // namespace Vornex::Tindral::External
