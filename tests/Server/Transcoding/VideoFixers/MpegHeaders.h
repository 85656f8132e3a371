#ifndef QuillonTest_VideoFixers_MpegHeaders_INCLUDED
#define QuillonTest_VideoFixers_MpegHeaders_INCLUDED

// Crafted MPEG-4 Part 2 VOPs and MPEG-2 pictures (sequence header and
// extensions, picture header and coding extension, a slice stub).

#include "H264/quillonbitwriter.h"

#include <cstdint>
#include <vector>

namespace QuillonTest {
namespace MpegHeaders {

class BitBytes
	/// Bytes written bit by bit with our own bit writer.
{
public:
	BitBytes() { quillon_bit_writer_init(&_w, 0); }
	~BitBytes() { quillon_bit_writer_clear(&_w, TRUE); }
	BitBytes& bits(guint32 value, guint n)
	{
		quillon_bit_writer_write_uint_value(&_w, value, n);
		return *this;
	}
	BitBytes& startCode(guint8 code)
	{
		quillon_bit_writer_align_byte(&_w, FALSE);
		return bits(0x000001, 24).bits(code, 8);
	}
	std::vector<std::uint8_t> bytes()
	{
		quillon_bit_writer_align_byte(&_w, FALSE);
		return std::vector<std::uint8_t>(_w.buffer, _w.buffer + QUILLON_BIT_WRITER_BYTE_SIZE(&_w));
	}

private:
	QuillonBitWriter _w;
};

inline std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

// A coded VOP of the given type (0 I, 1 P, 2 B) with some payload.
inline std::vector<std::uint8_t> vop(int type)
{
	BitBytes b;
	b.startCode(0xB6).bits(type, 2);
	for (int i = 0; i < 12; ++i)
		b.bits(0x5A, 8);
	return b.bytes();
}

// A 7-byte VOP whose vop_coded bit is 0.
inline std::vector<std::uint8_t> notCodedVop(guint timeIncrementBits)
{
	BitBytes b;
	b.startCode(0xB6).bits(1, 2).bits(0, 1).bits(1, 1).bits(0, timeIncrementBits).bits(1, 1).bits(0, 1);
	return b.bytes();
}

struct Picture
{
	int type;                   // 1 I, 2 P, 3 B
	bool progressiveSequence = true;
	bool repeatFirstField = false;
	bool topFieldFirst = false;
	bool progressiveFrame = true;
	bool sequenceHeader = false;
};

inline std::vector<std::uint8_t> mpeg2Picture(const Picture& p)
{
	BitBytes b;
	if (p.sequenceHeader)
	{
		b.startCode(0xB3).bits(320, 12).bits(240, 12).bits(1, 4).bits(3, 4); // 25 fps
		b.bits(5000, 18).bits(1, 1).bits(112, 10).bits(0, 1).bits(0, 1).bits(0, 1);
		b.startCode(0xB5).bits(1, 4).bits(0x48, 8).bits(p.progressiveSequence, 1).bits(1, 2).bits(0, 2).bits(0, 2);
		b.bits(0, 12).bits(1, 1).bits(0, 8).bits(0, 1).bits(0, 2).bits(0, 5);
	}
	b.startCode(0x00).bits(0, 10).bits(p.type, 3).bits(0xFFFF, 16);
	if (p.type >= 2)
		b.bits(0, 1).bits(7, 3);
	if (p.type == 3)
		b.bits(0, 1).bits(7, 3);
	b.bits(0, 1);
	b.startCode(0xB5).bits(8, 4).bits(0xFFFF, 16).bits(0, 2).bits(3, 2).bits(p.topFieldFirst, 1).bits(1, 1);
	b.bits(0, 4).bits(p.repeatFirstField, 1).bits(1, 1).bits(p.progressiveFrame, 1).bits(0, 1);
	b.startCode(0x01);
	for (int i = 0; i < 8; ++i)
		b.bits(0x55, 8);
	return b.bytes();
}

} // namespace MpegHeaders
} // namespace QuillonTest

#endif
