// The bit writer and the SPS rewrite of the H.264 stream elements: bit
// patterns, the aspect-ratio rewrite checked by the stock SPS parser, and
// the parameter-set ids.

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif

#include "H264/h264sps.h"
#include "H264/quillonbitwriter.h"
#include "VideoFixers/EncodedStream.h"

#include "QuillonTest/Gst/GStreamerTest.h"

#include <gst/codecparsers/gsth264parser.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using QuillonTest::EncodedStream;

namespace {

// Checks the bit writer, the escaping step and the SPS rewrite from the bits upward. The helpers
// form one path: an SPS is cut from a real encoder record or built with the bit writer, rewrite()
// sends it with caps text through postprocess_sps, and GStreamer's own parser reads both the old
// and the new unit. Comparing the two parsed structures shows whether just the aspect ratio moved.
// Units pass between the helpers as byte vectors, escaped and with their NAL header byte, so the
// GLib arrays stay inside the helpers.
class H264SpsRewrite: public QuillonTest::GStreamerTest
{
};

// Reads the highest bit of each byte first, so i = 9 takes buffer[1] shifted right by 6. The loop
// stops at bit_size, which keeps the zero-filled rest of the buffer out of the string.
std::string bitsOf(const QuillonBitWriter& writer)
{
	std::string bits;
	for (guint32 i = 0; i < writer.bit_size; ++i)
		bits += (writer.buffer[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
	return bits;
}

// The bytes are copied into a new array that belongs to the caller, so the vector may go away at
// once.
GByteArray* arrayOf(const std::vector<std::uint8_t>& bytes)
{
	GByteArray* array = g_byte_array_new();
	g_byte_array_append(array, bytes.data(), bytes.size());
	return array;
}

std::vector<std::uint8_t> bytesOf(const GByteArray* array)
{
	return std::vector<std::uint8_t>(array->data, array->data + array->len);
}

// Builds the NAL unit by hand, because the bytes have neither a start code nor a length in front.
// The offset stays 0 from the memset, and header_bytes = 1 makes the parser skip the NAL header.
// After a successful parse the callers release the structure with gst_h264_sps_clear.
bool parseSps(const std::vector<std::uint8_t>& unit, GstH264SPS& sps)
{
	GstH264NalUnit nalu;
	std::memset(&nalu, 0, sizeof(nalu));
	nalu.data = const_cast<guint8*>(unit.data());
	nalu.size = unit.size();
	nalu.header_bytes = 1;
	nalu.type = GST_H264_NAL_SPS;
	nalu.valid = TRUE;
	std::memset(&sps, 0, sizeof(sps));
	return gst_h264_parse_sps(&nalu, &sps) == GST_H264_PARSER_OK;
}

// The first SPS of an avcC record.
std::vector<std::uint8_t> firstSps(const std::vector<std::uint8_t>& codecData)
{
	// Bytes 6 and 7 hold the SPS length, high byte first, and the unit itself starts at byte 8.
	// With 0x00 0x08 there, bytes 8 to 15 are returned. at() throws on a record too short to hold
	// the length, but the length itself must fit the record.
	const size_t length = (codecData.at(6) << 8) | codecData.at(7);
	return std::vector<std::uint8_t>(codecData.begin() + 8, codecData.begin() + 8 + length);
}

// A High-profile SPS without VUI whose scaling lists all fall back.
std::vector<std::uint8_t> craftedSps(unsigned id, unsigned constraintFlags)
{
	QuillonBitWriter w;
	quillon_bit_writer_init(&w, 0);
	quillon_bit_writer_write_uint_value(&w, 0x67, 8);
	quillon_bit_writer_write_uint_value(&w, 100, 8);
	// The first flag is the highest of the six bits: 0x3C is 111100 and sets flags 0 to 3, while
	// 0x04 is 000100 and sets flag 3 alone. The two reserved bits that follow complete the byte.
	quillon_bit_writer_write_uint_value(&w, constraintFlags, 6);
	quillon_bit_writer_write_uint_value(&w, 0, 2);
	quillon_bit_writer_write_uint_value(&w, 30, 8);
	quillon_bit_writer_write_ue(&w, id);
	quillon_bit_writer_write_ue(&w, 1); // chroma_format_idc
	quillon_bit_writer_write_ue(&w, 0);
	quillon_bit_writer_write_ue(&w, 0);
	quillon_bit_writer_write_uint_value(&w, 0, 1);
	quillon_bit_writer_write_uint_value(&w, 1, 1); // seq_scaling_matrix_present_flag
	// There are eight flags because chroma_format_idc is 1; the value 3 would need twelve.
	quillon_bit_writer_write_uint_value(&w, 0, 8); // no list present: fall-back rule A
	quillon_bit_writer_write_ue(&w, 0);
	quillon_bit_writer_write_ue(&w, 0);
	quillon_bit_writer_write_ue(&w, 2);
	quillon_bit_writer_write_ue(&w, 3); // num_ref_frames
	quillon_bit_writer_write_uint_value(&w, 0, 1);
	// Sizes are stored in macroblocks minus one: 9 means 10 * 16 = 160 pixels across, and the 7
	// below means 8 * 16 = 128 pixels down.
	quillon_bit_writer_write_ue(&w, 9);
	quillon_bit_writer_write_ue(&w, 7);
	quillon_bit_writer_write_uint_value(&w, 1, 1);
	quillon_bit_writer_write_uint_value(&w, 1, 1);
	quillon_bit_writer_write_uint_value(&w, 0, 1);
	quillon_bit_writer_write_uint_value(&w, 0, 1); // no VUI
	// The stop bit must come before the zero padding, since it marks where the payload ends.
	quillon_bit_writer_write_uint_value(&w, 1, 1);
	quillon_bit_writer_align_byte(&w, FALSE);
	GByteArray* escaped = g_byte_array_new();
	// The parser takes out emulation prevention bytes, so the raw bits have to be escaped first.
	// The writer's buffer is read here and may be cleared only afterwards.
	h264_append_escaped(escaped, w.buffer, QUILLON_BIT_WRITER_BYTE_SIZE(&w));
	std::vector<std::uint8_t> unit = bytesOf(escaped);
	g_byte_array_unref(escaped);
	quillon_bit_writer_clear(&w, TRUE);
	return unit;
}

// postprocess_sps takes over the array it is given and returns the one to release, which may or
// may not be the same. For that reason only the result is unreferenced here; releasing the
// argument too would free it twice. The caps stay with this function.
std::vector<std::uint8_t> rewrite(const std::vector<std::uint8_t>& unit, const char* caps, guint* numRefFrames = nullptr)
{
	GstCaps* c = gst_caps_from_string(caps);
	GByteArray* out = postprocess_sps(arrayOf(unit), c, numRefFrames);
	std::vector<std::uint8_t> bytes = bytesOf(out);
	g_byte_array_unref(out);
	gst_caps_unref(c);
	return bytes;
}

// Everything but the aspect ratio must survive the rewrite.
void expectSameExceptAspect(const GstH264SPS& a, const GstH264SPS& b)
{
	EXPECT_EQ(a.id, b.id);
	EXPECT_EQ(a.profile_idc, b.profile_idc);
	EXPECT_EQ(a.constraint_set0_flag, b.constraint_set0_flag);
	EXPECT_EQ(a.constraint_set1_flag, b.constraint_set1_flag);
	EXPECT_EQ(a.constraint_set2_flag, b.constraint_set2_flag);
	EXPECT_EQ(a.constraint_set3_flag, b.constraint_set3_flag);
	EXPECT_EQ(a.constraint_set4_flag, b.constraint_set4_flag);
	EXPECT_EQ(a.constraint_set5_flag, b.constraint_set5_flag);
	EXPECT_EQ(a.level_idc, b.level_idc);
	EXPECT_EQ(a.chroma_format_idc, b.chroma_format_idc);
	EXPECT_EQ(a.scaling_matrix_present_flag, b.scaling_matrix_present_flag);
	// The parser fills absent lists with their fall-back values, so a list that is written out in
	// one SPS and left absent in the other still compares equal.
	EXPECT_EQ(0, std::memcmp(a.scaling_lists_4x4, b.scaling_lists_4x4, sizeof(a.scaling_lists_4x4)));
	EXPECT_EQ(0, std::memcmp(a.scaling_lists_8x8, b.scaling_lists_8x8, sizeof(a.scaling_lists_8x8)));
	EXPECT_EQ(a.log2_max_frame_num_minus4, b.log2_max_frame_num_minus4);
	EXPECT_EQ(a.pic_order_cnt_type, b.pic_order_cnt_type);
	EXPECT_EQ(a.log2_max_pic_order_cnt_lsb_minus4, b.log2_max_pic_order_cnt_lsb_minus4);
	EXPECT_EQ(a.num_ref_frames, b.num_ref_frames);
	EXPECT_EQ(a.width, b.width);
	EXPECT_EQ(a.height, b.height);
	EXPECT_EQ(a.frame_mbs_only_flag, b.frame_mbs_only_flag);
	EXPECT_EQ(a.direct_8x8_inference_flag, b.direct_8x8_inference_flag);
	EXPECT_EQ(a.frame_cropping_flag, b.frame_cropping_flag);
	EXPECT_EQ(a.crop_rect_width, b.crop_rect_width);
	EXPECT_EQ(a.crop_rect_height, b.crop_rect_height);
	// The order of the arguments matters: a is the SPS before the rewrite. If it had no VUI, the
	// rewrite adds one to b and there is nothing in a to compare it with.
	if (a.vui_parameters_present_flag)
	{
		const GstH264VUIParams& x = a.vui_parameters;
		const GstH264VUIParams& y = b.vui_parameters;
		EXPECT_EQ(x.video_signal_type_present_flag, y.video_signal_type_present_flag);
		EXPECT_EQ(x.timing_info_present_flag, y.timing_info_present_flag);
		EXPECT_EQ(x.num_units_in_tick, y.num_units_in_tick);
		EXPECT_EQ(x.time_scale, y.time_scale);
		EXPECT_EQ(x.nal_hrd_parameters_present_flag, y.nal_hrd_parameters_present_flag);
		EXPECT_EQ(x.bitstream_restriction_flag, y.bitstream_restriction_flag);
		EXPECT_EQ(x.num_reorder_frames, y.num_reorder_frames);
		EXPECT_EQ(x.max_dec_frame_buffering, y.max_dec_frame_buffering);
	}
}

} // namespace

TEST_F(H264SpsRewrite, BitWriterPatterns)
{
	struct Case
	{
		const char* name;
		// A plain function pointer is enough, because the lambdas below capture nothing.
		void (*write)(QuillonBitWriter*);
		const char* bits;
	};
	// ue(v) writes v + 1 in binary behind one zero fewer than it has digits: 3 becomes 100 with
	// two zeros in front, 00100. se maps 1 to ue(1) and -1 to ue(2), hence 010 and 011. The 12
	// bits of 0xABC leave half a byte, which the alignment fills with 1111.
	const Case cases[] = {
		{"ue(0)", [](QuillonBitWriter* w) { quillon_bit_writer_write_ue(w, 0); }, "1"},
		{"ue(3)", [](QuillonBitWriter* w) { quillon_bit_writer_write_ue(w, 3); }, "00100"},
		{"se(1)", [](QuillonBitWriter* w) { quillon_bit_writer_write_se(w, 1); }, "010"},
		{"se(-1)", [](QuillonBitWriter* w) { quillon_bit_writer_write_se(w, -1); }, "011"},
		{"12 bits, aligned with ones", [](QuillonBitWriter* w)
			{
				quillon_bit_writer_write_uint_value(w, 0xABC, 12);
				quillon_bit_writer_align_byte(w, TRUE);
			}, "1010101111001111"},
		{"uint across bytes", [](QuillonBitWriter* w)
			{
				quillon_bit_writer_write_uint_value(w, 1, 3);
				quillon_bit_writer_write_uint_value(w, 0x1FF, 9);
			}, "001111111111"},
	};
	for (const Case& c : cases)
	{
		QuillonBitWriter w;
		quillon_bit_writer_init(&w, 0);
		c.write(&w);
		EXPECT_EQ(c.bits, bitsOf(w)) << c.name;
		quillon_bit_writer_clear(&w, TRUE);
	}
}

TEST_F(H264SpsRewrite, BitWriterGrowsInZeroFilledSteps)
{
	QuillonBitWriter w;
	quillon_bit_writer_init(&w, 0);
	// A writer set up with size 0 has no capacity until the first write, which brings 2048 bits,
	// or 256 bytes.
	EXPECT_EQ(0u, w.max_bit_capability);
	quillon_bit_writer_write_uint_value(&w, 1, 1);
	EXPECT_EQ(2048u, w.max_bit_capability);
	// Byte 0 holds the bit just written, so the check for zeros starts at byte 1.
	for (int i = 1; i < 256; ++i)
		EXPECT_EQ(0, w.buffer[i]);
	const guint8 bytes[3] = {1, 2, 3};
	// Pads the single bit to a full byte, which is where the 8 in the expected size comes from.
	quillon_bit_writer_align_byte(&w, FALSE);
	EXPECT_FALSE(quillon_bit_writer_write_byte_array(&w, bytes, 0));
	for (int i = 0; i < 300; ++i)
		EXPECT_TRUE(quillon_bit_writer_write_byte_array(&w, bytes, 3));
	// 300 rounds of 3 bytes follow the first byte: 8 + 7200 = 7208 bits, well past the first 2048,
	// so the buffer had to grow with its contents kept.
	EXPECT_EQ(8u + 900 * 8, w.bit_size);
	EXPECT_EQ(0u, w.max_bit_capability % 2048);
	// The 900 bytes fill indices 1 to 900, so the last one is the 3 that ends the pattern.
	EXPECT_EQ(3, w.buffer[900]);
	quillon_bit_writer_clear(&w, TRUE);
}

TEST_F(H264SpsRewrite, AspectRatioWrittenAndEverythingElseKept)
{
	EncodedStream stream = EncodedStream::h264(5);
	const std::vector<std::uint8_t> original = firstSps(stream.codecData());
	GstH264SPS before;
	ASSERT_TRUE(parseSps(original, before));

	struct Case
	{
		const char* par;
		int idc;
		int sarWidth, sarHeight;
	};
	// Ratios in the standard's table are written as an index: 14 is 4:3, 16 is 2:1 and 2 is 12:11.
	// 5:4 is not in the table, so it needs index 255 with width and height written out; the zeros
	// in the other rows are never compared.
	const Case cases[] = {{"4/3", 14, 0, 0}, {"2/1", 16, 0, 0}, {"5/4", 255, 5, 4}, {"12/11", 2, 0, 0}};
	for (const Case& c : cases)
	{
		guint numRefFrames = 0;
		const std::vector<std::uint8_t> out
			= rewrite(original, (std::string("video/x-h264,pixel-aspect-ratio=") + c.par).c_str(), &numRefFrames);
		EXPECT_EQ(before.num_ref_frames, numRefFrames);
		GstH264SPS after;
		ASSERT_TRUE(parseSps(out, after)) << c.par;
		EXPECT_EQ(0x67, out[0]);
		EXPECT_TRUE(after.vui_parameters_present_flag);
		EXPECT_TRUE(after.vui_parameters.aspect_ratio_info_present_flag);
		EXPECT_EQ(c.idc, after.vui_parameters.aspect_ratio_idc) << c.par;
		if (c.idc == 255)
		{
			EXPECT_EQ(c.sarWidth, after.vui_parameters.sar_width);
			EXPECT_EQ(c.sarHeight, after.vui_parameters.sar_height);
		}
		expectSameExceptAspect(before, after);
		// The structure is parsed anew in each round, so it is cleared here, while "before" has to
		// last until the loop ends.
		gst_h264_sps_clear(&after);
	}
	gst_h264_sps_clear(&before);
}

TEST_F(H264SpsRewrite, UnchangedWhenNothingToDo)
{
	EncodedStream stream = EncodedStream::h264(5);
	const std::vector<std::uint8_t> original = firstSps(stream.codecData());
	// x264 writes 1:1 for square pixels; no ratio in the caps; a broken ratio.
	for (const char* caps : {"video/x-h264,pixel-aspect-ratio=1/1", "video/x-h264", "video/x-h264,pixel-aspect-ratio=0/1"})
		EXPECT_EQ(original, rewrite(original, caps)) << caps;
	// This unit stops after the profile byte and can't be parsed; the input must come back byte
	// for byte even though the caps ask for a new ratio.
	const std::vector<std::uint8_t> garbage = {0x67, 0xFF};
	EXPECT_EQ(garbage, rewrite(garbage, "video/x-h264,pixel-aspect-ratio=4/3"));
}

TEST_F(H264SpsRewrite, SpsWithoutVuiAndFallBackScalingLists)
{
	const std::vector<std::uint8_t> original = craftedSps(3, 0x3C); // constraint_set2..5
	GstH264SPS before;
	ASSERT_TRUE(parseSps(original, before));
	ASSERT_FALSE(before.vui_parameters_present_flag);
	ASSERT_TRUE(before.scaling_matrix_present_flag);

	const std::vector<std::uint8_t> out = rewrite(original, "video/x-h264,pixel-aspect-ratio=4/3");
	GstH264SPS after;
	ASSERT_TRUE(parseSps(out, after));
	EXPECT_EQ(14, after.vui_parameters.aspect_ratio_idc);
	// The added VUI carries the ratio alone, with its other parts flagged as absent.
	EXPECT_FALSE(after.vui_parameters.timing_info_present_flag);
	EXPECT_FALSE(after.vui_parameters.bitstream_restriction_flag);
	expectSameExceptAspect(before, after);
	// Lists equal to their fall-back are written as absent: 8 zero flags,
	// not 8 lists of deltas.
	EXPECT_LT(out.size(), original.size() + 4);
	// Byte 2 holds the six flags and the two reserved bits, here 0x3C shifted left by 2, or 0xF0.
	EXPECT_EQ(original[2], out[2]) << "constraint flags kept";
	gst_h264_sps_clear(&before);
	gst_h264_sps_clear(&after);
}

TEST_F(H264SpsRewrite, ParameterSetIds)
{
	// Constraint flags 3 to 5 do not hide the id.
	for (unsigned flags : {0x00u, 0x04u, 0x3Cu, 0x3Fu})
		for (unsigned id : {0u, 1u, 7u, 31u})
		{
			const std::vector<std::uint8_t> sps = craftedSps(id, flags);
			EXPECT_EQ(id, get_sps_id(sps.data(), sps.size())) << "flags " << flags << " id " << id;
		}
	const std::vector<std::uint8_t> sps = craftedSps(5, 0);
	// Four bytes cover the header, profile, flags and level, so the data ends just before the id.
	// 255 is the answer when no id can be read.
	EXPECT_EQ(255u, get_sps_id(sps.data(), 4));
	EXPECT_EQ(255u, get_sps_id(nullptr, 0));
	const std::uint8_t pps[] = {0x68, 0x28}; // ue 00101 = 4
	EXPECT_EQ(4u, get_pps_id(pps, sizeof(pps)));
	EXPECT_EQ(255u, get_pps_id(pps, 1));
	// 48 zero bits never reach the 1 that ends the run of leading zeros, so the reader has to give
	// up instead of running past the end.
	const std::uint8_t zeros[] = {0x68, 0, 0, 0, 0, 0, 0};
	EXPECT_EQ(255u, get_pps_id(zeros, sizeof(zeros)));
}

TEST_F(H264SpsRewrite, EmulationPrevention)
{
	struct Case
	{
		std::vector<std::uint8_t> in, out;
	};
	// A 0x03 goes in when two zeros are followed by a byte of 3 or less. The count of zeros
	// restarts after it, so five zeros need two insertions, and 0x04 needs none. A 0x03 from the
	// payload is escaped as well, otherwise a decoder would drop it.
	const Case cases[] = {
		{{0x00, 0x00, 0x01}, {0x00, 0x00, 0x03, 0x01}},
		{{0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00, 0x00}},
		{{0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00}},
		{{0x00, 0x00, 0x04}, {0x00, 0x00, 0x04}},
		{{0x67, 0x00, 0x00, 0x03}, {0x67, 0x00, 0x00, 0x03, 0x03}},
	};
	for (const Case& c : cases)
	{
		GByteArray* out = g_byte_array_new();
		h264_append_escaped(out, c.in.data(), c.in.size());
		EXPECT_EQ(c.out, bytesOf(out));
		g_byte_array_unref(out);
	}
}
