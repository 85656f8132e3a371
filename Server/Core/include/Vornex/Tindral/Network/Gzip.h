#ifndef Vornex_Tindral_Network_Gzip_INCLUDED
#define Vornex_Tindral_Network_Gzip_INCLUDED

#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class Gzip
	/// Whole HTTP bodies compressed for "Content-Encoding: gzip".
{
public:
	static std::string compress(const std::string& text, int level);
		/// One complete gzip member at zlib's level (Z_DEFAULT_COMPRESSION
		/// or 0 to 9). Throws Poco::IOException when zlib fails.
};

} } } // namespace Vornex::Tindral::Network

#endif
