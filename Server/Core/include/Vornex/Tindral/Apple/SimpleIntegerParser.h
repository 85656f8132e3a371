#ifndef Vornex_Tindral_Apple_SimpleIntegerParser_INCLUDED
#define Vornex_Tindral_Apple_SimpleIntegerParser_INCLUDED

#include "Vornex/Tindral/Apple/IntegerParser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class SimpleIntegerParser: public IntegerParser
	/// Keeps the last integer handed to it.
{
public:
	SimpleIntegerParser();

	void handleInteger(long value) override;

	long value() const;
		/// The last integer received; 0 when none arrived.

	bool hasValue() const;
		/// Whether an integer arrived.

private:
	long _value;
	bool _hasValue;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_SimpleIntegerParser_INCLUDED
