#ifndef Vornex_Tindral_Apple_BooleanParser_INCLUDED
#define Vornex_Tindral_Apple_BooleanParser_INCLUDED

#include "Vornex/Tindral/Apple/Parser.h"


namespace Vornex {
namespace Tindral {
namespace Apple {

class BooleanParser: public Parser
	/// Receives a "true" or "false" value.
{
public:
	virtual void handleBoolean(bool value) = 0;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_BooleanParser_INCLUDED
