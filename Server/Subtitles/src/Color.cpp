/*
 * Parses colours from "#" notation or from a name and writes them back as "#RRGGBB". Hexadecimal
 * digits are split into three equal groups and scaled to 8 bits; names go through a binary search
 * of the sorted colour table. A failed parse returns false and leaves the colour as it was.
 */
#include "Vornex/Tindral/Subtitles/Color.h"

#include "ColorTable.h"

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

namespace {

// Sets the result only when all digits are valid. Callers pass at most four digits, so the value
// fits in 16 bits.
bool hex(const char* text, unsigned count, std::uint32_t* result)
{
	std::uint32_t value = 0;
	for (unsigned i = 0; i < count; ++i)
	{
		char c = text[i];
		unsigned digit;
		if (c >= '0' && c <= '9')
			digit = unsigned(c - '0');
		else if (c >= 'a' && c <= 'f')
			digit = unsigned(c - 'a' + 10);
		else if (c >= 'A' && c <= 'F')
			digit = unsigned(c - 'A' + 10);
		else
			return false;
		value = (value << 4) | digit;
	}
	*result = value;
	return true;
}

inline unsigned char foldASCII(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// Compares the key (which may hold NUL bytes) with an entry's name.
int compareColorEntries(const Foundation::String& key, const ColorEntry& entry)
{
	const unsigned char* name = reinterpret_cast<const unsigned char*>(colorNames + entry.nameOffset);
	std::size_t i = 0;
	for (; i < key.size(); ++i)
	{
		unsigned char a = foldASCII(static_cast<unsigned char>(key[i]));
		unsigned char b = foldASCII(name[i]);
		// The name ended before the key, so the key sorts after it, even when the key's next byte
		// is NUL.
		if (b == 0)
			return 1;
		if (a != b)
			return a < b ? -1 : 1;
	}
	return name[i] == 0 ? 0 : -1;
}

// Widens a group of digits to 16 bits by repeating its bits; the channel
// is the upper byte.
std::uint8_t widen(std::uint32_t value, unsigned digits)
{
	// One digit A: 0xA000 grows to 0xAA00, then 0xAAAA, giving 0xAA. Four digits 1234 need no
	// repeating and give 0x12.
	unsigned bits = 4 * digits;
	value <<= 16 - bits;
	for (unsigned b = bits; b < 16; b *= 2)
		value |= value >> b;
	return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

} // namespace


bool Color::parse(const Foundation::String& text)
{
	if (text.empty())
		return false;

	if (text[0] == '#')
	{
		std::size_t count = text.size() - 1;
		// Leaves 3, 6, 9 or 12 digits, that is one to four per channel.
		if (count % 3 != 0 || count < 3 || count > 12)
			return false;
		unsigned digits = static_cast<unsigned>(count / 3);
		const char* p = text.data() + 1;
		std::uint32_t red, green, blue;
		// All groups are decoded before a channel is assigned, so a bad digit in blue cannot leave
		// a new red behind.
		if (!hex(p, digits, &red) || !hex(p + digits, digits, &green) || !hex(p + 2 * digits, digits, &blue))
			return false;
		r = widen(red, digits);
		g = widen(green, digits);
		b = widen(blue, digits);
		return true;
	}

	unsigned low = 0;
	unsigned high = colorEntryCount;
	// The candidates are the entries from low up to but excluding high; the search relies on the
	// table being sorted in compareColorEntries' order.
	while (low < high)
	{
		unsigned middle = low + (high - low) / 2;
		int order = compareColorEntries(text, colorEntries[middle]);
		if (order == 0)
		{
			r = colorEntries[middle].r;
			g = colorEntries[middle].g;
			b = colorEntries[middle].b;
			return true;
		}
		if (order < 0)
			high = middle;
		else
			low = middle + 1;
	}
	return false;
}


Foundation::String Color::toString() const
{
	static const char digits[] = "0123456789ABCDEF";
	char text[8] = {'#',
		digits[r >> 4], digits[r & 15],
		digits[g >> 4], digits[g & 15],
		digits[b >> 4], digits[b & 15], 0};
	return Foundation::String(text);
}

} } } // namespace Vornex::Tindral::Subtitles
