#ifndef Vornex_Tindral_Apple_DictionaryParser_INCLUDED
#define Vornex_Tindral_Apple_DictionaryParser_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Apple/Parser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class DictionaryParser: public Parser
	/// Receives a dictionary and chooses a parser for each of its values.
{
public:
	virtual void beginDictionary();
		/// Called before the first key. Does nothing by default.

	virtual void endDictionary();
		/// Called after the last value. Does nothing by default.

	virtual Vornex::Foundation::AutoPtr<Parser> parserForItem(const Vornex::Foundation::String& key, Parser::Type type) = 0;
		/// The parser for the value under key, or an empty pointer to skip the value.
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_DictionaryParser_INCLUDED
