#ifndef Vornex_Tindral_Apple_FloatParser_INCLUDED
#define Vornex_Tindral_Apple_FloatParser_INCLUDED

#include "Vornex/Tindral/Apple/Parser.h"


namespace Vornex {
namespace Tindral {
namespace Apple {

class FloatParser: public Parser
	/// Receives a value read as a real number.
{
public:
	virtual void handleFloat(float value) = 0;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_FloatParser_INCLUDED
