/*
 * Supplies the class name of a client activity item and hands "sessions" and "sessionId" to its
 * ClientActivityStateItem base.
 */
#include "Vornex/Tindral/Network/LiveTranscodingSessions.h"

namespace Vornex {
namespace Tindral {
namespace Network {

using Vornex::Foundation::String;

const String LiveTranscodingSessions::_className("LiveTranscodingSessions");

LiveTranscodingSessions::LiveTranscodingSessions(): ClientActivityStateItem("sessions", "sessionId")
{
}

LiveTranscodingSessions::~LiveTranscodingSessions()
{
}

const String& LiveTranscodingSessions::getClassNameStatic()
{
	return _className;
}

// Gives a copy of the string that getClassNameStatic() returns by reference.
String LiveTranscodingSessions::getClassName() const
{
	return _className;
}

} } } // namespace Vornex::Tindral::Network
