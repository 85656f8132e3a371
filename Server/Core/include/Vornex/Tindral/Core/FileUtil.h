#ifndef Vornex_Tindral_Core_FileUtil_INCLUDED
#define Vornex_Tindral_Core_FileUtil_INCLUDED

#include "Vornex/Foundation/String.h"

namespace Vornex {
namespace Tindral {
namespace Core {

class FileUtil
	/// Helpers for the names of library entries.
{
public:
	static Vornex::Foundation::String sortify(const Vornex::Foundation::String& name, bool removeArticles);
		/// A key whose byte-wise order sorts names the way people expect:
		/// lower case, every run of white space as one blank, every run of
		/// ASCII digits padded with "0" to at least six digits (so numbers
		/// sort by value), and with removeArticles one leading "the ",
		/// "the.", "a ", "a.", "an " or "an." removed (each tried in this
		/// order, and only when more text follows it). Trailing white space
		/// is cut. Never fails; the empty name gives the empty key.

private:
	FileUtil() = delete;
};

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_FileUtil_INCLUDED
