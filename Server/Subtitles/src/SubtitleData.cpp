/*
 * Keeps one subtitle track as a list of owned GStreamer buffers, repairs their times, and tells
 * which mime types count as subtitles. convertToTime turns frame numbers into nanoseconds once a
 * frame rate is known; sanitize sorts the buffers, adjusts durations and drops unusable buffers.
 * Both consult timestampUnit, which convertToTime switches so that a second call does nothing. The
 * type functions share one table whose leading part is the supported set.
 */
#include "Vornex/Tindral/Subtitles/SubtitleData.h"

#include <algorithm>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

using Foundation::String;

namespace {

const GstClockTime SECOND = 1000000000;
const GstClockTime LAST_DURATION = 5 * SECOND;

// Order matters: the first SUPPORTED_COUNT entries, up to text/x-web-vtt, are supported, the rest
// merely recognised. A new supported type goes into the leading part, with the count raised.
const char* const subtitleTypes[] = {
	"application/x-ass",
	"application/x-srt",
	"application/x-micro-dvd-sub",
	"application/x-smi",
	"text/plain",
	"text/x-raw",
	"application/x-attributed-text",
	"subpicture/x-pgs",
	"subpicture/x-dvd",
	"text/x-web-vtt",
	"subpicture/x-dvb",
	"application/x-subtitle-unknown",
	"subtitle/x-kate",
	"application/x-kate",
};
const std::size_t SUPPORTED_COUNT = 10;
const std::size_t TYPE_COUNT = sizeof(subtitleTypes) / sizeof(subtitleTypes[0]);

String joinTypes(std::size_t count)
{
	String result;
	for (std::size_t i = 0; i < count; ++i)
	{
		if (i > 0)
			result += ";";
		result += subtitleTypes[i];
	}
	return result;
}

bool isOneOf(const String& mimeType, std::size_t count)
{
	for (std::size_t i = 0; i < count; ++i)
	{
		if (mimeType == subtitleTypes[i])
			return true;
	}
	return false;
}

// Timed buffers in time order; untimed ones after all timed ones, so the
// order is a strict weak ordering and the timed buffers stay sorted.
bool earlier(GstBuffer* a, GstBuffer* b)
{
	GstClockTime ta = GST_BUFFER_PTS(a);
	GstClockTime tb = GST_BUFFER_PTS(b);
	if (!GST_CLOCK_TIME_IS_VALID(ta))
		return false;
	if (!GST_CLOCK_TIME_IS_VALID(tb))
		return true;
	return ta < tb;
}

// Frame numbers come from files: a product beyond the clock's range stays
// at its last valid time instead of wrapping round or reading as unset.
GstClockTime framesToTime(GstClockTime frames, GstClockTime frameLength)
{
	GstClockTime time;
	if (__builtin_mul_overflow(frames, frameLength, &time) || !GST_CLOCK_TIME_IS_VALID(time))
		return GST_CLOCK_TIME_NONE - 1;
	return time;
}

} // namespace


// Takes over the caller's reference to codecData_, which may be null; the destructor releases it.
SubtitleData::SubtitleData(const String& mimeType_, GstBuffer* codecData_, TimestampUnit timestampUnit_):
	mimeType(mimeType_),
	codecData(codecData_),
	timestampUnit(timestampUnit_)
{
}


SubtitleData::~SubtitleData()
{
	if (codecData)
		gst_buffer_unref(codecData);
	for (GstBuffer* buffer : buffers)
		gst_buffer_unref(buffer);
}


SubtitleData::Ptr SubtitleData::copy() const
{
	// The codec data is shared through an extra reference, while gst_buffer_copy gives each buffer
	// its own timestamps, so changing times in the copy leaves this object alone.
	Ptr result(new SubtitleData(mimeType, codecData ? gst_buffer_ref(codecData) : nullptr, timestampUnit));
	for (GstBuffer* buffer : buffers)
		result->buffers.push_back(gst_buffer_copy(buffer));
	return result;
}


void SubtitleData::sanitize()
{
	// Holds the same pointers without extra references: edits through it reach the list, and it is
	// stale once the last loop releases buffers.
	std::vector<GstBuffer*> sorted(buffers.begin(), buffers.end());
	std::sort(sorted.begin(), sorted.end(), earlier);
	buffers->assign(sorted.begin(), sorted.end());

	for (std::size_t i = 0; i + 1 < sorted.size(); ++i)
	{
		GstBuffer* current = sorted[i];
		GstBuffer* next = sorted[i + 1];
		GstClockTime duration = GST_BUFFER_DURATION(current);
		GstClockTime start = GST_BUFFER_PTS(current);
		GstClockTime nextStart = GST_BUFFER_PTS(next);
		if (timestampUnit == NANOSECONDS && GST_CLOCK_TIME_IS_VALID(duration) && duration < SECOND)
		{
			// A duration under one second is replaced by the gap to the next start, capped at one
			// second: 0.2 s with the next cue 0.6 s later becomes 0.6 s. Without a next start the
			// cap applies.
			GstClockTime gap = nextStart - start;
			if (!GST_CLOCK_TIME_IS_VALID(nextStart) || gap > SECOND)
				gap = SECOND;
			GST_BUFFER_DURATION(current) = gap;
		}
		else if (!GST_CLOCK_TIME_IS_VALID(duration) && GST_CLOCK_TIME_IS_VALID(start)
			&& GST_CLOCK_TIME_IS_VALID(nextStart) && nextStart > start)
		{
			// Ends one unit before the next start: starts 1000 and 3000 give 1999.
			GST_BUFFER_DURATION(current) = nextStart - start - 1;
		}
	}

	if (!sorted.empty() && !GST_CLOCK_TIME_IS_VALID(GST_BUFFER_DURATION(sorted.back())))
		GST_BUFFER_DURATION(sorted.back()) = LAST_DURATION;

	// A duration still unset here belongs to a buffer whose successor starts at the same time or
	// has no time.
	for (auto it = buffers->begin(); it != buffers->end();)
	{
		if (gst_buffer_get_size(*it) == 0 || !GST_CLOCK_TIME_IS_VALID(GST_BUFFER_DURATION(*it)))
		{
			gst_buffer_unref(*it);
			it = buffers->erase(it);
		}
		else
		{
			++it;
		}
	}
}


void SubtitleData::convertToTime(int frameRateNumerator, int frameRateDenominator)
{
	// Without a rate even the unit stays as it is, so a later call can still convert.
	if (timestampUnit != FRAMES || frameRateNumerator == 0)
		return;
	// Nanoseconds per frame, rounded down: 25/1 gives 40000000, which puts frame 50 at 2 s.
	gint64 frameLength = static_cast<gint64>(frameRateDenominator) * 1000000000LL / frameRateNumerator;
	GstClockTime length = frameLength > 0 ? static_cast<GstClockTime>(frameLength) : 0;
	for (GstBuffer* buffer : buffers)
	{
		if (GST_CLOCK_TIME_IS_VALID(GST_BUFFER_PTS(buffer)))
			GST_BUFFER_PTS(buffer) = framesToTime(GST_BUFFER_PTS(buffer), length);
		if (GST_CLOCK_TIME_IS_VALID(GST_BUFFER_DURATION(buffer)))
			GST_BUFFER_DURATION(buffer) = framesToTime(GST_BUFFER_DURATION(buffer), length);
	}
	timestampUnit = NANOSECONDS;
}


String subtitleTypesConcatenated()
{
	return joinTypes(TYPE_COUNT);
}


String supportedSubtitleTypesConcatenated()
{
	return joinTypes(SUPPORTED_COUNT);
}


bool isSubtitleType(const String& mimeType)
{
	return isOneOf(mimeType, TYPE_COUNT);
}


bool isSupportedType(const String& mimeType)
{
	return isOneOf(mimeType, SUPPORTED_COUNT);
}

} } } // namespace Vornex::Tindral::Subtitles
