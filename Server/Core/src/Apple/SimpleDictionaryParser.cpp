#include "Vornex/Tindral/Apple/SimpleDictionaryParser.h"

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Apple {

SimpleDictionaryParser::SimpleDictionaryParser()
{
}


void SimpleDictionaryParser::setParser(const String& key, const AutoPtr<Parser>& parser)
{
	_parsers[key] = parser;
}


SimpleDictionaryParser::ParserMap& SimpleDictionaryParser::parsers()
{
	return _parsers;
}


AutoPtr<Parser> SimpleDictionaryParser::parserForItem(const String& key, Parser::Type)
{
	return _parsers.get(key, AutoPtr<Parser>());
}

} } } // namespace Vornex::Tindral::Apple
