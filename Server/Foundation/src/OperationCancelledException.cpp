/*
 * Defines the exception by which FutureHolderBase marks and recognises a cancelled operation.
 */
#include "Vornex/Foundation/OperationCancelledException.h"

#include <typeinfo>

namespace Vornex {
namespace Foundation {

POCO_IMPLEMENT_EXCEPTION(OperationCancelledException, Poco::RuntimeException, "OperationCancelledException")

} } // namespace Vornex::Foundation
