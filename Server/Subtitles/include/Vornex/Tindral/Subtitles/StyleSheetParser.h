#ifndef Vornex_Tindral_Subtitles_StyleSheetParser_INCLUDED
#define Vornex_Tindral_Subtitles_StyleSheetParser_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Subtitles/StyleSheet.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class ParserState
	/// The builder behind the CSS reader: the reader collects the current
	/// token and calls these actions, which fill the sheet piece by piece.
{
	VXF_LOGGING_CATEGORY("subtitle.parser")

public:
	explicit ParserState(StyleSheet& sheet);

	void beginRuleSet(const char* position);
	void endRuleSet();
	void beginSelector();
	void endSelector();
	void beginSelectorSegment();
	void endSelectorSegment();
	void setSelectorSegmentName();
	void setSelectorSegmentId();
	void addSelectorSegmentClass();
	void addSelectorSegmentPseudoClass();
	void addSelectorSegmentAttribute();
	void beginProperty();
	void setPropertyName();
	void endProperty();
	void addStringPropertyValue();
	void addNumberPropertyValue(bool hasUnit);
	void addPercentagePropertyValue();
	void addHexPropertyValue();
	void beginBraceValue();
	void appendBraceValueWhitespace();
	void endBraceValue();
	void appendEscape(char c);
	void appendUnicodeEscape(const char* first, const char* end);
		/// Appends nothing: a hexadecimal escape vanishes, as in names.
	void logPropertyError();

	static void parseComponents(const Foundation::String& text, int components[4]);
		/// Up to four comma-separated numbers or percentages, each on the
		/// scale 0 to 255; alpha defaults to 255.

	int braceDepth = 0;
	StyleSheet& sheet;
	Foundation::Vector<StyleSheet::Selector> selectors;
	Foundation::Vector<StyleSheet::Property> properties;
	Foundation::Vector<StyleSheet::SelectorSegment> segments;
	StyleSheet::SelectorSegment segment;
	StyleSheet::Property property;
	const char* ruleSetStart = nullptr;
	const char* lastAppended = nullptr;
	Foundation::String token;
	double number = 0;
	Foundation::String braceName;
};

void parseStyleSheet(StyleSheet& sheet, const Foundation::String& text);
	/// Reads a small CSS subset (rule sets and bare declarations) into the
	/// sheet, up to the text's first zero byte.

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_StyleSheetParser_INCLUDED
