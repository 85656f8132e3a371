#include "Vornex/Tindral/Core/IXMPPServerAddressRetriever.h"

namespace Vornex {
namespace Tindral {
namespace Core {

IXMPPServerAddressRetriever::~IXMPPServerAddressRetriever()
{
}

} } } // namespace Vornex::Tindral::Core
