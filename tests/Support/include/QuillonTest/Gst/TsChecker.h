#ifndef QuillonTest_Gst_TsChecker_INCLUDED
#define QuillonTest_Gst_TsChecker_INCLUDED

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace QuillonTest {

class TsChecker
	/// Reads a whole transport stream of 188-byte (or 192-byte M2TS) packets
	/// and checks what players rely on: sync bytes, continuity per PID on
	/// payload packets, PCRs only on the PCR PID and 125 ms behind the PTS
	/// of the PES they travel with, PES lengths, and PAT/PMT content. It
	/// also records what tests judge further: PCRs, M2TS arrival times, and
	/// the time of each PAT and PMT (the PTS of the next PES started on the
	/// PCR PID, in 90 kHz ticks).
{
public:
	struct Stream
	{
		unsigned pid = 0;
		unsigned type = 0;
	};

	void run(const std::string& data, std::size_t packetSize, unsigned pcrPid);

	std::vector<std::string> faults;
	std::map<unsigned, int> packetsPerPid;
	std::vector<unsigned long long> pcrs; ///< 27 MHz
	std::vector<unsigned> pcrArrival; ///< M2TS arrival times of the PCR packets
	std::vector<unsigned> arrival; ///< M2TS arrival time of every packet
	std::map<unsigned, unsigned> programs; ///< program number -> PMT PID, from the last PAT
	std::vector<Stream> streams; ///< from the last PMT
	unsigned pmtPcrPid = 0x1FFF;
	std::vector<long long> patTimes;
	std::map<unsigned, std::vector<long long>> pmtTimes; ///< by PMT PID
	std::map<unsigned, std::vector<std::size_t>> pesLengths; ///< PES_packet_length of every PES, by PID

private:
	struct Pes
	{
		bool open = false;
		std::size_t declared = 0;
		std::size_t received = 0;
	};

	bool isPmtPid(unsigned pid) const;
	void closePes(unsigned pid, Pes& pes);
	void readSection(unsigned pid, const unsigned char* payload, std::size_t size, std::size_t packet);
	void readPesStart(unsigned pid, const unsigned char* payload, std::size_t size, std::size_t packet);

	unsigned _pcrPid = 0;
	std::map<unsigned, Pes> _pes;
	std::map<unsigned, long long> _lastPts;
	std::vector<std::pair<unsigned, std::size_t>> _pendingTables; ///< (PID, index into its time list)
};

} // namespace QuillonTest

#endif // QuillonTest_Gst_TsChecker_INCLUDED
