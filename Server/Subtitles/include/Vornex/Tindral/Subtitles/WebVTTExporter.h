#ifndef Vornex_Tindral_Subtitles_WebVTTExporter_INCLUDED
#define Vornex_Tindral_Subtitles_WebVTTExporter_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/AttributedText.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class WebVTTExporter
	/// Writes attributed text as WebVTT cue text: bold, italic and
	/// underline become <b>, <i> and <u>, the reserved characters are
	/// escaped, blank lines (which would end the cue) become a no-break
	/// space, and each line starts with a left-to-right mark.
{
public:
	class OpenTags
		/// The tags open at a point of the cue text, in opening order.
	{
	public:
		bool isOpen(char tag) const { return _tags.find(tag) != Foundation::String::npos; }

	private:
		friend class WebVTTExporter;
		Foundation::String _tags;
	};

	Foundation::String attributedTextToString(const AttributedText& text) const;
		/// The cue text, starting with a line feed; empty when nothing is written.

	Foundation::String encodeAttributes(const TextAttributes& changed, const TextAttributes& removed,
		OpenTags& open) const;
		/// The tags at one run boundary. Tags nest: closing one closes the
		/// ones opened after it first, and those still in force are opened
		/// again. Bold means a weight of 600 or more.

	Foundation::String processRunText(const Foundation::String& text) const;
		/// The escaped lines of one run, each behind "&lrm;".
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_WebVTTExporter_INCLUDED
