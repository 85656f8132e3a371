#ifndef Vornex_Foundation_UTF8_INCLUDED
#define Vornex_Foundation_UTF8_INCLUDED

#include <cstdint>

namespace Vornex {
namespace Foundation {
namespace UTF8 {

// Small helpers on UTF-8 byte texts. Texts are NUL-terminated unless a
// length is given; code points are 32-bit unsigned values. None of them
// reads behind the terminating NUL or the given length.

int u8_seqlen(const char* s);
	/// The byte length of the sequence that starts at s, as its first
	/// byte announces it (1 to 6).

int toucs(std::uint32_t* dest, int sz, const char* src, int srcsz);
	/// Decodes UTF-8 into at most sz - 1 code points followed by a 0. A
	/// srcsz of -1 means up to the NUL. Stops before a sequence that would
	/// run past the end. Returns the number of code points written.

int toutf8(char* dest, int sz, const std::uint32_t* src, int srcsz);
	/// Encodes code points into at most sz bytes; a negative srcsz means up
	/// to a 0 code point. Stops before a character that does not fit, skips
	/// code points above U+10FFFF and writes a NUL when room is left.
	/// Returns the number of code points consumed.

int wc_toutf8(char* dest, std::uint32_t ch);
	/// Encodes one code point (1 to 4 bytes written); 0 above U+10FFFF.

int u8_offset(const char* s, int charnum);
	/// The byte offset of character number charnum, stopping at the NUL.

int u8_charnum(const char* s, int offset);
	/// The number of characters that start before byte offset, stopping at
	/// the NUL.

std::uint32_t u8_nextchar(const char* s, int* i);
	/// The code point at byte index *i; advances *i behind it.

int u8_strlen(const char* s);
	/// The number of characters of a NUL-terminated text.

void u8_inc(const char* s, int* i);
	/// Moves *i to the start of the next character (at most 4 bytes); does
	/// not move past the terminating NUL.

void u8_dec(const char* s, int* i);
	/// Moves *i to the start of the previous character (at most 4 bytes);
	/// does not move before 0.

bool octal_digit(char c);
bool hex_digit(char c);

int u8_read_escape_sequence(const char* s, std::uint32_t* dest);
	/// Reads one escape that follows a backslash: n t r b f v a, up to 3
	/// octal digits, x with up to 2, u with up to 4, U with up to 8
	/// hexadecimal digits; any other character stands for itself. Returns
	/// the bytes consumed (0 at the terminating NUL).

int unescape(char* buf, int sz, const char* src);
	/// Decodes a text with backslash escapes into UTF-8, writing at most sz
	/// bytes and stopping before a character that does not fit. Bytes that
	/// are not part of an escape are copied unchanged. NUL-terminates when
	/// room is left. Returns the bytes written.

int escape_wchar(char* buf, int sz, std::uint32_t ch);
	/// Writes one code point in escaped form ("\n", "\x1F", "\u00E9",
	/// "\U0001F600", printable ASCII as itself); returns what snprintf
	/// returns.

int escape(char* buf, int sz, const char* src, bool escapeQuotes);
	/// Escapes a whole UTF-8 text character by character; with escapeQuotes
	/// a double quote becomes \". Stops before a character whose escape
	/// does not fit into sz bytes; NUL-terminates when room is left.
	/// Returns the bytes written.

} } } // namespace Vornex::Foundation::UTF8

#endif // Vornex_Foundation_UTF8_INCLUDED
