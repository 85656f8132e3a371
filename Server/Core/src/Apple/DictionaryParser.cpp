#include "Vornex/Tindral/Apple/DictionaryParser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

void DictionaryParser::beginDictionary()
{
}


void DictionaryParser::endDictionary()
{
}

} } } // namespace Vornex::Tindral::Apple
