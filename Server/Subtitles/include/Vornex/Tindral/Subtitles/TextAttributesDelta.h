#ifndef Vornex_Tindral_Subtitles_TextAttributesDelta_INCLUDED
#define Vornex_Tindral_Subtitles_TextAttributesDelta_INCLUDED

#include "Vornex/Tindral/Subtitles/TextAttributes.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class TextAttributesDelta
	/// The difference between the attributes of two neighbouring runs, from
	/// which exporters write their opening and closing tags.
{
public:
	TextAttributesDelta(const TextAttributes& previous, const TextAttributes& current);

	TextAttributes changedAttributes;
		/// Set in current with a value that previous lacks or holds otherwise; current's values.
	TextAttributes removedAttributes;
		/// Set in previous and not in current; previous's values.
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_TextAttributesDelta_INCLUDED
