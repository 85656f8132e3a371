/*
 * Exercises a byte buffer whose copies share storage until one of them asks for mutable access.
 * Further tests cover comparison by content, the SHA-1 digest, and the hex and Base64 text forms
 * in both directions. The two decoders treat bad input differently: fromHex returns an empty
 * buffer, while fromBase64 throws.
 */
#include "Vornex/Foundation/Buffer.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vornex::Foundation;

namespace {

// Copies by iterator range, so NUL bytes inside the string are kept. A plain literal would already
// end at its first NUL when converted, which is why a case with a zero byte gives its length.
Buffer bufferOf(const std::string& bytes)
{
	return Buffer(bytes.begin(), bytes.end());
}

// The bytes step by 7 and wrap at 256, so index 37 holds 259 - 256 = 3. Neighbouring bytes differ,
// which makes lost or shifted bytes visible after a round trip.
Buffer bufferOfSize(std::size_t size)
{
	Buffer buffer;
	for (std::size_t i = 0; i < size; ++i)
		buffer.mutableData().push_back(static_cast<unsigned char>(i * 7));
	return buffer;
}

}

TEST(BufferTest, Construction)
{
	Buffer zeros(3);
	ASSERT_EQ(3u, zeros.size());
	EXPECT_EQ(0, zeros.data()[0]);
	EXPECT_EQ(0, zeros.bytes()[2]);
	EXPECT_TRUE(Buffer().empty());
	// A negative size gives an empty buffer instead of being turned into a huge unsigned one.
	EXPECT_TRUE(Buffer(-1).empty());

	std::vector<unsigned char> raw{1, 2, 3};
	Buffer fromVector(raw.begin(), raw.end());
	EXPECT_EQ(3u, fromVector.size());
	EXPECT_EQ(3, fromVector.data()[2]);

	Vector<unsigned char> wrapped{9, 8};
	Buffer fromWrapped(wrapped.begin(), wrapped.end());
	EXPECT_EQ(2u, fromWrapped.size());

	String text = "abc";
	EXPECT_EQ("616263", Buffer(text.begin(), text.end()).hex());
	EXPECT_EQ("616263", Buffer(text.cbegin(), text.cend()).hex());
}

TEST(BufferTest, CopiesShareUntilChanged)
{
	Buffer original = bufferOf("abc");
	Buffer copy(original);
	const unsigned char* shared = original.bytes();
	// Equal addresses prove that the copy shares storage; comparing contents could not show it.
	EXPECT_EQ(shared, copy.bytes());

	// Asking for mutable access separates the copy before the write. Only the copy changes, 61
	// becoming 58, and the original keeps its old address.
	copy.mutableData()[0] = 'X';
	EXPECT_EQ("616263", original.hex());
	EXPECT_EQ("586263", copy.hex());
	EXPECT_EQ(shared, original.bytes());

	// A buffer that is not shared is changed in place.
	const unsigned char* own = copy.bytes();
	copy.mutableData()[1] = 'Y';
	EXPECT_EQ(own, copy.bytes());

	Buffer assigned;
	assigned = original;
	EXPECT_EQ(original.bytes(), assigned.bytes());
	assigned.mutableData().push_back('!');
	EXPECT_EQ(3u, original.size());
	EXPECT_EQ(4u, assigned.size());

	// A buffer moved from still has its bytes.
	Buffer source = bufferOf("xy");
	// The move behaves like a copy that shares the bytes, so code may go on reading the source
	// afterwards.
	Buffer target(std::move(source));
	EXPECT_EQ("7879", target.hex());
	EXPECT_EQ("7879", source.hex());
}

TEST(BufferTest, Equality)
{
	EXPECT_EQ(bufferOf("abc"), bufferOf("abc"));
	EXPECT_EQ(Buffer(), Buffer(0));
	EXPECT_NE(bufferOf("abc"), bufferOf("abd"));
	EXPECT_NE(bufferOf("abc"), bufferOf("ab"));
	// Both hold only zero bytes, so the length alone has to make them differ.
	EXPECT_NE(Buffer(2), Buffer(3));
}

TEST(BufferTest, SHA1)
{
	// The digest text is in lower case, unlike hex(), which writes upper case.
	EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", Buffer().SHA1());
	EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", bufferOf("abc").SHA1());
}

TEST(BufferTest, Hex)
{
	EXPECT_EQ("0AFF", bufferOf("\x0A\xFF").hex());
	EXPECT_EQ("", Buffer().hex());

	struct Case
	{
		const char* text;
		std::string bytes;
	};
	// Both letter cases are accepted. An odd length or a bad digit rejects the whole text: "00zz"
	// gives nothing, although its first pair is valid.
	const Case cases[] =
	{
		{"0aff", "\x0A\xFF"},
		{"0AFF", "\x0A\xFF"},
		{"0aFf00", std::string("\x0A\xFF\x00", 3)},
		{"abc", ""},
		{"0g", ""},
		{"00zz", ""},
		{"", ""},
	};
	for (const Case& c: cases)
		EXPECT_EQ(bufferOf(c.bytes), Buffer::fromHex(c.text)) << c.text;

	// Decoding stops at a NUL character.
	EXPECT_EQ(bufferOf("\xAB"), Buffer::fromHex(String("ab\0\0cd", 6)));
	// The literal is split because "\01" would be read as one octal escape. The six characters are
	// a, b, NUL, 1, c, d, and only the pair before the NUL is decoded.
	EXPECT_EQ(bufferOf("\xAB"), Buffer::fromHex(String("ab\0" "1cd", 6)));
}

TEST(BufferTest, Base64LineBreaks)
{
	struct Case
	{
		std::size_t size;
		std::size_t length;
		bool endsWithBreak;
	};
	// A line break follows each full 54 bytes, which encode to 72 characters, even when no data
	// comes after. So 54 bytes give 72 + 2 = 74 characters and 55 give 72 + 2 + 4 = 78. With 53
	// bytes the padded text is also 72 long but gets no break.
	const Case cases[] =
	{
		{0, 0, false},
		{1, 4, false},
		{53, 72, false},
		{54, 74, true},
		{55, 78, false},
		{108, 148, true},
	};
	for (const Case& c: cases)
	{
		Buffer buffer = bufferOfSize(c.size);
		String text = buffer.base64();
		EXPECT_EQ(c.length, text.size()) << c.size;
		EXPECT_EQ(c.endsWithBreak, text.endsWith("\r\n")) << c.size;
		// Shorter texts may end at position 72 or hold only the break there; these cases check a
		// break with data after it.
		if (c.size > 54)
		{
			EXPECT_EQ("\r\n", text.substr(72, 2));
		}
		EXPECT_EQ(buffer, Buffer::fromBase64(text)) << c.size;
	}
	EXPECT_EQ("YWJj", bufferOf("abc").base64());
	EXPECT_EQ("YQ==", bufferOf("a").base64());
}

TEST(BufferTest, FromBase64)
{
	EXPECT_EQ(bufferOf("abc"), Buffer::fromBase64("YWJj"));
	// Spaces, tabs and line breaks are skipped even inside a group of four, which leaves YWJj and
	// ZA==, that is abc and d.
	EXPECT_EQ(bufferOf("abcd"), Buffer::fromBase64(" YW\tJj\r\nZA== "));
	EXPECT_TRUE(Buffer::fromBase64("").empty());
	EXPECT_THROW(Buffer::fromBase64("YW*j"), Poco::DataFormatException);
	// A group cut short after two or three characters.
	EXPECT_THROW(Buffer::fromBase64("YWJjZA"), Poco::DataFormatException);
	// The second group has only three characters; padding must fill it to four.
	EXPECT_THROW(Buffer::fromBase64("YWJjZA="), Poco::DataFormatException);
}
