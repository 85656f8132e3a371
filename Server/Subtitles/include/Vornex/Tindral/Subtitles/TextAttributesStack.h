#ifndef Vornex_Tindral_Subtitles_TextAttributesStack_INCLUDED
#define Vornex_Tindral_Subtitles_TextAttributesStack_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Subtitles/TextAttributes.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class TextAttributesStack
	/// The attribute sets of the open tags of a mark-up reader, outermost
	/// first, with the flattened attributes cached. At most MAX_DEPTH sets
	/// are kept, so that every operation costs a bounded time whatever the
	/// text: tags opened beyond that depth are ignored.
{
public:
	static constexpr std::size_t MAX_DEPTH = 32;
		/// Most sets kept; far beyond the nesting of real subtitles.

	void pushAttributes(const TextAttributes& attributes);
		/// Appends a copy on top; counts it as ignored when MAX_DEPTH sets
		/// are open.

	void popAttributes();
		/// Removes the top set, when there is one; an ignored push is
		/// undone first.

	void removeAttributes(std::uint32_t mask);
		/// For each bit of mask clears it in the topmost set having it, then
		/// drops empty sets from the top.

	TextAttributes cummulativeAttributes() const;
		/// Every set applied from the bottom up to default attributes.

	Foundation::List<TextAttributes> entries;
	mutable TextAttributes cachedAttributes;
	mutable bool cacheValid = false;
	std::size_t ignoredPushes = 0;
		/// Pushes beyond MAX_DEPTH not yet popped.
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_TextAttributesStack_INCLUDED
