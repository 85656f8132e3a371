// Pure helpers of the VLC bridges: codec maps, channel layouts and sample
// reordering, Xiph header packing, chroma table, frame rates, plane copies,
// pooled picture memory, version texts and the console filters.

#include "VLC/Codecs/AudioUtil.h"
#include "VLC/Codecs/CodecMaps.h"
#include "VLC/Codecs/PictureMemoryPool.h"
#include "VLC/Elements/ConsoleFilters.h"
#include "VLC/Library/Instance.h"
#include "VLC/Codecs/VideoFormats.h"
#include "VLC/Codecs/XiphHeaders.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using VLC::AudioUtil;
using Layout = AudioUtil::Layout;

// Checks the helpers by comparing their results with tables of expected values, and sample
// reordering also with GStreamer's own function. The tests are independent of each other. Most
// build their input, call one helper and compare, but two subjects carry state from call to call:
// the picture pool, whose blocks are counted and reused, and the console filter for VLC lines,
// which remembers a preceding warning. The speaker constants below spell out the channel layouts
// in the order in which the samples are interleaved.
const GstAudioChannelPosition FL = GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT;
const GstAudioChannelPosition FR = GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT;
const GstAudioChannelPosition FC = GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER;
const GstAudioChannelPosition LFE = GST_AUDIO_CHANNEL_POSITION_LFE1;
const GstAudioChannelPosition RL = GST_AUDIO_CHANNEL_POSITION_REAR_LEFT;
const GstAudioChannelPosition RR = GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
const GstAudioChannelPosition RC = GST_AUDIO_CHANNEL_POSITION_REAR_CENTER;
const GstAudioChannelPosition SL = GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT;
const GstAudioChannelPosition SR = GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT;
const GstAudioChannelPosition MONO = GST_AUDIO_CHANNEL_POSITION_MONO;

class VLCHelpers: public ::testing::Test
{
protected:
	// GStreamer must be initialised before the tests parse caps or use its value types; once for
	// the suite is enough.
	static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

TEST_F(VLCHelpers, DecoderMapHasOneEntryPerVLCCodecOfTheTable)
{
	const VLC::DecoderMap& map = VLC::DecoderMap::instance();
	ASSERT_EQ(63u, map.entries().size());
	// Each comparison adds 0 or 1, so this counts the video entries: 36 of the 63, which leaves 27
	// of another type.
	int video = 0;
	for (const VLC::DecoderMap::Entry* entry : map.entries())
		video += entry->type == VLC::DecoderMap::Entry::VIDEO;
	EXPECT_EQ(36, video);
	EXPECT_EQ("h264_avc", map.entries().front()->shortName);
	EXPECT_EQ("lpcmbd", map.entries().back()->shortName);

	struct Case
	{
		const char* caps;
		const char* shortName; // null: no entry
	} cases[] = {{"video/mpeg,mpegversion=2,systemstream=false", "mpeg1_mpeg2"},
		{"video/x-divx,divxversion=3", "divx3_msmpeg3"}, {"audio/mpeg,mpegversion=1,layer=3", "mp3_mp2"},
		{"audio/x-vorbis", "vorbis"}, {"video/x-pn-realvideo,rmversion=2", "rv2"}, {"text/plain", nullptr}};
	for (const Case& c : cases)
	{
		GstCaps* caps = gst_caps_from_string(c.caps);
		const VLC::DecoderMap::Entry* entry = map.entryForCaps(caps);
		if (c.shortName)
		{
			ASSERT_NE(nullptr, entry) << c.caps;
			EXPECT_EQ(c.shortName, entry->shortName) << c.caps;
		}
		else
			EXPECT_EQ(nullptr, entry) << c.caps;
		gst_caps_unref(caps);
	}
	// Only AAC names its module.
	for (const VLC::DecoderMap::Entry* entry : map.entries())
		EXPECT_EQ(entry->shortName == "aac" ? "ffmpeg" : "", entry->module) << entry->shortName;
}

TEST_F(VLCHelpers, EncoderMapHoldsAACAndAC3)
{
	const auto& entries = VLC::EncoderMap::instance().entries();
	ASSERT_EQ(2u, entries.size());
	EXPECT_EQ("mp4", entries[0]->name);
	EXPECT_EQ(VLC::fourcc('m', 'p', '4', 'a'), entries[0]->codec);
	// The frame size counts samples per channel: an AAC frame holds 1024, an AC-3 frame 1536.
	EXPECT_EQ(1024, entries[0]->frameSize);
	EXPECT_EQ("ac3", entries[1]->name);
	EXPECT_EQ(VLC::fourcc('a', 'c', '-', '3'), entries[1]->codec);
	EXPECT_EQ(1536, entries[1]->frameSize);
	for (const auto* entry : entries)
		EXPECT_EQ("ffmpeg", entry->module);
}

// The two orders agree up to four channels and part at five, where VLC puts the centre after the
// side pair and libavcodec puts it before. Counts without a layout, here 0 and 9, give an empty
// one.
TEST_F(VLCHelpers, ChannelLayoutsByCount)
{
	struct Case
	{
		int channels;
		Layout vlc;
		Layout libav;
	} cases[] = {{0, {}, {}}, {1, {MONO}, {MONO}}, {2, {FL, FR}, {FL, FR}}, {3, {FL, FR, FC}, {FL, FR, FC}},
		{4, {FL, FR, RL, RR}, {FL, FR, RL, RR}}, {5, {FL, FR, SL, SR, FC}, {FL, FR, FC, SL, SR}},
		{6, {FL, FR, SL, SR, FC, LFE}, {FL, FR, FC, LFE, SL, SR}},
		{7, {FL, FR, SL, SR, RC, FC, LFE}, {FL, FR, FC, LFE, SL, SR, RC}},
		{8, {FL, FR, SL, SR, RL, RR, FC, LFE}, {FL, FR, FC, LFE, SL, SR, RL, RR}}, {9, {}, {}}};
	for (const Case& c : cases)
	{
		EXPECT_EQ(c.vlc, AudioUtil::getEncodeChannelConfigurationVLC(c.channels)) << c.channels;
		EXPECT_EQ(c.libav, AudioUtil::getEncodeChannelConfigurationLibAV(c.channels)) << c.channels;
	}
	// Six channels: VLC's order sorted is libavcodec's order.
	EXPECT_EQ(AudioUtil::getEncodeChannelConfigurationLibAV(6),
		AudioUtil::getValidChannelConfiguration(AudioUtil::getEncodeChannelConfigurationVLC(6)));
	EXPECT_EQ(Layout{}, AudioUtil::getValidChannelConfiguration(Layout{}));
	// GStreamer's mask has one bit per position number: 0xF for the front pair, centre and LFE (0
	// to 3), 0xC00 for the sides (10 and 11).
	EXPECT_EQ(0xC0Fu, AudioUtil::maskOf(AudioUtil::getEncodeChannelConfigurationVLC(6)));
	// VLC numbers the same speakers differently: 0x6 front pair, 0x1 centre, 0x300 sides and
	// 0x1000 LFE add up to 0x1307.
	EXPECT_EQ(0x1307u, AudioUtil::vlcMaskOf(AudioUtil::getEncodeChannelConfigurationVLC(6)));
}

// Mask and channel count may disagree. One channel on a left or a stereo mask is mono, while the
// centre alone stays the centre. Mask 0x7 names three speakers: with two channels the layout is
// cut to the front pair, with six it has only three positions, so a layout can be shorter than the
// channel count.
TEST_F(VLCHelpers, LayoutsOfVLCMasks)
{
	struct Case
	{
		unsigned mask;
		int channels;
		Layout layout;
	} cases[] = {{0x6, 2, {FL, FR}}, {0x2, 1, {MONO}}, {0x1, 1, {FC}}, {0x1067, 6, {FL, FR, RL, RR, FC, LFE}},
		{0x6, 1, {MONO}}, {0x7, 2, {FL, FR}}, {0x7, 6, {FL, FR, FC}}, {0x1367, 8, {FL, FR, SL, SR, RL, RR, FC, LFE}}};
	for (const Case& c : cases)
		EXPECT_EQ(c.layout, AudioUtil::channelConfigurationFromVLC(c.mask, c.channels)) << std::hex << c.mask;

	// The converter's masks name exactly one speaker per channel.
	for (int channels = 1; channels <= 8; ++channels)
		EXPECT_EQ(channels, static_cast<int>(AudioUtil::channelConfigurationFromVLC(
								 AudioUtil::converterMask(channels), channels).size())) << channels;
	EXPECT_EQ(0x1367u, AudioUtil::converterMask(8));
	EXPECT_EQ(0u, AudioUtil::converterMask(9));
}

TEST_F(VLCHelpers, ReorderingMovesWholeSampleFramesOnly)
{
	// Two 6-channel frames of 16-bit samples and half a frame more.
	std::vector<gint16> samples = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 20, 21, 22};
	const Layout vlc = AudioUtil::getEncodeChannelConfigurationVLC(6);
	// The size is in bytes: 15 samples are 30 bytes and a frame is 12, so 24 bytes are reordered
	// and the last 6 are left alone.
	ASSERT_TRUE(AudioUtil::reorder(samples.data(), samples.size() * 2, GST_AUDIO_FORMAT_S16LE,
		AudioUtil::getValidChannelConfiguration(vlc), vlc));
	// FL FR FC LFE SL SR becomes FL FR SL SR FC LFE; the tail stays.
	EXPECT_EQ((std::vector<gint16>{0, 1, 4, 5, 2, 3, 10, 11, 14, 15, 12, 13, 20, 21, 22}), samples);
	// Less than a frame: nothing to do, nothing touched.
	EXPECT_FALSE(AudioUtil::reorder(samples.data(), 4, GST_AUDIO_FORMAT_S16LE,
		AudioUtil::getValidChannelConfiguration(vlc), vlc));
	// Here the size is two whole frames; the call is refused because the layouts differ in length.
	EXPECT_FALSE(AudioUtil::reorder(samples.data(), 24, GST_AUDIO_FORMAT_S16LE, Layout{FL, FR}, vlc));
}

TEST_F(VLCHelpers, ReorderingAgreesWithGStreamerForEveryWidthAndCount)
{
	// Seeded random samples, whole frames plus a partial one, reordered
	// both ways between GStreamer's order and VLC's: in place and while
	// copying, each as gst_audio_reorder_channels does it.
	std::mt19937 random(44);
	// These formats cover sample widths of 1, 2, 3, 4 and 8 bytes.
	const GstAudioFormat formats[] = {GST_AUDIO_FORMAT_S8, GST_AUDIO_FORMAT_S16LE, GST_AUDIO_FORMAT_S24LE,
		GST_AUDIO_FORMAT_F32LE, GST_AUDIO_FORMAT_F64LE};
	for (GstAudioFormat format : formats)
	{
		const std::size_t width = GST_AUDIO_FORMAT_INFO_WIDTH(gst_audio_format_get_info(format)) / 8;
		for (int channels = 2; channels <= 8; ++channels)
		{
			const Layout vlc = AudioUtil::getEncodeChannelConfigurationVLC(channels);
			const Layout canonical = AudioUtil::getValidChannelConfiguration(vlc);
			for (const auto& direction : {std::make_pair(canonical, vlc), std::make_pair(vlc, canonical)})
			{
				// The buffer holds 37 frames and one sample. For 16-bit stereo that is 2 * 2 * 37
				// + 2 = 150 bytes, of which 148 are whole frames.
				const std::size_t size = width * channels * 37 + width;
				std::vector<std::uint8_t> input(size);
				for (std::uint8_t& byte : input)
					byte = static_cast<std::uint8_t>(random());
				// Starting from the input keeps the partial frame at the end as it was, since
				// GStreamer is given the whole frames only.
				std::vector<std::uint8_t> expected(input);
				const std::size_t whole = size - size % (width * channels);
				// With two to four channels both orders are the same, so nothing moves and both
				// helpers must return false.
				const bool moves = direction.first != direction.second;
				if (moves)
				{
					ASSERT_TRUE(gst_audio_reorder_channels(expected.data(), whole, format, channels,
						direction.first.data(), direction.second.data()));
				}
				const std::string where = std::string(gst_audio_format_to_string(format)) + ", "
					+ std::to_string(channels) + " channels";

				std::vector<std::uint8_t> inPlace(input);
				EXPECT_EQ(moves, AudioUtil::reorder(inPlace.data(), size, format, direction.first, direction.second))
					<< where;
				EXPECT_EQ(expected, inPlace) << where;
				// The filler differs from the input, so the comparison shows that the copy writes
				// the tail too, and the whole buffer even when it returns false.
				std::vector<std::uint8_t> copied(size, 0xEE);
				EXPECT_EQ(moves, AudioUtil::copyReordered(copied.data(), input.data(), size, format, direction.first,
					direction.second)) << where;
				EXPECT_EQ(expected, copied) << where;
			}
		}
	}
	// Layouts of different positions: a plain copy.
	const std::vector<std::uint8_t> input = {1, 2, 3, 4, 5, 6, 7, 8};
	std::vector<std::uint8_t> copied(input.size());
	EXPECT_FALSE(AudioUtil::copyReordered(copied.data(), input.data(), input.size(), GST_AUDIO_FORMAT_S16LE,
		Layout{FL, FR}, Layout{FL, FC}));
	EXPECT_EQ(input, copied);
}

TEST_F(VLCHelpers, PictureMemoryIsReusedOnlyWhenEveryUserHasLetGo)
{
	using Block = VLC::PictureMemoryPool::Block;
	// The pool is held by pointer so that it can be destroyed while a block is still in use. Two
	// is the number of idle blocks it may keep.
	auto pool = std::make_unique<VLC::PictureMemoryPool>(2);
	const std::size_t size = 1280 * 740 + 2 * 640 * 370;
	Block* first = pool->acquire(size);
	ASSERT_NE(nullptr, first);
	EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(first->data()) % VLC::PictureMemoryPool::ALIGNMENT);
	EXPECT_EQ(size, first->size());
	std::memset(first->data(), 0x5A, size);
	// A second user (a buffer downstream) keeps the block out of the pool.
	first->retain();
	// This drops one of two uses. The block is still taken, so the next acquisition has to return
	// different memory.
	first->release();
	Block* second = pool->acquire(size);
	ASSERT_NE(nullptr, second);
	EXPECT_NE(first->data(), second->data());
	first->release();
	EXPECT_EQ(1u, pool->idleCount());
	// The freed block comes back as it was: its pages are not new.
	Block* again = pool->acquire(size);
	EXPECT_EQ(first, again);
	EXPECT_EQ(0x5A, again->data()[size - 1]);

	// At most the limit stays idle.
	Block* third = pool->acquire(size);
	Block* fourth = pool->acquire(size);
	// The first block is released here under its second name. Four blocks come back, and the two
	// beyond the limit are not kept.
	for (Block* block : {second, again, third, fourth})
		block->release();
	EXPECT_EQ(2u, pool->idleCount());
	// Another size drops the idle blocks of the old one.
	Block* other = pool->acquire(size / 2);
	ASSERT_NE(nullptr, other);
	EXPECT_EQ(0u, pool->idleCount());
	EXPECT_EQ(nullptr, pool->acquire(0));

	// A block may outlive its pool (a buffer still downstream).
	pool.reset();
	other->data()[0] = 1;
	// With the pool gone, the last release can't put the block back for reuse, and it must not
	// touch the pool.
	other->release();
}

GstBuffer* bufferOf(std::size_t size, guint8 fill)
{
	GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
	gst_buffer_memset(buffer, 0, fill, size);
	return buffer;
}

// The buffers are filled with 1, 2, 3 and so on, so that a test can tell them apart after packing.
// The value holds its own buffer reference, hence the unref, and the array takes over the item,
// which must not be unset. The caller unsets the array.
GValue arrayOf(const std::vector<std::size_t>& sizes)
{
	GValue array = G_VALUE_INIT;
	g_value_init(&array, GST_TYPE_ARRAY);
	guint8 fill = 1;
	for (std::size_t size : sizes)
	{
		GValue item = G_VALUE_INIT;
		g_value_init(&item, GST_TYPE_BUFFER);
		GstBuffer* buffer = bufferOf(size, fill++);
		gst_value_set_buffer(&item, buffer);
		gst_buffer_unref(buffer);
		gst_value_array_append_and_take_value(&array, &item);
	}
	return array;
}

TEST_F(VLCHelpers, XiphHeadersArePackedWithLacing)
{
	GValue headers = arrayOf({30, 300, 3000});
	GByteArray* packed = VLC::packXiphHeaders(&headers);
	ASSERT_EQ(4u + 3330u, packed->len);
	// The first byte is the number of headers less one. Then come the lengths of all but the last:
	// 30 fits in one byte, 300 is 255 + 45. The last length follows from the total, so the data
	// starts at offset 4.
	EXPECT_EQ((std::vector<guint8>{2, 30, 255, 45}), std::vector<guint8>(packed->data, packed->data + 4));
	EXPECT_EQ(1, packed->data[4]);
	EXPECT_EQ(2, packed->data[4 + 30]);
	EXPECT_EQ(3, packed->data[4 + 330]);
	g_byte_array_unref(packed);
	g_value_unset(&headers);

	GValue exact = arrayOf({255, 1});
	packed = VLC::packXiphHeaders(&exact);
	// A length byte of 255 means that more follows, so a length of exactly 255 needs a closing 0.
	EXPECT_EQ((std::vector<guint8>{1, 255, 0}), std::vector<guint8>(packed->data, packed->data + 3));
	g_byte_array_unref(packed);
	g_value_unset(&exact);

	GValue empty = arrayOf({});
	packed = VLC::packXiphHeaders(&empty);
	// An empty list and a null value both give an empty array, not null, which the caller still
	// has to unref.
	EXPECT_EQ(0u, packed->len);
	g_byte_array_unref(packed);
	g_value_unset(&empty);
	packed = VLC::packXiphHeaders(nullptr);
	EXPECT_EQ(0u, packed->len);
	g_byte_array_unref(packed);
}

TEST_F(VLCHelpers, ChromaTableAndFrameRates)
{
	EXPECT_EQ(GST_VIDEO_FORMAT_I420, VLC::videoFormatFromVLC(VLC::fourcc('J', '4', '2', '0')));
	EXPECT_EQ(GST_VIDEO_FORMAT_NV12, VLC::videoFormatFromVLC(VLC::fourcc('N', 'V', '1', '2')));
	EXPECT_EQ(GST_VIDEO_FORMAT_I420_10LE, VLC::videoFormatFromVLC(VLC::fourcc('I', '0', 'A', 'L')));
	EXPECT_EQ(GST_VIDEO_FORMAT_UNKNOWN, VLC::videoFormatFromVLC(VLC::fourcc('R', 'V', '2', '4')));
	EXPECT_EQ(GST_VIDEO_FORMAT_UNKNOWN, VLC::videoFormatFromVLC(VLC::fourcc('V', 'A', 'O', 'P'), false));

	// Interlaced 50/1 counts fields, so the denominator is doubled and the fraction left unreduced
	// as 50/2, while 30000/1001 passes unchanged. A rate of 120 and a zero in either part give
	// 0/1, meaning unknown. The whole numbers 29 and 23 become 30000/1001 and 24000/1001 for
	// RealVideo only.
	struct Case
	{
		unsigned rate, base;
		bool progressive, realVideo;
		int numerator, denominator;
	} cases[] = {{50, 1, false, false, 50, 2}, {50, 1, true, false, 50, 1}, {120, 1, true, false, 0, 1},
		{0, 1, true, false, 0, 1}, {25, 0, true, false, 0, 1}, {29, 1, true, true, 30000, 1001},
		{23, 1, true, true, 24000, 1001}, {29, 1, true, false, 29, 1}, {30000, 1001, false, false, 30000, 1001}};
	for (const Case& c : cases)
	{
		const VLC::FrameRate rate = VLC::outputFrameRate(c.rate, c.base, c.progressive, c.realVideo);
		EXPECT_EQ(c.numerator, rate.numerator) << c.rate << "/" << c.base;
		EXPECT_EQ(c.denominator, rate.denominator) << c.rate << "/" << c.base;
	}
}

TEST_F(VLCHelpers, PlaneCopiesStayInsideBothPlanes)
{
	// VLC rows wider than GStreamer's: each row is cut to the stride.
	const int rows = 4;
	std::vector<std::uint8_t> source(1920 * rows);
	// Each byte holds its row number from 1 on, so a row copied from a wrong offset shows. The
	// destination has one byte more than its four rows, which must stay 0.
	for (std::size_t i = 0; i < source.size(); ++i)
		source[i] = static_cast<std::uint8_t>(i / 1920 + 1);
	std::vector<std::uint8_t> destination(1888 * rows + 1, 0);
	ASSERT_TRUE(VLC::copyPlane(destination.data(), 1888, rows, source.data(), 1920, rows));
	EXPECT_EQ(1, destination[0]);
	EXPECT_EQ(2, destination[1888]);
	EXPECT_EQ(4, destination[1888 * 3 + 1887]);
	EXPECT_EQ(0, destination[1888 * rows]);

	// Fewer source rows than destination rows, and the other way round.
	std::vector<std::uint8_t> small(64 * 2, 7);
	std::vector<std::uint8_t> large(64 * 3, 0);
	// The smaller row count decides: two rows are copied and the third keeps its zeros.
	ASSERT_TRUE(VLC::copyPlane(large.data(), 64, 3, small.data(), 64, 2));
	EXPECT_EQ(7, large[64 * 2 - 1]);
	EXPECT_EQ(0, large[64 * 2]);
	ASSERT_TRUE(VLC::copyPlane(small.data(), 64, 2, large.data(), 64, 3));
	EXPECT_FALSE(VLC::copyPlane(nullptr, 64, 2, large.data(), 64, 3));
	EXPECT_FALSE(VLC::copyPlane(small.data(), 64, 0, large.data(), 64, 3));
}

// Any 3.0 text gives 4, with or without a patch number or a name after it. Every other text here
// gives 0, including 3.1.0, a lone 3 and the empty text.
TEST_F(VLCHelpers, VersionTexts)
{
	struct Case
	{
		const char* text;
		int number;
	} cases[] = {{"3.0.24 Vetinari", 4}, {"3.0.0", 4}, {"3.0", 4}, {"4.0.0-dev Otto Chriek", 0}, {"2.2.8 Weatherwax", 0},
		{"3.1.0", 0}, {"3", 0}, {"", 0}};
	for (const Case& c : cases)
		EXPECT_EQ(c.number, VLC::Instance::versionNumber(c.text)) << c.text;
}

// A filter drops a line by emptying the string it is given, so each line is copied into one first.
// The AC-3 filter needs its prefix at the very start and matches case: a leading x or capital
// letters keep the line.
TEST_F(VLCHelpers, ConsoleFilters)
{
	struct Case
	{
		const char* line;
		bool kept;
	} ac3[] = {{"[ac3 @ 0x1234] Invalid channel_layout\n", false}, {"[ac3 @ 0x1] no channel layout given\n", false},
		{"[AC3 @ 0x1] Invalid CHANNEL_LAYOUT\n", true}, {"[ac3 @ 0x1] bit rate too high\n", true},
		{"x [ac3 @ 0x1] channel_layout\n", true}};
	for (const Case& c : ac3)
	{
		Vornex::Foundation::String line(c.line);
		VLC::ConsoleFilters::ac3Line(line);
		EXPECT_EQ(c.kept, !line.empty()) << c.line;
	}

	// A sequence: the warning takes its indented lines with it.
	VLC::ConsoleFilters::resetVLCLineState();
	// The order matters. Indented lines are dropped only while they follow the warning; the plain
	// line ends that, so the next indented line is kept. The state has to be reset first, or lines
	// filtered earlier could change the result.
	const Case sequence[] = {{"[0000561d] main libvlc WARNING: cannot read plugins.dat\n", false},
		{"  more about it\n", false}, {"\tand more\n", false}, {"plain output\n", true}, {"  indented alone\n", true},
		{"[MPEG4 @ 0x1] ac-tex damaged\n", false}, {"[mpeg2video @ 0x1] ac-tex damaged\n", false},
		{"[h264 @ 0x1] mmco: unref short failure\n", true}, {"[0x1] vlc decoder error\n", true}};
	for (const Case& c : sequence)
	{
		Vornex::Foundation::String line(c.line);
		VLC::ConsoleFilters::vlcLine(line);
		EXPECT_EQ(c.kept, !line.empty()) << c.line;
	}
}

} // namespace
