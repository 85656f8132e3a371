#ifndef Vornex_Tindral_Subtitles_TextAttributesStack_INCLUDED
#define Vornex_Tindral_Subtitles_TextAttributesStack_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Subtitles/TextAttributes.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class TextAttributesStack
	/// The attribute sets of the open tags of a mark-up reader, outermost
	/// first, with the flattened attributes cached.
{
public:
	void pushAttributes(const TextAttributes& attributes);
		/// Appends a copy on top.

	void popAttributes();
		/// Removes the top set, when there is one.

	void removeAttributes(std::uint32_t mask);
		/// For each bit of mask clears it in the topmost set having it, then
		/// drops empty sets from the top.

	TextAttributes cummulativeAttributes() const;
		/// Every set applied from the bottom up to default attributes.

	Foundation::List<TextAttributes> entries;
	mutable TextAttributes cachedAttributes;
	mutable bool cacheValid = false;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_TextAttributesStack_INCLUDED
