#ifndef QuillonTest_MlpUnitMaker_INCLUDED
#define QuillonTest_MlpUnitMaker_INCLUDED

// Hand-built TrueHD/MLP access units (with or without a major sync, a
// valid or broken parity nibble) and AC-3 / E-AC-3 frames of a given size,
// for the MLP parser's tests.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace QuillonTest {

struct MlpUnitSpec
{
	bool majorSync = true;
	std::uint8_t type = 0xBA; /// 0xBA TrueHD, 0xBB MLP
	unsigned rateCode = 0;
	unsigned arrangement1 = 1;  /// TrueHD first (5 bits) or the MLP arrangement
	unsigned arrangement2 = 0;  /// TrueHD second (13 bits)
	unsigned substreams = 1;
	std::size_t length = 64;    /// even
	std::uint8_t fill = 0x11;
	bool breakParity = false;
};

inline void putMlpBits(std::vector<std::uint8_t>& bytes, std::size_t& bit, unsigned value, int count)
{
	for (int i = count - 1; i >= 0; --i, ++bit)
		if ((value >> i) & 1)
			bytes[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
}

inline std::vector<std::uint8_t> mlpUnit(const MlpUnitSpec& spec)
{
	std::vector<std::uint8_t> unit(spec.length, spec.fill);
	const std::size_t header = spec.majorSync ? 32 : 4;
	std::fill(unit.begin(), unit.begin() + static_cast<long>(header + 2 * spec.substreams), 0);
	const unsigned words = static_cast<unsigned>(spec.length / 2);
	unit[0] = static_cast<std::uint8_t>((words >> 8) & 0x0F);
	unit[1] = static_cast<std::uint8_t>(words & 0xFF);
	unit[2] = 0x12;
	unit[3] = 0x34;
	if (spec.majorSync)
	{
		std::size_t bit = 32;
		putMlpBits(unit, bit, 0xF8726F, 24);
		putMlpBits(unit, bit, spec.type, 8);
		if (spec.type == 0xBA)
		{
			putMlpBits(unit, bit, spec.rateCode, 4);
			bit += 8;
			putMlpBits(unit, bit, spec.arrangement1, 5);
			bit += 2;
			putMlpBits(unit, bit, spec.arrangement2, 13);
		}
		else
		{
			bit += 8;
			putMlpBits(unit, bit, spec.rateCode, 4);
			bit += 15;
			putMlpBits(unit, bit, spec.arrangement1, 5);
		}
		bit += 48;
		putMlpBits(unit, bit, 1, 1);
		putMlpBits(unit, bit, 0x1234, 15);
		putMlpBits(unit, bit, spec.substreams, 4);
	}
	for (unsigned i = 0; i < spec.substreams; ++i)
		unit[header + 2 * i] = static_cast<std::uint8_t>(0x10 + i), unit[header + 2 * i + 1] = 0x20;
	// The check nibble makes ((x >> 4) ^ x) & 0x0F equal 0x0F.
	std::uint8_t x = unit[0] ^ unit[1] ^ unit[2] ^ unit[3];
	for (unsigned i = 0; i < spec.substreams; ++i)
		x ^= unit[header + 2 * i] ^ unit[header + 2 * i + 1];
	std::uint8_t nibble = ((x >> 4) ^ x ^ 0x0F) & 0x0F;
	if (spec.breakParity)
		nibble ^= 0x01;
	unit[0] |= static_cast<std::uint8_t>(nibble << 4);
	return unit;
}

// An AC-3 (byte 5 below 0x58) or E-AC-3 frame of the given size.
inline std::vector<std::uint8_t> ac3Frame(std::uint8_t byte4, std::size_t size)
{
	std::vector<std::uint8_t> frame(size, 0x42);
	frame[0] = 0x0B;
	frame[1] = 0x77;
	frame[4] = byte4;
	frame[5] = 0x40;
	return frame;
}

inline std::vector<std::uint8_t> eac3Frame(unsigned words)
{
	std::vector<std::uint8_t> frame((words + 1) * 2, 0x43);
	frame[0] = 0x0B;
	frame[1] = 0x77;
	frame[2] = static_cast<std::uint8_t>((words >> 8) & 7);
	frame[3] = static_cast<std::uint8_t>(words & 0xFF);
	frame[5] = 0x80;
	return frame;
}

} // namespace QuillonTest

#endif
