#ifndef Vornex_Tindral_Subtitles_ASSExporter_INCLUDED
#define Vornex_Tindral_Subtitles_ASSExporter_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/ASSStyle.h"
#include "Vornex/Tindral/Subtitles/AttributedText.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class ASSExporter
	/// Writes attributed text as ASS for libass: the script header with
	/// the style "Default" and one event line per subtitle, with override
	/// tags where the attributes change from run to run.
{
public:
	ASSExporter() = default;
	explicit ASSExporter(const ASSStyle& style): _style(style)
	{
	}

	const ASSStyle& style() const { return _style; }
	void setStyle(const ASSStyle& style) { _style = style; }

	Foundation::String getPrefix() const;
		/// The script header: script information and the style section.

	Foundation::String getBlockData(const AttributedText& text);
		/// One event line: the event counter (then counted up), ",,Default,,0000,0000,0000,,"
		/// and the event text.

	Foundation::String attributedTextToString(const AttributedText& text) const;
		/// The text field of one event; line feeds become "\N".

	Foundation::String encodeAttributes(const TextAttributes& changed, const TextAttributes& removed,
		const ASSStyle& style) const;
		/// The override block for one change of attributes, or the empty text.

private:
	std::int32_t _counter = 0;
	ASSStyle _style;
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_ASSExporter_INCLUDED
