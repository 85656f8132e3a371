/*
 * Defines an empty constructor and destructor; HTTPServer announces its stop through this type's
 * serverStopped event.
 */
#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"

namespace Vornex {
namespace Tindral {
namespace Network {

HTTPRequestHandlerFactory::HTTPRequestHandlerFactory()
{
}

HTTPRequestHandlerFactory::~HTTPRequestHandlerFactory()
{
}

} } } // namespace Vornex::Tindral::Network
