#ifndef Vornex_Tindral_Subtitles_ASSStyle_INCLUDED
#define Vornex_Tindral_Subtitles_ASSStyle_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Subtitles/Color.h"

#include <cstdint>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class ASSStyle
	/// The one style burnt-in subtitles are drawn with, and its line in the
	/// "[V4+ Styles]" section. Opacities run from 0 (transparent) to 255.
{
public:
	ASSStyle();

	Foundation::String getFormat() const;
		/// The "Format:" line of the fifteen style columns.

	Foundation::String getStyle(const Foundation::String& name) const;
		/// The "Style:" line under the given name.

	Foundation::String fontName;
	float fontSize;
	bool bold;
	bool italic;
	Color primaryColor;
	Color outlineColor;
	std::uint8_t outlineOpacity;
	float outlineWidth;
	Color backColor;
	std::uint8_t backOpacity;
	float shadowDepth;
	std::int32_t horizontalMargin;
	std::int32_t verticalMargin;
};

Foundation::String colorToASS(const Color& color, std::uint8_t opacity, bool withAlpha);
	/// "&H", the transparency (255 - opacity) when asked for, then blue,
	/// green and red, two upper-case hexadecimal digits each.

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_ASSStyle_INCLUDED
