#include "Vornex/Tindral/Model/Item.h"

namespace Vornex {
namespace Tindral {
namespace Model {

Item::Item()
{
}

Item::~Item()
{
}

} } } // namespace Vornex::Tindral::Model
