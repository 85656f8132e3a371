/*
 * Assembles transport stream packets in memory so that a test can control each table, timestamp
 * and clock value. The section functions return finished bytes with their CRC, which a test hands
 * to the builder to be cut into 188-byte packets. Tables and PES data share one packet writer,
 * which tells them apart by the PES start code and pads them differently. The order of calls is
 * the order of packets in the stream, and the counters carry over from call to call.
 */
#ifndef QuillonTest_TsBuilder_INCLUDED
#define QuillonTest_TsBuilder_INCLUDED

// Builds small transport streams byte by byte for the demuxer's tests:
// PSI sections with their CRC, section and PES packets, PCRs.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QuillonTest {

using Bytes = std::vector<std::uint8_t>;

// Works from the top bit down, starting from all ones and with no final inversion. Run over a
// section with its CRC appended, it gives 0, which is how a reader can check it.
inline std::uint32_t mpegCrc32(const std::uint8_t* data, std::size_t size)
{
	std::uint32_t crc = 0xffffffff;
	for (std::size_t i = 0; i < size; ++i)
	{
		crc ^= static_cast<std::uint32_t>(data[i]) << 24;
		for (int bit = 0; bit < 8; ++bit)
			crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04c11db7 : crc << 1;
	}
	return crc;
}

// A long-form section: header, body and CRC.
inline Bytes section(std::uint8_t tableId, std::uint16_t extension, std::uint8_t version, const Bytes& body,
	std::uint8_t number = 0, std::uint8_t last = 0)
{
	// Counts what follows the length field: 5 more header bytes, the body and 4 CRC bytes. A PAT
	// with one program has a 4-byte body, so the length is 13 and the whole section 16 bytes.
	const std::size_t length = 5 + body.size() + 4;
	Bytes s;
	s.reserve(3 + length);
	s.insert(s.end(), {tableId, static_cast<std::uint8_t>(0xb0 | ((length >> 8) & 0x0f)), static_cast<std::uint8_t>(length),
		static_cast<std::uint8_t>(extension >> 8), static_cast<std::uint8_t>(extension),
		static_cast<std::uint8_t>(0xc1 | ((version & 0x1f) << 1)), number, last});
	s.insert(s.end(), body.begin(), body.end());
	// The CRC covers the header and body, so it is taken before its own bytes are appended,
	// highest byte first.
	const std::uint32_t crc = mpegCrc32(s.data(), s.size());
	for (int shift = 24; shift >= 0; shift -= 8)
		s.push_back(static_cast<std::uint8_t>(crc >> shift));
	return s;
}

// Each pair is a program number and the PID of its PMT. The PID must fit in 13 bits, since the top
// three bits are set as reserved: 0x100 is written as e1 00.
inline Bytes patSection(std::uint8_t version, const std::vector<std::pair<std::uint16_t, std::uint16_t>>& programs)
{
	Bytes body;
	for (const auto& p : programs)
		body.insert(body.end(), {static_cast<std::uint8_t>(p.first >> 8), static_cast<std::uint8_t>(p.first),
			static_cast<std::uint8_t>(0xe0 | (p.second >> 8)), static_cast<std::uint8_t>(p.second)});
	return section(0x00, 1, version, body);
}

inline Bytes pmtSection(std::uint16_t program, std::uint8_t version, std::uint16_t pcrPid,
	const std::vector<std::pair<std::uint8_t, std::uint16_t>>& streams)
{
	// The closing f0 00 is a program descriptor length of 0; each stream below, a type and a PID,
	// ends in the same empty length.
	Bytes body = {static_cast<std::uint8_t>(0xe0 | (pcrPid >> 8)), static_cast<std::uint8_t>(pcrPid), 0xf0, 0x00};
	for (const auto& s : streams)
		body.insert(body.end(), {s.first, static_cast<std::uint8_t>(0xe0 | (s.second >> 8)),
			static_cast<std::uint8_t>(s.second), 0xf0, 0x00});
	return section(0x02, program, version, body);
}

class TsBuilder
	/// Appends 188-byte packets; keeps a continuity counter per PID.
{
public:
	Bytes data;

	// Sections from a unit start, over as many packets as they need.
	void psi(std::uint16_t pid, const Bytes& sections)
	{
		// The pointer field: 0 means the first section starts right behind it.
		Bytes payload = {0x00};
		payload.insert(payload.end(), sections.begin(), sections.end());
		packets(pid, payload, true, -1);
	}

	// A PES with a PTS (90 kHz) and payload bytes, the first packet with a PCR when pcr >= 0.
	void pes(std::uint16_t pid, std::uint64_t pts, const Bytes& es, long long pcr = -1, bool bounded = true)
	{
		// Counts the 3 bytes after the length field, the 5 PTS bytes and the data, so 10 data
		// bytes give 18. An unbounded PES writes 0.
		const std::size_t length = bounded ? 3 + 5 + es.size() : 0;
		// The 33 PTS bits are spread over 5 bytes with marker bits between them: 90000, one
		// second, becomes 21 00 05 bf 21.
		Bytes payload = {0x00, 0x00, 0x01, 0xe0, static_cast<std::uint8_t>(length >> 8),
			static_cast<std::uint8_t>(length), 0x80, 0x80, 0x05,
			static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0e)), static_cast<std::uint8_t>(pts >> 22),
			static_cast<std::uint8_t>(0x01 | ((pts >> 14) & 0xfe)), static_cast<std::uint8_t>(pts >> 7),
			static_cast<std::uint8_t>(0x01 | ((pts << 1) & 0xfe))};
		payload.insert(payload.end(), es.begin(), es.end());
		packets(pid, payload, true, pcr);
	}

	// An adaptation-field-only packet carrying a PCR (27 MHz).
	void pcr(std::uint16_t pid, std::uint64_t value)
	{
		Bytes p(188, 0xff);
		header(p, pid, false, 0x20, false);
		// The length byte and 183 bytes of adaptation field fill the 184 bytes after the header.
		// With no payload, the counter does not advance.
		p[4] = 183;
		writePcr(p, value);
		data.insert(data.end(), p.begin(), p.end());
	}

	// Null packets (PID 0x1fff): the packet size is found on 4 packets.
	void nulls(int count)
	{
		for (int i = 0; i < count; ++i)
		{
			Bytes p(188, 0xff);
			header(p, 0x1fff, false, 0x10, false);
			data.insert(data.end(), p.begin(), p.end());
		}
	}

	std::string str() const { return std::string(data.begin(), data.end()); }

private:
	// One counter for each 13-bit PID. Only the low 4 bits are written, so the byte's wrap at 256
	// leaves no jump.
	std::uint8_t _cc[0x2000] = {};

	void header(Bytes& p, std::uint16_t pid, bool start, std::uint8_t afc, bool countsUp)
	{
		p[0] = 0x47;
		p[1] = static_cast<std::uint8_t>((start ? 0x40 : 0) | (pid >> 8));
		p[2] = static_cast<std::uint8_t>(pid);
		p[3] = static_cast<std::uint8_t>(afc | (_cc[pid] & 0x0f));
		if (countsUp)
			_cc[pid]++;
	}

	static void writePcr(Bytes& p, std::uint64_t value)
	{
		// The clock splits into a 90 kHz base and a remainder of 0 to 299: 27000000 gives base
		// 90000 and remainder 0, written as 00 00 af c8 7e 00.
		const std::uint64_t base = value / 300, ext = value % 300;
		p[5] = 0x10;
		p[6] = static_cast<std::uint8_t>(base >> 25);
		p[7] = static_cast<std::uint8_t>(base >> 17);
		p[8] = static_cast<std::uint8_t>(base >> 9);
		p[9] = static_cast<std::uint8_t>(base >> 1);
		p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7e | (ext >> 8));
		p[11] = static_cast<std::uint8_t>(ext);
	}

	void packets(std::uint16_t pid, const Bytes& payload, bool start, long long pcr)
	{
		std::size_t at = 0;
		bool first = true;
		while (at < payload.size())
		{
			Bytes p(188, 0xff);
			std::size_t room = 184;
			std::size_t offset = 4;
			const bool withPcr = first && pcr >= 0;
			const std::size_t left = payload.size() - at;
			// a PES ends exactly: its last packet is padded by the adaptation field
			const bool isPes = payload.size() >= 3 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1;
			const bool stuff = isPes && left < 184;
			if (withPcr || stuff)
			{
				// The flags byte and the PCR take 7 bytes. A short PES end grows the field until
				// the data ends the packet: with 100 bytes left the field is 83 long and data
				// starts at 88. With 183 left and no PCR it is 0 long, just the length byte, so no
				// flags are written.
				std::size_t afLength = withPcr ? 7 : 0;
				if (isPes && 183 - afLength > left)
					afLength = 183 - left;
				header(p, pid, start && first, 0x30, true);
				p[4] = static_cast<std::uint8_t>(afLength);
				if (withPcr)
					writePcr(p, static_cast<std::uint64_t>(pcr));
				else if (afLength > 0)
					p[5] = 0x00;
				offset = 5 + afLength;
				room = 188 - offset;
			}
			else
			{
				header(p, pid, start && first, 0x10, true);
			}
			// A PSI payload that ends early leaves the 0xff fill behind it, which serves as
			// stuffing after the last section.
			const std::size_t n = left < room ? left : room;
			std::copy(payload.begin() + at, payload.begin() + at + n, p.begin() + offset);
			at += n;
			first = false;
			data.insert(data.end(), p.begin(), p.end());
		}
	}
};

} // namespace QuillonTest

#endif
