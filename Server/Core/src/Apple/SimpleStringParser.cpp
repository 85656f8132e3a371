#include "Vornex/Tindral/Apple/SimpleStringParser.h"

using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Apple {

SimpleStringParser::SimpleStringParser():
	_hasValue(false)
{
}


void SimpleStringParser::handleString(const String& value)
{
	_value = value;
	_hasValue = true;
}


const String& SimpleStringParser::value() const
{
	return _value;
}


bool SimpleStringParser::hasValue() const
{
	return _hasValue;
}

} } } // namespace Vornex::Tindral::Apple
