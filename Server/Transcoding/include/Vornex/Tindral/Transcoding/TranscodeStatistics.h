#ifndef Vornex_Tindral_Transcoding_TranscodeStatistics_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodeStatistics_INCLUDED

#include <Poco/Timestamp.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodeStatistics
	/// Counters of one live muxer's output: how much stream time and how
	/// many bytes came out since the first buffer, and whether a consumer
	/// ever held the output back (then the rate says little).
{
public:
	TranscodeStatistics();

	void reset();
	void update(unsigned long timestamp, unsigned long size);
	void beginPause();
	void endPause();
		/// A hand-over longer than 0.2 s marks the figures inaccurate.

	double getAverageBitrateTotal() const;
		/// Kilobits (1024 bits) per second of stream time; 0 without span.
	double getTranscodingRate() const;
		/// Stream time per wall-clock time (1.0 real time); 0 without span.

	unsigned long firstTimestamp;
	unsigned long lastTimestamp;
	Poco::Timestamp startTime;
		/// -1 while unset.
	Poco::Timestamp pauseStartTime;
	bool accurate;
	unsigned int byteCount;
		/// Wraps at 4 GiB.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodeStatistics_INCLUDED
