/*
 * Walks through an MPEG transport stream packet by packet, records what it finds and adds a line
 * of text to the faults for each broken rule. The PAT tells which PIDs carry a PMT, so a PMT is
 * recognised only after the PAT that names it; other PIDs with payload are read as PES. Each table
 * gets its time later, from the next PTS on the PCR's PID. Results are added to those already
 * there, so each stream needs a fresh checker.
 */
#include "QuillonTest/Gst/TsChecker.h"

namespace QuillonTest {

namespace {

const unsigned NULL_PID = 0x1FFF;
// PCR = PTS x 300 + 97196625000 while the PES times carry 3600 s more:
// the PCR runs 125 ms (3,375,000 ticks of 27 MHz) behind the PTS.
const long long PCR_BEHIND_PTS = 3375000;

// A time has 33 bits, spread as 3, 8, 7, 8 and 7 over five bytes; the masks and the last shift
// drop the prefix and marker bits. The bytes 21 00 05 BF 21 (hex) give 65536 + 24448 + 16 = 90000,
// one second at 90 kHz.
long long readTime(const unsigned char* p)
{
	return (static_cast<long long>(p[0] & 0x0E) << 29) | (p[1] << 22) | ((p[2] & 0xFE) << 14) | (p[3] << 7)
		| (p[4] >> 1);
}

} // namespace

bool TsChecker::isPmtPid(unsigned pid) const
{
	for (const auto& program: programs)
	{
		if (program.second == pid)
			return true;
	}
	return false;
}

// A declared length of 0 means that the length is left open, so it is not compared. The reset
// makes a second call harmless.
void TsChecker::closePes(unsigned pid, Pes& pes)
{
	if (pes.open && pes.declared != 0 && pes.declared != pes.received)
	{
		faults.push_back("PES on PID " + std::to_string(pid) + " declares " + std::to_string(pes.declared)
			+ " bytes and carries " + std::to_string(pes.received));
	}
	pes = Pes();
}

void TsChecker::readSection(unsigned pid, const unsigned char* payload, std::size_t size, std::size_t packet)
{
	// The first byte tells how many bytes to skip before the section, of which three must be there
	// to read its length. With 184 bytes of payload, a pointer of 180 just passes and 181 is a
	// fault.
	if (size < 1 || 1u + payload[0] + 3 > size)
	{
		faults.push_back("bad pointer field in packet " + std::to_string(packet));
		return;
	}
	const unsigned char* s = payload + 1 + payload[0];
	const std::size_t available = size - 1 - payload[0];
	const std::size_t length = ((s[1] & 0x0F) << 8) | s[2];
	// Sections are not joined across packets: one that goes on in the next packet is a fault. The
	// least length, 9, is five header bytes and the CRC.
	if (length + 3 > available || length < 9)
	{
		faults.push_back("table on PID " + std::to_string(pid) + " not whole in packet " + std::to_string(packet));
		return;
	}
	// A PAT with one program has length 13, so end is 12 and the loop below reads one entry, bytes
	// 8 to 11.
	const std::size_t end = 3 + length - 4; // before the CRC
	if (pid == 0)
	{
		if (s[0] != 0x00)
		{
			faults.push_back("PAT with table id " + std::to_string(s[0]));
			return;
		}
		programs.clear();
		for (std::size_t i = 8; i + 4 <= end; i += 4)
		{
			const unsigned program = (s[i] << 8) | s[i + 1];
			const unsigned pmt = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
			// Program 0 gives the network PID, not that of a PMT.
			if (program != 0)
				programs[program] = pmt;
		}
		// Remembers the index of the -1 added next, which readPesStart replaces with a PTS. A
		// table with no such PTS after it keeps -1.
		_pendingTables.emplace_back(0, patTimes.size());
		patTimes.push_back(-1);
		return;
	}
	if (s[0] != 0x02)
		return; // other sections (SI) are not judged
	pmtPcrPid = ((s[8] & 0x1F) << 8) | s[9];
	const std::size_t infoLength = ((s[10] & 0x0F) << 8) | s[11];
	streams.clear();
	for (std::size_t i = 12 + infoLength; i + 5 <= end;)
	{
		Stream stream;
		stream.type = s[i];
		stream.pid = ((s[i + 1] & 0x1F) << 8) | s[i + 2];
		streams.push_back(stream);
		// Five fixed bytes, then as many descriptor bytes as the entry itself declares.
		i += 5 + (((s[i + 3] & 0x0F) << 8) | s[i + 4]);
	}
	std::vector<long long>& times = pmtTimes[pid];
	_pendingTables.emplace_back(pid, times.size());
	times.push_back(-1);
}

void TsChecker::readPesStart(unsigned pid, const unsigned char* payload, std::size_t size, std::size_t packet)
{
	Pes& pes = _pes[pid];
	// A new start ends the PES before it, so that one is judged first, even if this start proves
	// bad.
	closePes(pid, pes);
	if (size < 9 || payload[0] != 0 || payload[1] != 0 || payload[2] != 1)
	{
		faults.push_back("no PES start code on PID " + std::to_string(pid) + " in packet " + std::to_string(packet));
		return;
	}
	pes.open = true;
	pes.declared = (payload[4] << 8) | payload[5];
	pesLengths[pid].push_back(pes.declared);
	// Nine header bytes and five of PTS make 14.
	const bool hasPts = (payload[7] & 0x80) && size >= 14;
	if (!hasPts)
		return;
	const long long pts = readTime(payload + 9);
	_lastPts[pid] = pts;
	if (pid != _pcrPid)
		return;
	for (const auto& pending: _pendingTables)
	{
		if (pending.first == 0)
			patTimes[pending.second] = pts;
		else
			pmtTimes[pending.first][pending.second] = pts;
	}
	_pendingTables.clear();
}

void TsChecker::run(const std::string& data, std::size_t packetSize, unsigned pcrPid)
{
	_pcrPid = pcrPid;
	std::map<unsigned, int> counters;
	// Bytes ahead of the sync byte: 0 for packets of 188, 4 for packets of 192, whose arrival time
	// stands there. The packet size must not be below 188.
	const std::size_t head = packetSize - 188;
	if (data.size() % packetSize != 0)
		faults.push_back("size not a multiple of the packet size");
	for (std::size_t off = 0, packet = 0; off + packetSize <= data.size(); off += packetSize, ++packet)
	{
		const auto* p = reinterpret_cast<const unsigned char*>(data.data() + off + head);
		if (head)
		{
			const auto* h = reinterpret_cast<const unsigned char*>(data.data() + off);
			arrival.push_back((unsigned(h[0]) << 24) | (h[1] << 16) | (h[2] << 8) | h[3]);
		}
		if (p[0] != 0x47)
		{
			faults.push_back("lost sync at " + std::to_string(off));
			// Without sync no later packet can be found; a PES still open is then not judged.
			return;
		}
		const unsigned pid = ((p[1] & 0x1F) << 8) | p[2];
		packetsPerPid[pid]++;
		if (pid == NULL_PID)
			continue;
		const bool start = p[1] & 0x40;
		const bool hasPayload = p[3] & 0x10;
		const bool hasAdaptation = p[3] & 0x20;
		const int cc = p[3] & 0x0F;
		// The counter advances only in packets with payload, and goes from 15 back to 0.
		if (hasPayload)
		{
			auto it = counters.find(pid);
			if (it != counters.end() && ((it->second + 1) & 0x0F) != cc)
				faults.push_back("continuity error on PID " + std::to_string(pid));
			counters[pid] = cc;
		}
		std::size_t payloadStart = 4;
		if (hasAdaptation)
		{
			// Four header bytes, the length byte and the field: a length of 183 gives 188, which
			// leaves no payload.
			payloadStart = 5 + p[4];
			if (payloadStart > 188)
			{
				faults.push_back("adaptation field too long in packet " + std::to_string(packet));
				continue;
			}
		}
		const unsigned char* payload = p + payloadStart;
		const std::size_t payloadSize = hasPayload ? 188 - payloadStart : 0;

		if (pid == 0 || isPmtPid(pid))
		{
			if (start && payloadSize)
				readSection(pid, payload, payloadSize, packet);
		}
		else if (hasPayload)
		{
			// Must come before the bytes are counted, as it resets the PES of this PID.
			if (start)
				readPesStart(pid, payload, payloadSize, packet);
			Pes& pes = _pes[pid];
			// The declared length leaves out the first six bytes of the PES. For 362 declared, two
			// full packets bring 178 + 184.
			if (pes.open)
				pes.received += start ? (payloadSize >= 6 ? payloadSize - 6 : 0) : payloadSize;
		}

		if (hasAdaptation && p[4] > 0 && (p[5] & 0x10))
		{
			if (pid != pcrPid)
				faults.push_back("PCR on PID " + std::to_string(pid));
			const unsigned char* c = p + 6;
			const unsigned long long base = (static_cast<unsigned long long>(c[0]) << 25) | (c[1] << 17)
				| (c[2] << 9) | (c[3] << 1) | (c[4] >> 7);
			const unsigned long long pcr = base * 300 + (((c[4] & 1u) << 8) | c[5]);
			pcrs.push_back(pcr);
			if (head)
				pcrArrival.push_back(arrival.back());
			// The PES start in this same packet has been read by now, so its own PTS is the one
			// compared. PTS 90000 asks for a PCR of 27,000,000 - 3,375,000 = 23,625,000. Before
			// the first PTS on the PID nothing is compared.
			auto pts = _lastPts.find(pid);
			if (pts != _lastPts.end() && static_cast<long long>(pcr) != pts->second * 300 - PCR_BEHIND_PTS)
			{
				faults.push_back("PCR " + std::to_string(pcr) + " is not 125 ms behind PTS "
					+ std::to_string(pts->second) + " in packet " + std::to_string(packet));
			}
		}
	}
	// The last PES of each PID has no following start to close it.
	for (auto& pes: _pes)
		closePes(pes.first, pes.second);
}

} // namespace QuillonTest
