// The transcoding options a live session gives its transcoders.
#include "Vornex/Tindral/Transcoding/SessionOptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using Vornex::Tindral::Model::MediaInfo;
using namespace Vornex::Tindral::Transcoding;

namespace {

// Makes a record with one video stream. For 0.0 the delay property is left out altogether, so that
// case covers a stream without one; a NaN differs from 0.0 and is set.
MediaInfo::Ptr mediaStartingAt(double initialTime)
{
	MediaInfo::Ptr info(new MediaInfo);
	MediaInfo::Stream::Ptr video(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video0"));
	video->setProperty(MediaInfo::PROP_MIME_TYPE, "video/x-h264");
	if (initialTime != 0.0)
		video->setProperty(MediaInfo::PROP_DATA_DELAY, initialTime);
	info->addStream(video);
	return info;
}

} // namespace

TEST(SessionOptionsTest, RequestValuesCarryOver)
{
	TranscodingService::InitRequest request;
	request.audioOffset = -0.25;
	request.audioGain = 0.5;
	// In nanoseconds this is 1000000001.9; the fraction is cut off, not rounded, which gives
	// 1000000001.
	request.subtitleOffset = 1.0000000019;
	request.pixelAspectRatioOverrideNumerator = 16;
	request.pixelAspectRatioOverrideDenominator = 11;
	request.subtitleScaleAdjustment = 1.5f;
	request.subtitleColor = "#FFFF00";
	request.deinterlacing = 2;
	const TranscodingOptions options = SessionOptions::fromRequest(request, *mediaStartingAt(0.0));
	EXPECT_EQ(0, options.streamTimeOffset);
	EXPECT_EQ(-250000000, options.audioOffset);
	EXPECT_EQ(0.5, options.audioGain);
	EXPECT_EQ(1000000001, options.subtitleOffset);
	EXPECT_EQ(16, options.pixelAspectRatioOverrideNumerator);
	EXPECT_EQ(11, options.pixelAspectRatioOverrideDenominator);
	EXPECT_EQ(1.5f, options.subtitleScaleAdjustment);
	EXPECT_EQ("#FFFF00", options.subtitleColor);
	EXPECT_EQ(2, options.deinterlaceMode);
}

TEST(SessionOptionsTest, InitialTimeMovesTheStart)
{
	struct Case
	{
		double initialTime;
		std::int64_t offset;
	};
	// The first 0.1 s of a late start is left alone and the rest becomes a negative offset: 1.5
	// gives -(1.5 - 0.1) s = -1400000000 ns. Starts up to 0.1, negative ones and a NaN give 0. The
	// huge one stops at the negated maximum, one above the lowest 64-bit value.
	const Case cases[] = {
		{0.0, 0},
		{0.05, 0},
		{0.1, 0},
		{-3.0, 0},
		{1.5, -1400000000},
		{2.1, -2000000000},
		{std::numeric_limits<double>::quiet_NaN(), 0},
		{1e300, -std::numeric_limits<std::int64_t>::max()},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.initialTime);
		EXPECT_EQ(c.offset, SessionOptions::fromRequest(TranscodingService::InitRequest(), *mediaStartingAt(c.initialTime)).streamTimeOffset);
	}
}

TEST(SessionOptionsTest, DeinterlacingOutsideTheModesIsOff)
{
	// Modes 0 to 3 pass through unchanged; -1, 4 and 7 fall back to 0 instead of being moved to
	// the nearest mode.
	for (int mode : {-1, 0, 1, 2, 3, 4, 7})
	{
		SCOPED_TRACE(mode);
		TranscodingService::InitRequest request;
		request.deinterlacing = mode;
		EXPECT_EQ(mode >= 0 && mode <= 3 ? mode : 0, SessionOptions::fromRequest(request, *mediaStartingAt(0.0)).deinterlaceMode);
	}
}

// Offsets come from clients: values no 64-bit count can hold saturate and
// a non-number is no offset, rather than an undefined conversion.
TEST(SessionOptionsTest, OutOfRangeOffsetsAreClamped)
{
	const double inf = std::numeric_limits<double>::infinity();
	EXPECT_EQ(std::numeric_limits<std::int64_t>::max(), SessionOptions::nanoseconds(1e300));
	EXPECT_EQ(std::numeric_limits<std::int64_t>::max(), SessionOptions::nanoseconds(inf));
	EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), SessionOptions::nanoseconds(-inf));
	// This is -2^63 nanoseconds, the lowest count itself, so it is the edge of the range and not
	// yet beyond it.
	EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), SessionOptions::nanoseconds(-9223372036.854775808));
	EXPECT_EQ(0, SessionOptions::nanoseconds(std::numeric_limits<double>::quiet_NaN()));
	// -1.9 ns is cut towards zero and gives -1; rounding down would give -2.
	EXPECT_EQ(-1, SessionOptions::nanoseconds(-1.9e-9));
	// 9e9 s are 9e18 ns, still below the maximum of about 9.22e18, so a large value that fits must
	// come through unclamped.
	EXPECT_EQ(9000000000000000000, SessionOptions::nanoseconds(9e9));

	// The same clamping has to hold for offsets that arrive in a request, not only for direct
	// calls of nanoseconds().
	TranscodingService::InitRequest request;
	request.audioOffset = -1e300;
	request.subtitleOffset = std::numeric_limits<double>::quiet_NaN();
	const TranscodingOptions options = SessionOptions::fromRequest(request, *mediaStartingAt(0.0));
	EXPECT_EQ(std::numeric_limits<std::int64_t>::min(), options.audioOffset);
	EXPECT_EQ(0, options.subtitleOffset);
}
