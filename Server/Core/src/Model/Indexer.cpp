#include "Vornex/Tindral/Model/Indexer.h"

namespace Vornex {
namespace Tindral {
namespace Model {

Indexer::Indexer()
{
}


Indexer::~Indexer()
{
}

} } } // namespace Vornex::Tindral::Model
