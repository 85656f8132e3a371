#include "Vornex/Tindral/Logging/ConsoleChannel2.h"

#include <Poco/Message.h>

#include <cstdio>

namespace Vornex {
namespace Tindral {
namespace Logging {

ConsoleChannel2::ConsoleChannel2()
{
}

ConsoleChannel2::~ConsoleChannel2()
{
}

void ConsoleChannel2::log(const Poco::Message& msg)
{
	std::fprintf(stderr, "%s\n", msg.getText().c_str());
}

} } } // namespace Vornex::Tindral::Logging
