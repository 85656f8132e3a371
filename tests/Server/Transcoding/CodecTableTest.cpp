/*
 * Checks the codec table both as raw rows and through its lookup functions. The rows form one
 * array that ends with a row of kind VX_CODEC_KIND_NONE, so the tests walk it without a length.
 * Several rows can share a VLC id or a system code, and a lookup then joins their texts in table
 * order. Joined texts and the id list are allocated for the caller, so the tests release them with
 * g_free, for texts through take.
 */
#include "Vornex/Tindral/Transcoding/CodecTable.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Takes ownership of the text. Null becomes "(null)", so a lookup without a result can stand in
// the same comparisons as the others.
std::string take(char* text)
{
	std::string result = text ? text : "(null)";
	g_free(text);
	return result;
}

// Counts from 1, so that 0 is left for no entry. The pointer must point into the table itself, as
// a copied row would give a meaningless difference.
int rowOf(const vx_codec_entry* entry)
{
	return entry ? static_cast<int>(entry - vx_get_all_codec_entries()) + 1 : 0;
}

class CodecTable: public QuillonTest::GStreamerTest
{
};

} // namespace

TEST_F(CodecTable, HasItsRowsAndEndsWithAnEmptyRow)
{
	const vx_codec_entry* rows = vx_get_all_codec_entries();
	int count = 0;
	std::set<std::string> shortNames;
	while (rows[count].kind != VX_CODEC_KIND_NONE)
	{
		shortNames.insert(rows[count].short_name);
		++count;
	}
	EXPECT_EQ(74, count);
	EXPECT_EQ(74u, shortNames.size()); // unique
	// With 74 rows, index 74 is the closing row, and it has no caps.
	EXPECT_EQ(nullptr, rows[74].caps);
	EXPECT_STREQ("video/x-h265,stream-format=(string) { hvc1  },parsed=true,alignment=au", rows[2].caps);
	EXPECT_STREQ("audio/x-private1-lpcm;", rows[72].caps);
	EXPECT_STREQ("audio/x-private-ts-lpcm;", rows[73].caps);

	int videoToolbox = 0;
	for (int i = 0; i < count; ++i)
	{
		if (rows[i].video_toolbox_type)
			++videoToolbox;
		// Every row's caps parse, as the elements built from them need.
		GstCaps* caps = gst_caps_from_string(rows[i].caps);
		EXPECT_NE(nullptr, caps) << rows[i].short_name;
		if (caps)
			gst_caps_unref(caps);
	}
	EXPECT_EQ(10, videoToolbox);
}

TEST_F(CodecTable, FourCharacterCodesFollowEachConvention)
{
	// The two kinds of code pack their characters in opposite orders: a VLC id has the first
	// character in the lowest byte, a system code in the highest. A 0 ends the list of system
	// codes.
	const vx_codec_entry* h264 = vx_get_all_codec_entries();
	EXPECT_EQ(static_cast<uint32_t>('h' | ('2' << 8) | ('6' << 16) | ('4' << 24)), h264->vlc_codec_id);
	EXPECT_EQ(static_cast<uint32_t>(('a' << 24) | ('v' << 16) | ('c' << 8) | '1'), h264->os_types[0]);
	EXPECT_EQ(0u, h264->os_types[1]);
}

TEST_F(CodecTable, JoinsRowsThatShareAVlcId)
{
	struct Case
	{
		uint32_t id;
		const char* shortNames;
	};
	const Case cases[] = {
		{VX_VLC_FOURCC('m', 'p', 'g', 'v'), "mpeg1_mpeg2"},
		{VX_VLC_FOURCC('m', 'p', '4', 'v'), "mpeg4_divx4_divx5"},
		{VX_VLC_FOURCC('D', 'I', 'V', '3'), "divx3_msmpeg3"},
		{VX_VLC_FOURCC('V', 'C', '-', '1'), "wmv3_wmva_wmv3_vc1"},
		{VX_VLC_FOURCC('m', 'p', 'g', 'a'), "mp3_mp2"},
		{VX_VLC_FOURCC('h', '2', '6', '4'), "h264_avc"},
		{VX_VLC_FOURCC('z', 'z', 'z', 'z'), "(null)"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(c.shortNames, take(vx_get_short_name_for_vlc_codec_id(c.id)));

	EXPECT_EQ("video/mpeg,mpegversion=1,systemstream=false,parsed=true;"
		"video/mpeg,mpegversion=2,systemstream=false,parsed=true",
		take(vx_get_caps_for_vlc_codec_id(VX_VLC_FOURCC('m', 'p', 'g', 'v'))));
	EXPECT_EQ("(null)", take(vx_get_caps_for_vlc_codec_id(VX_VLC_FOURCC('z', 'z', 'z', 'z'))));
	EXPECT_EQ(nullptr, vx_codec_entry_for_vlc_codec_id(VX_VLC_FOURCC('z', 'z', 'z', 'z')));
	// Id 0 is looked up like any other and finds the first row that has no VLC id. For an id
	// shared by several rows, such as mpgv, the first of them is returned.
	EXPECT_EQ(2, rowOf(vx_codec_entry_for_vlc_codec_id(0)));
	EXPECT_EQ(5, rowOf(vx_codec_entry_for_vlc_codec_id(VX_VLC_FOURCC('m', 'p', 'g', 'v'))));

	// Joined caps parse as one caps value with a structure per row.
	GstCaps* caps = gst_caps_from_string(take(vx_get_caps_for_vlc_codec_id(VX_VLC_FOURCC('m', 'p', '4', 'v'))).c_str());
	ASSERT_NE(nullptr, caps);
	EXPECT_EQ(3u, gst_caps_get_size(caps));
	gst_caps_unref(caps);
}

TEST_F(CodecTable, ListsEachVlcIdOnce)
{
	uint32_t* ids = vx_get_all_vlc_codec_ids();
	std::set<uint32_t> seen;
	int count = 0;
	while (ids[count] != 0)
	{
		EXPECT_TRUE(seen.insert(ids[count]).second);
		++count;
	}
	// Fewer than the 74 rows, because shared ids are listed once and 0 ends the list and so cannot
	// be an entry.
	EXPECT_EQ(63, count);
	EXPECT_EQ(VX_VLC_FOURCC('h', '2', '6', '4'), ids[0]);
	g_free(ids);
}

TEST_F(CodecTable, FindsCapsBySystemCodecCode)
{
	const std::string mp4v = take(vx_get_caps_for_os_type(VX_OS_FOURCC('m', 'p', '4', 'v')));
	EXPECT_EQ("video/mpeg,mpegversion=4,systemstream=false,parsed=true;video/x-divx,divxversion=4;"
		"video/x-divx,divxversion=5", mp4v);
	EXPECT_EQ("video/x-divx,divxversion=3;video/x-msmpeg,msmpegversion=43",
		take(vx_get_caps_for_os_type(VX_OS_FOURCC('D', 'I', 'V', '3'))));
	EXPECT_EQ("audio/x-eac3,framed=(boolean)true", take(vx_get_caps_for_os_type(VX_OS_FOURCC('C', 'A', 'C', '3'))));
	const std::string aac = "audio/mpeg,mpegversion={2,4},framed=true,stream-format={raw}";
	EXPECT_EQ(aac, take(vx_get_caps_for_os_type(VX_OS_FOURCC('m', 'p', '4', 'a'))));
	EXPECT_EQ(aac, take(vx_get_caps_for_os_type(VX_OS_FOURCC('a', 'a', 'c', ' '))));
	EXPECT_EQ("(null)", take(vx_get_caps_for_os_type(VX_OS_FOURCC('n', 'o', 'n', 'e'))));
	// A system code of 0 finds nothing, unlike a VLC id of 0.
	EXPECT_EQ("(null)", take(vx_get_caps_for_os_type(0)));
}

TEST_F(CodecTable, HardwareRows)
{
	const vx_codec_entry* rows = vx_get_all_codec_entries();
	EXPECT_FALSE(vx_codec_entry_requires_hw_acceleration(nullptr));
	std::set<std::string> hardware;
	for (int i = 0; rows[i].kind != VX_CODEC_KIND_NONE; ++i)
	{
		if (vx_codec_entry_requires_hw_acceleration(&rows[i]))
		{
			hardware.insert(rows[i].short_name);
			// A hardware row directly follows the row whose caps it repeats, so the first row
			// cannot be one; i - 1 relies on this. Its VLC id is 0, which keeps it out of the
			// lookups by a real id.
			EXPECT_STREQ(rows[i - 1].caps, rows[i].caps);
			EXPECT_EQ(0u, rows[i].vlc_codec_id);
		}
	}
	EXPECT_EQ((std::set<std::string>{"h264_avc_hw", "mpeg2_hw", "wmv3_hw", "wmv3_vc1_hw"}), hardware);
}
