/*
 * Finds and builds the nested MPEG-4 descriptors that carry an AAC configuration. The search walks
 * tag, length and body, descending through tags 3 and 4, and copies out the first tag 5 body it
 * meets. Wrapping writes the same nesting from the outside in, so each length is computed in
 * advance.
 */
#include "Vornex/Platform/EsdsReader.h"

namespace {

// A descriptor's length: up to four bytes of seven bits, most significant
// first, continued while the high bit is set.
bool readLength(const std::uint8_t* data, std::size_t size, std::size_t& pos, std::size_t& length)
{
	length = 0;
	for (int i = 0; i < 4; ++i)
	{
		if (pos >= size)
			return false;
		const std::uint8_t byte = data[pos++];
		// 0x81 0x00 gives 1 << 7 = 128; 0x80 0x80 0x80 0x22 gives 34.
		length = (length << 7) | (byte & 0x7F);
		if (!(byte & 0x80))
			return true;
	}
	return true;
}

bool findIn(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& config, int depth)
{
	std::size_t pos = 0;
	while (pos < size && depth < 4)
	{
		const std::uint8_t tag = data[pos++];
		std::size_t length;
		// The length is compared with what is left rather than added to pos, so a huge value can't
		// overflow.
		if (!readLength(data, size, pos, length) || length > size - pos)
			return false;
		const std::uint8_t* body = data + pos;
		switch (tag)
		{
		case 0x05:
			config.assign(body, body + length);
			return true;
		case 0x03:
		{
			// ES id, flags, then the optional fields the flags announce.
			if (length < 3)
				return false;
			std::size_t skip = 3;
			const std::uint8_t flags = body[2];
			if (flags & 0x80)
				skip += 2;
			if (flags & 0x40)
			{
				if (skip >= length)
					return false;
				// An optional string follows its own length byte: with length 5, skip goes from 3
				// to 9.
				skip += 1 + body[skip];
			}
			if (flags & 0x20)
				skip += 2;
			if (skip > length)
				return false;
			return findIn(body + skip, length - skip, config, depth + 1);
		}
		case 0x04:
			// Object type, stream type, buffer size, two bit rates.
			if (length < 13)
				return false;
			return findIn(body + 13, length - 13, config, depth + 1);
		default:
			pos += length;
			break;
		}
	}
	return false;
}

void putLength(std::vector<std::uint8_t>& out, std::size_t length)
{
	out.push_back(static_cast<std::uint8_t>(((length >> 21) & 0x7F) | 0x80));
	out.push_back(static_cast<std::uint8_t>(((length >> 14) & 0x7F) | 0x80));
	out.push_back(static_cast<std::uint8_t>(((length >> 7) & 0x7F) | 0x80));
	out.push_back(static_cast<std::uint8_t>(length & 0x7F));
}

} // namespace

bool vx_esds_find_decoder_config(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& config)
{
	if (!data || size == 0)
		return false;
	if (data[0] == 0x03 || data[0] == 0x04 || data[0] == 0x05)
		return findIn(data, size, config, 0);
	// An atom body: version and flags first.
	return size > 4 && findIn(data + 4, size - 4, config, 0);
}

std::vector<std::uint8_t> vx_esds_wrap_decoder_config(const std::uint8_t* config, std::size_t size)
{
	std::vector<std::uint8_t> out;
	out.push_back(0x03);
	// 32 is 3 bytes of ES fields, 5 + 13 for the tag 4 header and fields, 5 for the tag 5 header
	// and 6 for the closing descriptor. A 2-byte configuration gives lengths 34, 20 and 2.
	putLength(out, size + 32);
	out.insert(out.end(), {0x00, 0x00, 0x00});
	out.push_back(0x04);
	putLength(out, size + 18);
	out.insert(out.end(), {0x40, 0x15, 0x00, 0x18, 0x00, 0x00, 0x01, 0xF4, 0x00, 0x00, 0x01, 0xF4, 0x00});
	out.push_back(0x05);
	putLength(out, size);
	out.insert(out.end(), config, config + size);
	out.insert(out.end(), {0x06, 0x80, 0x80, 0x80, 0x01, 0x02});
	return out;
}
