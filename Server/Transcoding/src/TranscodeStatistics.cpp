/*
 * Measures the bitrate and speed of a transcoding run from the timestamps and sizes given to
 * update(). Stream timestamps are in nanoseconds, with GST_CLOCK_TIME_NONE for not yet set, while
 * wall-clock times are in microseconds. reset() prepares the object for a new run.
 */
#include "Vornex/Tindral/Transcoding/TranscodeStatistics.h"

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

const Poco::Timestamp::TimeVal UNSET = -1;

} // namespace

TranscodeStatistics::TranscodeStatistics():
	firstTimestamp(GST_CLOCK_TIME_NONE),
	lastTimestamp(GST_CLOCK_TIME_NONE),
	startTime(UNSET),
	accurate(true),
	byteCount(0)
{
}

void TranscodeStatistics::reset()
{
	firstTimestamp = GST_CLOCK_TIME_NONE;
	lastTimestamp = GST_CLOCK_TIME_NONE;
	byteCount = 0;
	startTime = Poco::Timestamp(UNSET);
	accurate = true;
}

void TranscodeStatistics::update(unsigned long timestamp, unsigned long size)
{
	// The first call fixes both starting points, in the stream and on the wall clock; later calls
	// move just the end.
	if (firstTimestamp == GST_CLOCK_TIME_NONE)
		firstTimestamp = timestamp;
	if (startTime.epochMicroseconds() == UNSET)
		startTime.update();
	lastTimestamp = timestamp;
	byteCount += static_cast<unsigned int>(size);
}

void TranscodeStatistics::beginPause()
{
	pauseStartTime.update();
}

void TranscodeStatistics::endPause()
{
	// In microseconds: a pause of more than 0.2 s marks the figures as inaccurate until reset().
	if (pauseStartTime.elapsed() > 200000)
		accurate = false;
}

double TranscodeStatistics::getAverageBitrateTotal() const
{
	if (firstTimestamp == GST_CLOCK_TIME_NONE || lastTimestamp == GST_CLOCK_TIME_NONE || firstTimestamp == lastTimestamp)
		return 0.0;
	// Converted before subtracting, so a last timestamp below the first gives a negative number
	// and no unsigned wrap. For example, 1,280,000 bytes over 10 s give 1000 units of 1024 bits
	// per second.
	const double seconds = (static_cast<double>(lastTimestamp) - static_cast<double>(firstTimestamp)) / 1e9;
	return static_cast<double>(byteCount) / seconds / 1024.0 * 8.0;
}

double TranscodeStatistics::getTranscodingRate() const
{
	if (firstTimestamp == GST_CLOCK_TIME_NONE || lastTimestamp == GST_CLOCK_TIME_NONE
		|| lastTimestamp == firstTimestamp || startTime.epochMicroseconds() == UNSET)
		return 0.0;
	const Poco::Timestamp::TimeDiff wall = startTime.elapsed();
	// The clock may have been set back, or no time may have passed yet.
	if (wall <= 0)
		return 0.0;
	const double streamSeconds = (static_cast<double>(lastTimestamp) - static_cast<double>(firstTimestamp)) / 1e9;
	// Above 1 is faster than playback: 30 s of stream made in 10 s give 3.0. Pauses count as
	// elapsed time.
	return streamSeconds / (static_cast<double>(wall) / 1e6);
}

} } } // namespace Vornex::Tindral::Transcoding
