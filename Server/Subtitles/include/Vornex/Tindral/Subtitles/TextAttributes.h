#ifndef Vornex_Tindral_Subtitles_TextAttributes_INCLUDED
#define Vornex_Tindral_Subtitles_TextAttributes_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/Color.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class TextAttributes
	/// The styling of a run of subtitle text: twenty attributes modelled
	/// on Pango mark-up, each with a bit in setMask. A value counts only
	/// while its bit is set; unset values still travel with copies.
{
public:
	enum Attribute
		/// Each enumerator is its bit in setMask.
	{
		FONT_DESCRIPTION = 1 << 0,
		FONT_FAMILY = 1 << 1,
		FONT_SIZE_RELATIVE = 1 << 2,
		FONT_SIZE_ABSOLUTE = 1 << 3,
		FONT_STYLE = 1 << 4,
		FONT_WEIGHT = 1 << 5,
		FONT_VARIANT = 1 << 6,
		FONT_STRETCH = 1 << 7,
		FOREGROUND_COLOR = 1 << 8,
		BACKGROUND_COLOR = 1 << 9,
		UNDERLINE = 1 << 10,
		UNDERLINE_COLOR = 1 << 11,
		RISE = 1 << 12,
		STRIKE_THROUGH = 1 << 13,
		STRIKE_THROUGH_COLOR = 1 << 14,
		FALLBACK = 1 << 15,
		LANGUAGE = 1 << 16,
		LETTER_SPACING = 1 << 17,
		GRAVITY = 1 << 18,
		GRAVITY_HINT = 1 << 19
	};

	static constexpr std::uint32_t ALL_ATTRIBUTES = (1u << 20) - 1;

	Foundation::String fontDescription;
	Foundation::String fontFamily;
	std::int32_t fontSizeRelative = 0;   /// -3 (xx-small) to 3 (xx-large)
	std::int32_t fontSizeAbsolute = 0;
	std::int32_t fontStyle = 0;          /// 0 normal, 1 oblique, 2 italic
	std::int32_t fontWeight = 400;       /// 100 to 1000, 700 bold
	std::int32_t fontVariant = 0;        /// 0 normal, 1 small capitals
	std::int32_t fontStretch = 0;        /// -4 to 4, 0 normal
	Color foregroundColor;
	Color backgroundColor;
	std::int32_t underline = 0;          /// 0 none, 1 single, 2 double, 3 low, 4 error
	Color underlineColor;
	std::int32_t rise = 0;
	bool strikeThrough = false;
	Color strikeThroughColor;
	bool fallback = true;
	Foundation::String language;
	std::int32_t letterSpacing = 0;
	std::int32_t gravity = 0;            /// 0 auto, 1 south, 2 east, 3 north, 4 west
	std::int32_t gravityHint = 0;        /// 0 natural, 1 strong, 2 line
	std::uint32_t setMask = 0;

	bool isSet(Attribute attribute) const { return (setMask & attribute) != 0; }

	void applyTextAttributes(const TextAttributes& other);
		/// Copies every attribute that other sets, with its bit.

	Foundation::String toString() const;
		/// "NAME: value" for every set attribute in bit order, joined by ", ".

	template <class Visitor>
	static void forEachAttribute(Visitor&& visit)
		/// Calls visit(bit, name, member pointer) for the twenty attributes
		/// in bit order.
	{
		visit(FONT_DESCRIPTION, "FONT_DESCRIPTION", &TextAttributes::fontDescription);
		visit(FONT_FAMILY, "FONT_FAMILY", &TextAttributes::fontFamily);
		visit(FONT_SIZE_RELATIVE, "FONT_SIZE_RELATIVE", &TextAttributes::fontSizeRelative);
		visit(FONT_SIZE_ABSOLUTE, "FONT_SIZE_ABSOLUTE", &TextAttributes::fontSizeAbsolute);
		visit(FONT_STYLE, "FONT_STYLE", &TextAttributes::fontStyle);
		visit(FONT_WEIGHT, "FONT_WEIGHT", &TextAttributes::fontWeight);
		visit(FONT_VARIANT, "FONT_VARIANT", &TextAttributes::fontVariant);
		visit(FONT_STRETCH, "FONT_STRETCH", &TextAttributes::fontStretch);
		visit(FOREGROUND_COLOR, "FOREGROUND_COLOR", &TextAttributes::foregroundColor);
		visit(BACKGROUND_COLOR, "BACKGROUND_COLOR", &TextAttributes::backgroundColor);
		visit(UNDERLINE, "UNDERLINE", &TextAttributes::underline);
		visit(UNDERLINE_COLOR, "UNDERLINE_COLOR", &TextAttributes::underlineColor);
		visit(RISE, "RISE", &TextAttributes::rise);
		visit(STRIKE_THROUGH, "STRIKE_THROUGH", &TextAttributes::strikeThrough);
		visit(STRIKE_THROUGH_COLOR, "STRIKE_THROUGH_COLOR", &TextAttributes::strikeThroughColor);
		visit(FALLBACK, "FALLBACK", &TextAttributes::fallback);
		visit(LANGUAGE, "LANGUAGE", &TextAttributes::language);
		visit(LETTER_SPACING, "LETTER_SPACING", &TextAttributes::letterSpacing);
		visit(GRAVITY, "GRAVITY", &TextAttributes::gravity);
		visit(GRAVITY_HINT, "GRAVITY_HINT", &TextAttributes::gravityHint);
	}

	// Keyword readers of the mark-up's attribute values. Each folds case
	// and compares the whole text; other words give the last value named.

	static std::int32_t fontStyleFromString(const Foundation::String& text);
		/// "oblique" 1, "italic" 2, else 0.
	static std::int32_t fontVariantFromString(const Foundation::String& text);
		/// "smallcaps" or "small-caps" 1, else 0.
	static std::int32_t fontSizeFromString(const Foundation::String& text);
		/// "xx-small" -3 ... "medium" 0 ... "xx-large" 3 (also without hyphens), else 0.
	static std::int32_t fontStretchFromString(const Foundation::String& text);
		/// "ultra-condensed" -4 ... "normal" 0 ... "ultra-expanded" 4, else 0.
	static std::int32_t underlineFromString(const Foundation::String& text);
		/// "none" 0, "single" 1, "double" 2, "low" 3, "error" 4, else 0.
	static std::int32_t gravityFromString(const Foundation::String& text);
		/// "auto" 0, "south" 1, "east" 2, "north" 3, "west" 4, else 0.
	static std::int32_t gravityHintFromString(const Foundation::String& text);
		/// "natural" 0, "strong" 1, "line" 2, else 0.
	static std::int32_t fontWeightFromString(const Foundation::String& text);
		/// "ultralight" 200, "light" 300, "normal" 400, "bold" 700,
		/// "ultrabold" 800, "heavy" 900; else the number (400 for blank
		/// text) snapped by fontWeightFromInt.
	static std::int32_t fontWeightFromInt(std::int32_t weight);
		/// Snaps a number to the weight scale 100, 200, 300, 380, 400 ... 1000.
};

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_TextAttributes_INCLUDED
