/*
 * Sends the "rpc" logger and those below it through a formatter into a rotating file, and hands
 * out the loggers by their short names: "server" gives "rpc.server".
 */
#include "Vornex/Tindral/External/Logging.h"

#include "Vornex/Tindral/External/Formatter.h"
#include "Vornex/Platform/RotatingFileChannel.h"

#include <Poco/AutoPtr.h>
#include <Poco/FormattingChannel.h>

namespace Vornex {
namespace Tindral {
namespace External {

void Logging::init(const std::string& path, bool openNow)
{
	Poco::AutoPtr<Vornex::Platform::RotatingFileChannel> file(new Vornex::Platform::RotatingFileChannel(path, 3));
	if (openNow)
		file->open();
	Poco::AutoPtr<Formatter> formatter(new Formatter);
	// The channel holds its own references to formatter and file, so both outlive the local
	// pointers.
	Poco::AutoPtr<Poco::FormattingChannel> channel(new Poco::FormattingChannel(formatter, file));
	Poco::Logger& root = Poco::Logger::get("rpc");
	root.setChannel(channel);
	root.setLevel(Poco::Message::PRIO_INFORMATION);
	// Children made before this point keep their old channel otherwise.
	Poco::Logger::setChannel("rpc", channel);
}

Poco::Logger& Logging::getLogger(const std::string& name)
{
	return Poco::Logger::get("rpc." + name);
}

} } } // namespace Vornex::Tindral::External
