#include "Vornex/Tindral/Apple/SimpleIntegerParser.h"

namespace Vornex {
namespace Tindral {
namespace Apple {

SimpleIntegerParser::SimpleIntegerParser():
	_value(0),
	_hasValue(false)
{
}


void SimpleIntegerParser::handleInteger(long value)
{
	_value = value;
	_hasValue = true;
}


long SimpleIntegerParser::value() const
{
	return _value;
}


bool SimpleIntegerParser::hasValue() const
{
	return _hasValue;
}

} } } // namespace Vornex::Tindral::Apple
