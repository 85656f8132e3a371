#include "Vornex/Tindral/Apple/SimpleArrayParser.h"

using Vornex::Foundation::AutoPtr;

namespace Vornex {
namespace Tindral {
namespace Apple {

SimpleArrayParser::SimpleArrayParser(const AutoPtr<Parser>& itemParser):
	_itemParser(itemParser)
{
}


void SimpleArrayParser::setItemParser(const AutoPtr<Parser>& itemParser)
{
	_itemParser = itemParser;
}


const AutoPtr<Parser>& SimpleArrayParser::itemParser() const
{
	return _itemParser;
}


AutoPtr<Parser> SimpleArrayParser::parserForItem(int, Parser::Type)
{
	return _itemParser;
}

} } } // namespace Vornex::Tindral::Apple
