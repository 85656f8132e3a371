#ifndef Vornex_Tindral_Logging_ConsoleChannel2_INCLUDED
#define Vornex_Tindral_Logging_ConsoleChannel2_INCLUDED

#include <Poco/Channel.h>

namespace Vornex {
namespace Tindral {
namespace Logging {

class ConsoleChannel2: public Poco::Channel
	/// Writes each message's text and a line feed to standard error in one
	/// print.
{
public:
	ConsoleChannel2();

	void log(const Poco::Message& msg) override;

protected:
	~ConsoleChannel2();
};

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_ConsoleChannel2_INCLUDED
