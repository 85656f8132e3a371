#ifndef Vornex_Tindral_Subtitles_AttributedText_INCLUDED
#define Vornex_Tindral_Subtitles_AttributedText_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/TextAttributes.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class AttributedText
	/// Styled subtitle text: runs of UTF-8 text in reading order, each with
	/// its attributes. No runs is an empty subtitle; nothing merges runs.
{
public:
	struct Run
	{
		Run() = default;
		Run(const TextAttributes& attributes_, const Foundation::String& text_): attributes(attributes_), text(text_)
		{
		}

		TextAttributes attributes;
		Foundation::String text;
	};

	Foundation::List<Run> runs;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_AttributedText_INCLUDED
