#ifndef Vornex_Tindral_Apple_StringParser_INCLUDED
#define Vornex_Tindral_Apple_StringParser_INCLUDED

#include "Vornex/Tindral/Apple/Parser.h"
#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class StringParser: public Parser
	/// Receives the text of a value.
{
public:
	virtual void handleString(const Vornex::Foundation::String& value) = 0;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_StringParser_INCLUDED
