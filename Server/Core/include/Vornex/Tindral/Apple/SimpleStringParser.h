#ifndef Vornex_Tindral_Apple_SimpleStringParser_INCLUDED
#define Vornex_Tindral_Apple_SimpleStringParser_INCLUDED

#include "Vornex/Tindral/Apple/StringParser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class SimpleStringParser: public StringParser
	/// Keeps the last text handed to it.
{
public:
	SimpleStringParser();

	void handleString(const Vornex::Foundation::String& value) override;

	const Vornex::Foundation::String& value() const;
		/// The last text received; empty when none arrived.

	bool hasValue() const;
		/// Whether a text arrived.

private:
	Vornex::Foundation::String _value;
	bool _hasValue;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_SimpleStringParser_INCLUDED
