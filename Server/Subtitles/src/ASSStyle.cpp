/*
 * Holds the look of exported subtitles and writes it as the format and style lines of an ASS
 * header, with a helper that encodes colours.
 */
#include "Vornex/Tindral/Subtitles/ASSStyle.h"

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

ASSStyle::ASSStyle():
	fontName("Arial"),
	fontSize(38.0f),
	bold(true),
	italic(false),
	primaryColor(255, 255, 255),
	outlineColor(0, 0, 0),
	outlineOpacity(192),
	outlineWidth(2.5f),
	backColor(0, 0, 0),
	backOpacity(128),
	shadowDepth(0.0f),
	horizontalMargin(20),
	verticalMargin(20)
{
}


String ASSStyle::getFormat() const
{
	return "Format:Name,Fontname,Fontsize,PrimaryColour,OutlineColour,BackColour,Bold,Italic,"
		"BorderStyle,Outline,Shadow,Alignment,MarginL,MarginR,MarginV\n";
}


// The values must follow the column order of getFormat, since a reader pairs them by position.
String ASSStyle::getStyle(const String& name) const
{
	String line = "Style:" + name;
	line += "," + fontName;
	line += "," + String::number(fontSize);
	line += "," + colorToASS(primaryColor, 255, true);
	line += "," + colorToASS(outlineColor, outlineOpacity, true);
	line += "," + colorToASS(backColor, backOpacity, true);
	line += bold ? ",-1" : ",0";
	line += italic ? ",1" : ",0";
	line += ",1,";
	line += String::number(outlineWidth);
	line += ",";
	line += String::number(shadowDepth);
	// Alignment 2 places the text at the bottom centre.
	line += ",2,";
	// One value serves both MarginL and MarginR.
	line += String::number(horizontalMargin) + "," + String::number(horizontalMargin);
	line += ",";
	line += String::number(verticalMargin);
	line += "\n";
	return line;
}


String colorToASS(const Color& color, std::uint8_t opacity, bool withAlpha)
{
	String text = "&H";
	// ASS alpha counts transparency, 0 being opaque, so opacity is inverted: the default outline
	// opacity of 192 becomes 63, hexadecimal 3F. Alpha precedes the colour, as in &HAABBGGRR.
	if (withAlpha)
		text += String::numberHex(static_cast<unsigned>(255 - opacity), 2);
	text += String::numberHex(static_cast<unsigned>(color.b), 2);
	text += String::numberHex(static_cast<unsigned>(color.g), 2);
	text += String::numberHex(static_cast<unsigned>(color.r), 2);
	return text;
}

} } } // namespace Vornex::Tindral::Subtitles
