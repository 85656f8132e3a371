#ifndef Vornex_Tindral_Apple_SimpleDictionaryParser_INCLUDED
#define Vornex_Tindral_Apple_SimpleDictionaryParser_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Tindral/Apple/DictionaryParser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class SimpleDictionaryParser: public DictionaryParser
	/// Hands each registered key's value to the parser registered for it,
	/// whatever the value's type; other keys are skipped.
{
public:
	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Vornex::Foundation::AutoPtr<Parser> > ParserMap;

	SimpleDictionaryParser();

	void setParser(const Vornex::Foundation::String& key, const Vornex::Foundation::AutoPtr<Parser>& parser);
		/// Registers parser for the values under key, replacing an earlier one.

	ParserMap& parsers();
		/// The registered parsers by key.

	Vornex::Foundation::AutoPtr<Parser> parserForItem(const Vornex::Foundation::String& key, Parser::Type type) override;

private:
	ParserMap _parsers;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_SimpleDictionaryParser_INCLUDED
