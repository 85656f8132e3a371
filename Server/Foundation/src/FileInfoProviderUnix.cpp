/*
 * Supplies the empty constructor and destructor bodies of a provider class.
 */
#include "Vornex/Foundation/FileInfoProviderUnix.h"

namespace Vornex {
namespace Foundation {

FileInfoProviderUnix::FileInfoProviderUnix()
{
}

FileInfoProviderUnix::~FileInfoProviderUnix()
{
}

} } // namespace Vornex::Foundation
