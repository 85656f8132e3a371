#ifndef Vornex_Tindral_Apple_TimestampParser_INCLUDED
#define Vornex_Tindral_Apple_TimestampParser_INCLUDED

#include "Vornex/Tindral/Apple/Parser.h"
#include <Poco/Timestamp.h>

namespace Vornex {
namespace Tindral {
namespace Apple {

class TimestampParser: public Parser
	/// Receives a value read as an ISO 8601 date, in UTC.
{
public:
	virtual void handleTimestamp(const Poco::Timestamp& value) = 0;
};

} } } // namespace Vornex::Tindral::Apple

#endif // Vornex_Tindral_Apple_TimestampParser_INCLUDED
