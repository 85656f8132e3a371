#ifndef Vornex_Tindral_Apple_IntegerParser_INCLUDED
#define Vornex_Tindral_Apple_IntegerParser_INCLUDED

#include "Vornex/Tindral/Apple/Parser.h"


namespace Vornex {
namespace Tindral {
namespace Apple {

class IntegerParser: public Parser
	/// Receives a value read as a decimal integer.
{
public:
	virtual void handleInteger(long value) = 0;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_IntegerParser_INCLUDED
