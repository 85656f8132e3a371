#ifndef Vornex_Tindral_Network_HTTPDate_INCLUDED
#define Vornex_Tindral_Network_HTTPDate_INCLUDED

#include <ctime>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class HTTPDate
	/// A time as the "Date" and "Last-Modified" headers write it
	/// ("Sun, 20 Dec 2026 09:30:00 GMT"). Each thread keeps its last two
	/// texts: an answer asks for now and for its file's time, and the next
	/// answer mostly for the same two.
{
public:
	static const std::string& format(std::time_t seconds);
		/// The text of the time; valid until the calling thread's next call.

	static const std::string& now();
		/// format() of the current second.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_HTTPDate_INCLUDED
