#include "Vornex/Foundation/UTF8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vornex {
namespace Foundation {
namespace UTF8 {

namespace {

const std::uint32_t offsetsFromUTF8[6] =
{
	0x00000000UL, 0x00003080UL, 0x000E2080UL,
	0x03C82080UL, 0xFA082080UL, 0x82082080UL
};

int trailingBytes(unsigned char c)
{
	if (c < 0xC0) return 0;
	if (c < 0xE0) return 1;
	if (c < 0xF0) return 2;
	if (c < 0xF8) return 3;
	if (c < 0xFC) return 4;
	return 5;
}

inline bool isStart(char c)
	/// True for every byte that is not a continuation byte (10xxxxxx).
{
	return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

int rawSequenceLength(const char* s)
	/// Bytes of the sequence at s that are really there: the lead byte and
	/// the continuation bytes it announces, stopping at anything else.
{
	int nb = trailingBytes(static_cast<unsigned char>(s[0]));
	int len = 1;
	while (len <= nb && s[len] && !isStart(s[len]))
		++len;
	return len;
}

}

int u8_seqlen(const char* s)
{
	return trailingBytes(static_cast<unsigned char>(*s)) + 1;
}

int toucs(std::uint32_t* dest, int sz, const char* src, int srcsz)
{
	if (sz <= 0)
		return 0;
	const char* end = srcsz >= 0 ? src + srcsz : nullptr;
	int i = 0;
	while (i < sz - 1)
	{
		int nb;
		if (end)
		{
			if (src >= end)
				break;
			nb = trailingBytes(static_cast<unsigned char>(*src));
			if (nb >= end - src)
				break;
		}
		else
		{
			if (*src == 0)
				break;
			nb = trailingBytes(static_cast<unsigned char>(*src));
			bool complete = true;
			for (int k = 1; k <= nb && complete; ++k)
				complete = src[k] != 0;
			if (!complete)
				break;
		}
		std::uint32_t ch = 0;
		for (int k = 0; k <= nb; ++k)
		{
			if (k > 0)
				ch <<= 6;
			ch += static_cast<unsigned char>(*src++);
		}
		dest[i++] = ch - offsetsFromUTF8[nb];
	}
	dest[i] = 0;
	return i;
}

int toutf8(char* dest, int sz, const std::uint32_t* src, int srcsz)
{
	int i = 0;
	int used = 0;
	while (srcsz < 0 ? src[i] != 0 : i < srcsz)
	{
		std::uint32_t ch = src[i];
		if (ch < 0x110000)
		{
			char temp[4];
			int amt = wc_toutf8(temp, ch);
			if (amt > sz - used)
				break;
			std::memcpy(dest + used, temp, amt);
			used += amt;
		}
		i++;
	}
	if (used < sz)
		dest[used] = '\0';
	return i;
}

int wc_toutf8(char* dest, std::uint32_t ch)
{
	if (ch < 0x80)
	{
		dest[0] = static_cast<char>(ch);
		return 1;
	}
	if (ch < 0x800)
	{
		dest[0] = static_cast<char>((ch >> 6) | 0xC0);
		dest[1] = static_cast<char>((ch & 0x3F) | 0x80);
		return 2;
	}
	if (ch < 0x10000)
	{
		dest[0] = static_cast<char>((ch >> 12) | 0xE0);
		dest[1] = static_cast<char>(((ch >> 6) & 0x3F) | 0x80);
		dest[2] = static_cast<char>((ch & 0x3F) | 0x80);
		return 3;
	}
	if (ch < 0x110000)
	{
		dest[0] = static_cast<char>((ch >> 18) | 0xF0);
		dest[1] = static_cast<char>(((ch >> 12) & 0x3F) | 0x80);
		dest[2] = static_cast<char>(((ch >> 6) & 0x3F) | 0x80);
		dest[3] = static_cast<char>((ch & 0x3F) | 0x80);
		return 4;
	}
	return 0;
}

int u8_offset(const char* s, int charnum)
{
	int offs = 0;
	while (charnum > 0 && s[offs])
	{
		u8_inc(s, &offs);
		charnum--;
	}
	return offs;
}

int u8_charnum(const char* s, int offset)
{
	int charnum = 0;
	int offs = 0;
	while (offs < offset && s[offs])
	{
		u8_inc(s, &offs);
		charnum++;
	}
	return charnum;
}

std::uint32_t u8_nextchar(const char* s, int* i)
{
	std::uint32_t ch = static_cast<unsigned char>(s[(*i)++]);
	int sz = 1;
	if (ch != 0)
	{
		while (sz < 6 && !isStart(s[*i]))
		{
			ch = (ch << 6) + static_cast<unsigned char>(s[(*i)++]);
			sz++;
		}
	}
	return ch - offsetsFromUTF8[sz - 1];
}

int u8_strlen(const char* s)
{
	int count = 0;
	int i = 0;
	while (u8_nextchar(s, &i) != 0)
		count++;
	return count;
}

void u8_inc(const char* s, int* i)
{
	if (s[*i] == 0)
		return;
	for (int k = 0; k < 4; ++k)
	{
		++(*i);
		if (isStart(s[*i]))
			return;
	}
}

void u8_dec(const char* s, int* i)
{
	for (int k = 0; k < 4 && *i > 0; ++k)
	{
		--(*i);
		if (isStart(s[*i]))
			return;
	}
}

bool octal_digit(char c)
{
	return c >= '0' && c <= '7';
}

bool hex_digit(char c)
{
	return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int u8_read_escape_sequence(const char* s, std::uint32_t* dest)
{
	if (s[0] == 0)
	{
		*dest = 0;
		return 0;
	}

	std::uint32_t ch = static_cast<unsigned char>(s[0]);
	char digits[9] = {0};
	int count = 0;
	int i = 1;

	int maxHex = 0;
	switch (s[0])
	{
	case 'n': ch = '\n'; break;
	case 't': ch = '\t'; break;
	case 'r': ch = '\r'; break;
	case 'b': ch = '\b'; break;
	case 'f': ch = '\f'; break;
	case 'v': ch = '\v'; break;
	case 'a': ch = '\a'; break;
	case 'x': maxHex = 2; break;
	case 'u': maxHex = 4; break;
	case 'U': maxHex = 8; break;
	default:
		if (octal_digit(s[0]))
		{
			i = 0;
			do
			{
				digits[count++] = s[i++];
			}
			while (octal_digit(s[i]) && count < 3);
			ch = static_cast<std::uint32_t>(std::strtoul(digits, nullptr, 8));
		}
		else if (static_cast<unsigned char>(s[0]) >= 0x80)
		{
			// A non-ASCII character after the backslash stands for itself,
			// whole.
			i = rawSequenceLength(s);
			ch = 0;
			for (int k = 0; k < i; ++k)
				ch = (ch << 6) + static_cast<unsigned char>(s[k]);
			ch -= offsetsFromUTF8[i - 1];
		}
		break;
	}

	if (maxHex > 0)
	{
		while (hex_digit(s[i]) && count < maxHex)
			digits[count++] = s[i++];
		if (count > 0)
			ch = static_cast<std::uint32_t>(std::strtoul(digits, nullptr, 16));
	}

	*dest = ch;
	return i;
}

int unescape(char* buf, int sz, const char* src)
{
	int c = 0;
	while (*src && c < sz)
	{
		if (*src == '\\' && src[1] != 0 && static_cast<unsigned char>(src[1]) < 0x80)
		{
			std::uint32_t ch;
			int consumed = u8_read_escape_sequence(src + 1, &ch);
			char temp[4];
			int amt = wc_toutf8(temp, ch);
			if (amt > sz - c)
				break;
			std::memcpy(buf + c, temp, amt);
			c += amt;
			src += 1 + consumed;
		}
		else
		{
			// Plain bytes are copied as they are, one whole sequence at a
			// time; a non-ASCII character after a backslash stands for
			// itself, and a backslash at the very end stays.
			if (*src == '\\' && src[1] != 0)
				++src;
			int amt = rawSequenceLength(src);
			if (amt > sz - c)
				break;
			std::memcpy(buf + c, src, amt);
			c += amt;
			src += amt;
		}
	}
	if (c < sz)
		buf[c] = '\0';
	return c;
}

int escape_wchar(char* buf, int sz, std::uint32_t ch)
{
	std::size_t size = sz < 0 ? 0 : static_cast<std::size_t>(sz);
	switch (ch)
	{
	case '\n': return std::snprintf(buf, size, "\\n");
	case '\t': return std::snprintf(buf, size, "\\t");
	case '\r': return std::snprintf(buf, size, "\\r");
	case '\b': return std::snprintf(buf, size, "\\b");
	case '\f': return std::snprintf(buf, size, "\\f");
	case '\v': return std::snprintf(buf, size, "\\v");
	case '\a': return std::snprintf(buf, size, "\\a");
	case '\\': return std::snprintf(buf, size, "\\\\");
	default: break;
	}
	if (ch < 32 || ch == 0x7F)
		return std::snprintf(buf, size, "\\x%hhX", static_cast<unsigned char>(ch));
	if (ch > 0xFFFF)
		return std::snprintf(buf, size, "\\U%.8X", static_cast<unsigned int>(ch));
	if (ch >= 0x80)
		return std::snprintf(buf, size, "\\u%.4hX", static_cast<unsigned short>(ch));
	return std::snprintf(buf, size, "%c", static_cast<char>(ch));
}

int escape(char* buf, int sz, const char* src, bool escapeQuotes)
{
	int c = 0;
	int i = 0;
	char temp[16];
	while (src[i] && c < sz)
	{
		int next = i;
		int amt;
		if (escapeQuotes && src[i] == '"')
		{
			amt = std::snprintf(temp, sizeof(temp), "\\\"");
			next = i + 1;
		}
		else
		{
			amt = escape_wchar(temp, sizeof(temp), u8_nextchar(src, &next));
		}
		if (amt < 0 || amt > sz - c)
			break;
		std::memcpy(buf + c, temp, amt);
		c += amt;
		i = next;
	}
	if (c < sz)
		buf[c] = '\0';
	return c;
}

} } } // namespace Vornex::Foundation::UTF8
