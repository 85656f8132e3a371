#ifndef Vornex_Tindral_Apple_SimpleArrayParser_INCLUDED
#define Vornex_Tindral_Apple_SimpleArrayParser_INCLUDED

#include "Vornex/Tindral/Apple/ArrayParser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

class SimpleArrayParser: public ArrayParser
	/// Hands every element to the one item parser.
{
public:
	explicit SimpleArrayParser(const Vornex::Foundation::AutoPtr<Parser>& itemParser = Vornex::Foundation::AutoPtr<Parser>());

	void setItemParser(const Vornex::Foundation::AutoPtr<Parser>& itemParser);
	const Vornex::Foundation::AutoPtr<Parser>& itemParser() const;

	Vornex::Foundation::AutoPtr<Parser> parserForItem(int index, Parser::Type type) override;

private:
	Vornex::Foundation::AutoPtr<Parser> _itemParser;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_SimpleArrayParser_INCLUDED
