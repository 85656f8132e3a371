#ifndef Vornex_Tindral_Apple_ArrayParser_INCLUDED
#define Vornex_Tindral_Apple_ArrayParser_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Apple/Parser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class ArrayParser: public Parser
	/// Receives an array and chooses a parser for each of its elements.
{
public:
	virtual void beginArray();
		/// Called before the first element. Does nothing by default.

	virtual void endArray();
		/// Called after the last element. Does nothing by default.

	virtual Vornex::Foundation::AutoPtr<Parser> parserForItem(int index, Parser::Type type) = 0;
		/// The parser for the element at the 0-based index, or an empty pointer to skip it.
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_ArrayParser_INCLUDED
