/*
 * Puts tracks of timed buffers in order, turns frame numbers into clock times, and checks who
 * releases the buffers and what the fixed type lists answer. The fixture starts GStreamer once,
 * before any buffer is made. Its helper track() builds a track from start, duration and size. The
 * tests then call sanitize() or convertToTime() on it, and times() reads the result back as pairs.
 * The type list test needs neither fixture nor buffers.
 */
#include "SubtitlesTestSupport.h"

#include "Vornex/Tindral/Subtitles/SubtitleData.h"

#include <gtest/gtest.h>

using namespace SubtitlesTest;
using Vornex::Foundation::AutoPtr;
using Vornex::Tindral::Subtitles::SubtitleData;
using Vornex::Tindral::Subtitles::isSubtitleType;
using Vornex::Tindral::Subtitles::isSupportedType;
using Vornex::Tindral::Subtitles::subtitleTypesConcatenated;
using Vornex::Tindral::Subtitles::supportedSubtitleTypesConcatenated;

namespace {

const GstClockTime S = GST_SECOND;
const GstClockTime MS = GST_MSECOND;
// The unset time is the largest 64-bit value, so an untimed buffer compares as later than any
// timed one.
const GstClockTime NONE = GST_CLOCK_TIME_NONE;

// One input buffer. The times are in the unit handed to track(), and a size of 0 makes an empty
// buffer.
struct Timed
{
	GstClockTime pts;
	GstClockTime duration;
	gsize size;
};

class SubtitleDataTest: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		initGStreamer();
	}

	// Keeps the buffers in the order given, so a test can start from an unsorted track. Each new
	// buffer's only reference passes to the track.
	static AutoPtr<SubtitleData> track(SubtitleData::TimestampUnit unit, std::initializer_list<Timed> buffers)
	{
		AutoPtr<SubtitleData> data = new SubtitleData("application/x-attributed-text", nullptr, unit);
		for (const Timed& t : buffers)
		{
			// The bytes stay uninitialised; these tests look at times and sizes only.
			GstBuffer* buffer = gst_buffer_new_allocate(nullptr, t.size, nullptr);
			GST_BUFFER_PTS(buffer) = t.pts;
			GST_BUFFER_DURATION(buffer) = t.duration;
			data->buffers.push_back(buffer);
		}
		return data;
	}

	static std::vector<std::pair<GstClockTime, GstClockTime>> times(const AutoPtr<SubtitleData>& data)
	{
		std::vector<std::pair<GstClockTime, GstClockTime>> result;
		for (GstBuffer* buffer : data->buffers)
			result.emplace_back(GST_BUFFER_PTS(buffer), GST_BUFFER_DURATION(buffer));
		return result;
	}

	typedef std::vector<std::pair<GstClockTime, GstClockTime>> Times;
};

TEST_F(SubtitleDataTest, SanitizeOrdersCompletesAndDrops)
{
	struct Case
	{
		SubtitleData::TimestampUnit unit;
		std::initializer_list<Timed> input;
		Times expected;
	};
	// In nanoseconds a cue under one second is stretched to one second, but not past the next
	// start: 500 ms at 1 s becomes 800 ms when the next cue starts at 1.8 s, and is cut to 200 ms
	// when it starts at 1.2 s. Longer cues may overlap. An unset duration lasts until one unit
	// before the next start, 12 - 10 s less 1 ns, or 20 - 12 - 1 = 7 frames. If the next cue
	// starts at the same time, the untimed one is dropped. Empty buffers are dropped as well.
	const Case cases[] = {
		{SubtitleData::NANOSECONDS, {{5 * S, 2 * S, 4}, {1 * S, 2 * S, 4}, {3 * S, 2 * S, 4}},
			{{1 * S, 2 * S}, {3 * S, 2 * S}, {5 * S, 2 * S}}},
		{SubtitleData::NANOSECONDS, {{1 * S, 500 * MS, 4}, {1800 * MS, 3 * S, 4}},
			{{1 * S, 800 * MS}, {1800 * MS, 3 * S}}},
		{SubtitleData::NANOSECONDS, {{1 * S, 500 * MS, 4}, {4 * S, 3 * S, 4}}, {{1 * S, 1 * S}, {4 * S, 3 * S}}},
		{SubtitleData::NANOSECONDS, {{1 * S, 500 * MS, 4}, {1200 * MS, 3 * S, 4}},
			{{1 * S, 200 * MS}, {1200 * MS, 3 * S}}},
		{SubtitleData::NANOSECONDS, {{1 * S, 0, 4}, {1300 * MS, 0, 4}}, {{1 * S, 300 * MS}, {1300 * MS, 0}}},
		{SubtitleData::NANOSECONDS, {{10 * S, NONE, 4}, {12 * S, NONE, 4}},
			{{10 * S, 1999999999}, {12 * S, 5 * S}}},
		{SubtitleData::NANOSECONDS, {{10 * S, NONE, 4}, {10 * S, 2 * S, 4}}, {{10 * S, 2 * S}}},
		{SubtitleData::NANOSECONDS, {{1 * S, 2 * S, 0}, {2 * S, 5 * S, 4}, {3 * S, 1 * S, 0}}, {{2 * S, 5 * S}}},
		{SubtitleData::NANOSECONDS, {{1 * S, 3 * S, 4}, {2 * S, 1 * S, 4}}, {{1 * S, 3 * S}, {2 * S, 1 * S}}},
		{SubtitleData::FRAMES, {{10, 5, 4}, {12, NONE, 4}, {20, NONE, 4}}, {{10, 5}, {12, 7}, {20, 5 * S}}},
		{SubtitleData::NANOSECONDS, {}, {}},
		// Untimed buffers go after the timed ones, which stay sorted.
		{SubtitleData::NANOSECONDS, {{NONE, 1 * S, 4}, {3 * S, 1 * S, 4}, {1 * S, 1 * S, 4}},
			{{1 * S, 1 * S}, {3 * S, 1 * S}, {NONE, 1 * S}}},
	};
	for (const Case& c : cases)
	{
		AutoPtr<SubtitleData> data = track(c.unit, c.input);
		data->sanitize();
		// The rows have no names, so the message prints the row's index.
		EXPECT_EQ(c.expected, times(data)) << &c - cases;
	}
}

TEST_F(SubtitleDataTest, ConvertsFramesToTime)
{
	AutoPtr<SubtitleData> data = track(SubtitleData::FRAMES, {{240, 48, 4}, {300, NONE, 4}});
	// At 25 frames a second a frame lasts 40 ms: 240 * 40 = 9600 and 48 * 40 = 1920. An unset
	// duration must stay unset and not be scaled.
	data->convertToTime(25, 1);
	EXPECT_EQ(SubtitleData::NANOSECONDS, data->timestampUnit);
	EXPECT_EQ((Times{{9600 * MS, 1920 * MS}, {12 * S, NONE}}), times(data));
	// The unit is nanoseconds by now, so a second call must leave the times alone.
	data->convertToTime(25, 1);
	EXPECT_EQ((Times{{9600 * MS, 1920 * MS}, {12 * S, NONE}}), times(data));

	AutoPtr<SubtitleData> ntsc = track(SubtitleData::FRAMES, {{1, 2, 4}});
	// A frame lasts 1001/24000 s, or 41708333.3 ns, and the fraction is cut off. Two frames are
	// computed as a whole, 83416666.6, and not as twice the cut value.
	ntsc->convertToTime(24000, 1001);
	EXPECT_EQ((Times{{41708333, 83416666}}), times(ntsc));

	// Without a frame rate nothing changes.
	AutoPtr<SubtitleData> noRate = track(SubtitleData::FRAMES, {{240, 48, 4}});
	noRate->convertToTime(0, 1);
	EXPECT_EQ(SubtitleData::FRAMES, noRate->timestampUnit);
	EXPECT_EQ((Times{{240, 48}}), times(noRate));

	AutoPtr<SubtitleData> nanoseconds = track(SubtitleData::NANOSECONDS, {{240, 48, 4}});
	nanoseconds->convertToTime(25, 1);
	EXPECT_EQ((Times{{240, 48}}), times(nanoseconds));

	// Frame numbers from a file beyond the clock's range do not wrap round.
	AutoPtr<SubtitleData> huge = track(SubtitleData::FRAMES, {{G_MAXUINT64 / 2, 1, 4}});
	huge->convertToTime(25, 1);
	// The result stops one below the unset value, so a huge time still counts as a time.
	EXPECT_EQ((Times{{NONE - 1, 40 * MS}}), times(huge));
}

TEST_F(SubtitleDataTest, OwnsItsBuffersAndCodecData)
{
	GstBuffer* codecData = gst_buffer_new_allocate(nullptr, 10, nullptr);
	GstBuffer* event = gst_buffer_new_allocate(nullptr, 10, nullptr);
	// The extra references keep both buffers alive after the track is gone, so that their counts
	// can still be read.
	gst_buffer_ref(codecData);
	gst_buffer_ref(event);
	{
		AutoPtr<SubtitleData> data = new SubtitleData("application/x-ass", codecData, SubtitleData::NANOSECONDS);
		data->buffers.push_back(event);
		// One reference is the test's and one the track's: the constructor took over the caller's
		// and added none.
		EXPECT_EQ(2, GST_MINI_OBJECT_REFCOUNT_VALUE(codecData));
	}
	EXPECT_EQ(1, GST_MINI_OBJECT_REFCOUNT_VALUE(codecData));
	EXPECT_EQ(1, GST_MINI_OBJECT_REFCOUNT_VALUE(event));
	gst_buffer_unref(codecData);
	gst_buffer_unref(event);
}

TEST(SubtitleTypes, AnswersFromTheFixedLists)
{
	EXPECT_TRUE(isSubtitleType("subtitle/x-kate"));
	// Types are compared byte for byte; neither case nor a trailing blank is forgiven.
	EXPECT_FALSE(isSubtitleType("Application/x-ass"));
	EXPECT_FALSE(isSubtitleType("application/x-ass "));
	EXPECT_FALSE(isSubtitleType(""));
	EXPECT_TRUE(isSupportedType("text/x-web-vtt"));
	EXPECT_FALSE(isSupportedType("subpicture/x-dvb"));
	EXPECT_TRUE(isSubtitleType("subpicture/x-dvb"));
	EXPECT_EQ("application/x-ass;application/x-srt;application/x-micro-dvd-sub;application/x-smi;text/plain;"
		"text/x-raw;application/x-attributed-text;subpicture/x-pgs;subpicture/x-dvd;text/x-web-vtt",
		supportedSubtitleTypesConcatenated());
	// The full list starts with the supported one, in the same order, so a type added to either
	// has its place in these strings.
	EXPECT_EQ(supportedSubtitleTypesConcatenated()
		+ ";subpicture/x-dvb;application/x-subtitle-unknown;subtitle/x-kate;application/x-kate",
		subtitleTypesConcatenated());
}

} // namespace
