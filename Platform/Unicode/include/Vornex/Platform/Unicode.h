#ifndef Vornex_Platform_Unicode_INCLUDED
#define Vornex_Platform_Unicode_INCLUDED

#include <string>

namespace Vornex {
namespace Platform {
namespace Unicode {

enum NormalizationForm
	/// The normalisation forms by their numbers.
{
	FormD = 0,
	FormKD = 1,
	FormC = 2,
	FormKC = 3
};

bool normalize(const std::string& utf8, int form, std::string& result);
	/// Writes utf8 in the given normalisation form to result. Returns false,
	/// leaving result alone, for an unknown form or text that is not valid
	/// UTF-8. NUL bytes are kept where they stand.

} } } // namespace Vornex::Platform::Unicode

#endif // Vornex_Platform_Unicode_INCLUDED
