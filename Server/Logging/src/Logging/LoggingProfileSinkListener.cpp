#include "Vornex/Tindral/Logging/LoggingProfileSinkListener.h"

namespace Vornex {
namespace Tindral {
namespace Logging {

LoggingProfileSinkListener::~LoggingProfileSinkListener()
{
}

void LoggingProfileSinkListener::onBeginReadProfiles()
{
}

void LoggingProfileSinkListener::onSetCategoryThreshold(const Vornex::Foundation::String&, Message::Priority)
{
}

void LoggingProfileSinkListener::onEndReadProfiles()
{
}

} } } // namespace Vornex::Tindral::Logging
