#ifndef Vornex_Tindral_Apple_DataParser_INCLUDED
#define Vornex_Tindral_Apple_DataParser_INCLUDED

#include "Vornex/Tindral/Apple/Parser.h"
#include "Vornex/Foundation/Buffer.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class DataParser: public Parser
	/// Receives the bytes of a Base64 value.
{
public:
	virtual void handleData(const Vornex::Foundation::Buffer& value) = 0;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_DataParser_INCLUDED
