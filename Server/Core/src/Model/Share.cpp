#include "Vornex/Tindral/Model/Share.h"

namespace Vornex {
namespace Tindral {
namespace Model {

Share::Share()
{
}

Share::~Share()
{
}

} } } // namespace Vornex::Tindral::Model
