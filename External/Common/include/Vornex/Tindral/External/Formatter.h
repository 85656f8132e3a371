#ifndef Vornex_Tindral_External_Formatter_INCLUDED
#define Vornex_Tindral_External_Formatter_INCLUDED

#include <Poco/PatternFormatter.h>

namespace Vornex {
namespace Tindral {
namespace External {

class Formatter: public Poco::PatternFormatter
	/// "%Y-%m-%d %H:%M:%S:%i %s [%q] %t" in local time, the logger's name
	/// padded to 24 characters so the columns line up.
{
public:
	Formatter();
	void format(const Poco::Message& message, std::string& text) override;

	static const std::size_t SOURCE_WIDTH = 24;
};

} } } // namespace Vornex::Tindral::External

#endif
