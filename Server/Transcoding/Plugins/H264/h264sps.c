/*
 * Rewrites an H.264 sequence parameter set so that its VUI carries the pixel aspect ratio given in
 * caps, and reads the ids of SPS and PPS units. postprocess_sps parses the unit, changes the
 * aspect-ratio fields of the parsed struct, serialises the whole struct through write_sps and its
 * helpers, and escapes the result into a new array. The writers must emit fields in exact syntax
 * order, because the format has no field markers: one missing or extra bit shifts everything after
 * it. If the ratio already matches or a step fails, the caller gets its own array back.
 */
#include "h264sps.h"

#include <string.h>

/* H.264 Table E-1, indexes 1 to 16. */
static const guint16 aspect_ratios[17][2] = {
  {0, 0}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11}, {20, 11}, {32, 11},
  {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3}, {3, 2}, {2, 1}
};

/* Default scaling lists (Tables 7-3 and 7-4), in scan order. */
static const guint8 default_4x4_intra[16] = {
  6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42
};

static const guint8 default_4x4_inter[16] = {
  10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34
};

static const guint8 default_8x8_intra[64] = {
  6, 10, 10, 13, 11, 13, 16, 16, 16, 16, 18, 18, 18, 18, 18, 23,
  23, 23, 23, 23, 23, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27,
  27, 27, 27, 27, 29, 29, 29, 29, 29, 29, 29, 31, 31, 31, 31, 31,
  31, 33, 33, 33, 33, 33, 36, 36, 36, 36, 38, 38, 38, 40, 40, 42
};

static const guint8 default_8x8_inter[64] = {
  9, 13, 13, 15, 13, 15, 17, 17, 17, 17, 19, 19, 19, 19, 19, 21,
  21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 24, 24, 24, 24,
  24, 24, 24, 24, 25, 25, 25, 25, 25, 25, 25, 27, 27, 27, 27, 27,
  27, 28, 28, 28, 28, 28, 30, 30, 30, 30, 32, 32, 32, 33, 33, 35
};

/* Reads one unsigned Exp-Golomb code: count the zeros before the first 1 bit, then read that many
   further bits. The value is 2^zeros - 1 plus those bits. For 00101, two zeros and rest 01 give 3
   + 1 = 4. On FALSE the output is not written, but the reader may already have moved on. */
gboolean
bit_reader_get_ue (GstBitReader * reader, guint32 * out)
{
  guint zeros = 0;
  guint8 bit = 0;
  guint32 rest = 0;

  for (;;) {
    if (!gst_bit_reader_get_bits_uint8 (reader, &bit, 1))
      return FALSE;
    if (bit)
      break;
    /* A 32-bit value has at most 32 leading zeros, so a longer run is rejected here. This also
       keeps the shift below within the width of the type. */
    if (++zeros > 32)
      return FALSE;
  }
  if (zeros == 32) {
    /* 2^32 - 1 + rest only fits for rest 0 */
    if (!gst_bit_reader_get_bits_uint32 (reader, &rest, 32) || rest != 0)
      return FALSE;
    *out = G_MAXUINT32;
    return TRUE;
  }
  /* With no leading zeros the code is the single bit 1, rest stays 0 and the value is 0. */
  if (zeros && !gst_bit_reader_get_bits_uint32 (reader, &rest, zeros))
    return FALSE;
  *out = ((1u << zeros) - 1) + rest;
  return TRUE;
}

/* Expects the NAL header byte first and no start code or length prefix, since the position of the
   id is counted from there. For 67 42 00 1E followed by a byte starting with bit 1, the id is 0. */
guint
get_sps_id (const guint8 * unit, gsize length)
{
  GstBitReader reader;
  guint32 id;

  if (!unit)
    return H264_UNKNOWN_PARAMETER_SET_ID;
  gst_bit_reader_init (&reader, unit, length);
  /* NAL header, profile_idc, the six constraint flags with the two reserved
   * bits, level_idc: the id follows. */
  if (!gst_bit_reader_skip (&reader, 32) || !bit_reader_get_ue (&reader, &id))
    return H264_UNKNOWN_PARAMETER_SET_ID;
  return id & 0xFF;
}

guint
get_pps_id (const guint8 * unit, gsize length)
{
  GstBitReader reader;
  guint32 id;

  if (!unit)
    return H264_UNKNOWN_PARAMETER_SET_ID;
  gst_bit_reader_init (&reader, unit, length);
  /* In a PPS the id comes directly after the one-byte NAL header. A next byte starting with bits
     010 gives id 1. */
  if (!gst_bit_reader_skip (&reader, 8) || !bit_reader_get_ue (&reader, &id))
    return H264_UNKNOWN_PARAMETER_SET_ID;
  return id & 0xFF;
}

/* The results are gathered with &=, so a failed write does not stop the sequence but leaves ok
   FALSE, and the caller must then drop the whole output. The other writers here work the same way. */
gboolean
h264_postprocess_write_hdr_parameters (QuillonBitWriter * w, const GstH264HRDParams * hrd)
{
  gboolean ok = TRUE;
  guint i;

  ok &= quillon_bit_writer_write_ue (w, hrd->cpb_cnt_minus1);
  ok &= quillon_bit_writer_write_uint_value (w, hrd->bit_rate_scale, 4);
  ok &= quillon_bit_writer_write_uint_value (w, hrd->cpb_size_scale, 4);
  /* The count is stored minus one, so 0 still means one entry. The bound of 32 keeps the index
     inside the parsed arrays. */
  for (i = 0; i <= hrd->cpb_cnt_minus1 && i < 32; i++) {
    ok &= quillon_bit_writer_write_ue (w, hrd->bit_rate_value_minus1[i]);
    ok &= quillon_bit_writer_write_ue (w, hrd->cpb_size_value_minus1[i]);
    ok &= quillon_bit_writer_write_uint_value (w, hrd->cbr_flag[i], 1);
  }
  ok &= quillon_bit_writer_write_uint_value (w, hrd->initial_cpb_removal_delay_length_minus1, 5);
  ok &= quillon_bit_writer_write_uint_value (w, hrd->cpb_removal_delay_length_minus1, 5);
  ok &= quillon_bit_writer_write_uint_value (w, hrd->dpb_output_delay_length_minus1, 5);
  ok &= quillon_bit_writer_write_uint_value (w, hrd->time_offset_length, 5);
  return ok;
}

/* Tells whether the SPS syntax for this profile has the chroma format, bit depth and scaling
   matrix fields. For other profiles write_sps must leave them out, or a decoder would read them as
   log2_max_frame_num_minus4 and what follows. */
static gboolean
profile_has_chroma_info (guint8 profile_idc)
{
  switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
      return TRUE;
    default:
      return FALSE;
  }
}

/* Writes one scaling list with its present flag. A list equal to its reference is sent as the
   single bit 0, as the decoder then falls back to that same reference. The comparison is bytewise,
   so list and reference must use the same scan order. */
static gboolean
write_scaling_list (QuillonBitWriter * w, const guint8 * list, const guint8 * reference, guint size)
{
  gboolean ok = TRUE;
  /* The decoder starts its prediction from 8, so the first delta must be taken against 8 too. */
  gint last = 8;
  guint i;

  if (memcmp (list, reference, size) == 0)
    return quillon_bit_writer_write_uint_value (w, 0, 1);
  ok &= quillon_bit_writer_write_uint_value (w, 1, 1);
  for (i = 0; i < size; i++) {
    /* delta_scale is taken modulo 256 by the reader: keep it in -128..127 */
    gint delta = ((gint) list[i] - last + 256) % 256;
    /* Example: going from 8 to 6 gives 254, written as -2. Going from 8 to 200 gives 192, written
       as -64, and the decoder gets 200 back from 8 - 64 modulo 256. */
    if (delta > 127)
      delta -= 256;
    ok &= quillon_bit_writer_write_se (w, delta);
    last = list[i];
  }
  return ok;
}

static gboolean
write_scaling_matrix (QuillonBitWriter * w, const GstH264SPS * sps)
{
  /* Fall-back rule A: the reference of each list */
  const guint8 *refs4[6] = {
    default_4x4_intra, sps->scaling_lists_4x4[0], sps->scaling_lists_4x4[1],
    default_4x4_inter, sps->scaling_lists_4x4[3], sps->scaling_lists_4x4[4]
  };
  /* The 8x8 lists alternate intra and inter for Y, Cb and Cr. The two Y lists fall back to the
     defaults, and each later one to the list two places before it, which has the same prediction
     type. */
  const guint8 *refs8[6] = {
    default_8x8_intra, default_8x8_inter, sps->scaling_lists_8x8[0],
    sps->scaling_lists_8x8[1], sps->scaling_lists_8x8[2], sps->scaling_lists_8x8[3]
  };
  /* The Cb and Cr 8x8 lists are coded only for 4:4:4 (chroma_format_idc 3), so other formats have
     six 4x4 and two 8x8 lists. */
  guint lists = sps->chroma_format_idc == 3 ? 12 : 8;
  gboolean ok = TRUE;
  guint i;

  for (i = 0; i < lists; i++) {
    if (i < 6)
      ok &= write_scaling_list (w, sps->scaling_lists_4x4[i], refs4[i], 16);
    else
      ok &= write_scaling_list (w, sps->scaling_lists_8x8[i - 6], refs8[i - 6], 64);
  }
  return ok;
}

/* Writes the VUI in syntax order. Each optional group follows its own present flag, so a zeroed
   struct with just the aspect ratio set produces the ratio and a 0 for every other flag. */
static gboolean
write_vui (QuillonBitWriter * w, const GstH264VUIParams * vui)
{
  gboolean ok = TRUE;

  ok &= quillon_bit_writer_write_uint_value (w, vui->aspect_ratio_info_present_flag, 1);
  if (vui->aspect_ratio_info_present_flag) {
    ok &= quillon_bit_writer_write_uint_value (w, vui->aspect_ratio_idc, 8);
    /* 255 is the Extended_SAR code: the ratio is then spelled out in two 16-bit fields. Any other
       code stands alone. */
    if (vui->aspect_ratio_idc == 255) {
      ok &= quillon_bit_writer_write_uint_value (w, vui->sar_width, 16);
      ok &= quillon_bit_writer_write_uint_value (w, vui->sar_height, 16);
    }
  }
  ok &= quillon_bit_writer_write_uint_value (w, vui->overscan_info_present_flag, 1);
  if (vui->overscan_info_present_flag)
    ok &= quillon_bit_writer_write_uint_value (w, vui->overscan_appropriate_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, vui->video_signal_type_present_flag, 1);
  if (vui->video_signal_type_present_flag) {
    ok &= quillon_bit_writer_write_uint_value (w, vui->video_format, 3);
    ok &= quillon_bit_writer_write_uint_value (w, vui->video_full_range_flag, 1);
    ok &= quillon_bit_writer_write_uint_value (w, vui->colour_description_present_flag, 1);
    if (vui->colour_description_present_flag) {
      ok &= quillon_bit_writer_write_uint_value (w, vui->colour_primaries, 8);
      ok &= quillon_bit_writer_write_uint_value (w, vui->transfer_characteristics, 8);
      ok &= quillon_bit_writer_write_uint_value (w, vui->matrix_coefficients, 8);
    }
  }
  ok &= quillon_bit_writer_write_uint_value (w, vui->chroma_loc_info_present_flag, 1);
  if (vui->chroma_loc_info_present_flag) {
    ok &= quillon_bit_writer_write_ue (w, vui->chroma_sample_loc_type_top_field);
    ok &= quillon_bit_writer_write_ue (w, vui->chroma_sample_loc_type_bottom_field);
  }
  ok &= quillon_bit_writer_write_uint_value (w, vui->timing_info_present_flag, 1);
  if (vui->timing_info_present_flag) {
    ok &= quillon_bit_writer_write_uint_value (w, vui->num_units_in_tick, 32);
    ok &= quillon_bit_writer_write_uint_value (w, vui->time_scale, 32);
    ok &= quillon_bit_writer_write_uint_value (w, vui->fixed_frame_rate_flag, 1);
  }
  ok &= quillon_bit_writer_write_uint_value (w, vui->nal_hrd_parameters_present_flag, 1);
  if (vui->nal_hrd_parameters_present_flag)
    ok &= h264_postprocess_write_hdr_parameters (w, &vui->nal_hrd_parameters);
  ok &= quillon_bit_writer_write_uint_value (w, vui->vcl_hrd_parameters_present_flag, 1);
  if (vui->vcl_hrd_parameters_present_flag)
    ok &= h264_postprocess_write_hdr_parameters (w, &vui->vcl_hrd_parameters);
  /* This flag is shared by both HRD structures, so it is written once after them and only if at
     least one is there. */
  if (vui->nal_hrd_parameters_present_flag || vui->vcl_hrd_parameters_present_flag)
    ok &= quillon_bit_writer_write_uint_value (w, vui->low_delay_hrd_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, vui->pic_struct_present_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, vui->bitstream_restriction_flag, 1);
  if (vui->bitstream_restriction_flag) {
    ok &= quillon_bit_writer_write_uint_value (w, vui->motion_vectors_over_pic_boundaries_flag, 1);
    ok &= quillon_bit_writer_write_ue (w, vui->max_bytes_per_pic_denom);
    ok &= quillon_bit_writer_write_ue (w, vui->max_bits_per_mb_denom);
    ok &= quillon_bit_writer_write_ue (w, vui->log2_max_mv_length_horizontal);
    ok &= quillon_bit_writer_write_ue (w, vui->log2_max_mv_length_vertical);
    ok &= quillon_bit_writer_write_ue (w, vui->num_reorder_frames);
    ok &= quillon_bit_writer_write_ue (w, vui->max_dec_frame_buffering);
  }
  return ok;
}

/* Serialises the parsed SPS as an RBSP, header byte included but without emulation prevention. The
   caller has to escape the bytes before they can serve as a NAL unit. */
static gboolean
write_sps (QuillonBitWriter * w, const GstH264SPS * sps)
{
  gboolean ok = TRUE;
  guint i;

  /* 0x67 is nal_ref_idc 3 with NAL type 7 (SPS). The header is fixed and not copied from the
     source unit. */
  ok &= quillon_bit_writer_write_uint_value (w, 0x67, 8);
  ok &= quillon_bit_writer_write_uint_value (w, sps->profile_idc, 8);
  ok &= quillon_bit_writer_write_uint_value (w, sps->constraint_set0_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, sps->constraint_set1_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, sps->constraint_set2_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, sps->constraint_set3_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, sps->constraint_set4_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, sps->constraint_set5_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, 0, 2);
  ok &= quillon_bit_writer_write_uint_value (w, sps->level_idc, 8);
  /* The id has to stay the same, because picture parameter sets refer to their SPS by it. */
  ok &= quillon_bit_writer_write_ue (w, (guint32) sps->id);
  if (profile_has_chroma_info (sps->profile_idc)) {
    ok &= quillon_bit_writer_write_ue (w, sps->chroma_format_idc);
    if (sps->chroma_format_idc == 3)
      ok &= quillon_bit_writer_write_uint_value (w, sps->separate_colour_plane_flag, 1);
    ok &= quillon_bit_writer_write_ue (w, sps->bit_depth_luma_minus8);
    ok &= quillon_bit_writer_write_ue (w, sps->bit_depth_chroma_minus8);
    ok &= quillon_bit_writer_write_uint_value (w, sps->qpprime_y_zero_transform_bypass_flag, 1);
    ok &= quillon_bit_writer_write_uint_value (w, sps->scaling_matrix_present_flag, 1);
    if (sps->scaling_matrix_present_flag)
      ok &= write_scaling_matrix (w, sps);
  }
  ok &= quillon_bit_writer_write_ue (w, sps->log2_max_frame_num_minus4);
  ok &= quillon_bit_writer_write_ue (w, sps->pic_order_cnt_type);
  /* Type 2 carries no further fields, so it has no branch. */
  if (sps->pic_order_cnt_type == 0) {
    ok &= quillon_bit_writer_write_ue (w, sps->log2_max_pic_order_cnt_lsb_minus4);
  } else if (sps->pic_order_cnt_type == 1) {
    ok &= quillon_bit_writer_write_uint_value (w, sps->delta_pic_order_always_zero_flag, 1);
    ok &= quillon_bit_writer_write_se (w, sps->offset_for_non_ref_pic);
    ok &= quillon_bit_writer_write_se (w, sps->offset_for_top_to_bottom_field);
    ok &= quillon_bit_writer_write_ue (w, sps->num_ref_frames_in_pic_order_cnt_cycle);
    for (i = 0; i < sps->num_ref_frames_in_pic_order_cnt_cycle; i++)
      ok &= quillon_bit_writer_write_se (w, sps->offset_for_ref_frame[i]);
  }
  ok &= quillon_bit_writer_write_ue (w, sps->num_ref_frames);
  ok &= quillon_bit_writer_write_uint_value (w, sps->gaps_in_frame_num_value_allowed_flag, 1);
  ok &= quillon_bit_writer_write_ue (w, sps->pic_width_in_mbs_minus1);
  ok &= quillon_bit_writer_write_ue (w, sps->pic_height_in_map_units_minus1);
  ok &= quillon_bit_writer_write_uint_value (w, sps->frame_mbs_only_flag, 1);
  if (!sps->frame_mbs_only_flag)
    ok &= quillon_bit_writer_write_uint_value (w, sps->mb_adaptive_frame_field_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, sps->direct_8x8_inference_flag, 1);
  ok &= quillon_bit_writer_write_uint_value (w, sps->frame_cropping_flag, 1);
  if (sps->frame_cropping_flag) {
    ok &= quillon_bit_writer_write_ue (w, sps->frame_crop_left_offset);
    ok &= quillon_bit_writer_write_ue (w, sps->frame_crop_right_offset);
    ok &= quillon_bit_writer_write_ue (w, sps->frame_crop_top_offset);
    ok &= quillon_bit_writer_write_ue (w, sps->frame_crop_bottom_offset);
  }
  ok &= quillon_bit_writer_write_uint_value (w, sps->vui_parameters_present_flag, 1);
  if (sps->vui_parameters_present_flag)
    ok &= write_vui (w, &sps->vui_parameters);
  /* rbsp trailing bits */
  ok &= quillon_bit_writer_write_uint_value (w, 1, 1);
  /* After the stop bit the last byte is filled with zeros. If the stop bit is bit 14 of the
     output, two zeros bring it to 16. */
  ok &= quillon_bit_writer_align_byte (w, FALSE);
  return ok;
}

/* Inserts 03 before any byte of 0 to 3 that would follow two zero bytes, so that no start code can
   appear inside the unit. 00 00 00 00 01 becomes 00 00 03 00 00 03 01. The check looks at the
   output, so an inserted 03 ends a run of zeros and bytes already in out count as well. rbsp must
   not point into out, whose storage can move when it grows. */
void
h264_append_escaped (GByteArray * out, const guint8 * rbsp, gsize length)
{
  static const guint8 escape = 0x03;
  gsize i;

  for (i = 0; i < length; i++) {
    if (rbsp[i] <= 3 && out->len >= 2 && out->data[out->len - 1] == 0 && out->data[out->len - 2] == 0)
      g_byte_array_append (out, &escape, 1);
    g_byte_array_append (out, &rbsp[i], 1);
  }
}

/* Gives 0/0 if the SPS states no usable ratio: no VUI, no aspect-ratio info, code 0 or a reserved
   code. That never equals a caps ratio, whose terms are at least 1, so such an SPS is rewritten
   even for 1/1. */
static void
sps_aspect_ratio (const GstH264SPS * sps, guint * n, guint * d)
{
  const GstH264VUIParams *vui = &sps->vui_parameters;

  *n = *d = 0;
  if (!sps->vui_parameters_present_flag || !vui->aspect_ratio_info_present_flag)
    return;
  if (vui->aspect_ratio_idc >= 1 && vui->aspect_ratio_idc <= 16) {
    *n = aspect_ratios[vui->aspect_ratio_idc][0];
    *d = aspect_ratios[vui->aspect_ratio_idc][1];
  } else if (vui->aspect_ratio_idc == 255) {
    *n = vui->sar_width;
    *d = vui->sar_height;
  }
}

/* Consumes the caller's reference to unit and hands back one to the returned array, so callers
   must go on with the result and not with the old pointer. A NULL or very short unit, or one that
   does not parse, comes back as it is. */
GByteArray *
postprocess_sps (GByteArray * unit, const GstCaps * caps, guint * num_ref_frames)
{
  GstH264NalUnit nalu;
  GstH264SPS sps;
  GstStructure *s;
  gint par_n = 0, par_d = 0;
  guint sps_n, sps_d, idc;
  QuillonBitWriter writer;
  GByteArray *rewritten;
  gboolean written;

  if (!unit || unit->len < 2)
    return unit;
  /* The NAL descriptor is filled by hand because the unit has no prefix to scan for. It borrows
     unit->data, so unit must stay alive until parsing is done. */
  memset (&nalu, 0, sizeof (nalu));
  nalu.data = unit->data;
  nalu.size = unit->len;
  nalu.offset = 0;
  nalu.header_bytes = 1;
  nalu.type = GST_H264_NAL_SPS;
  nalu.ref_idc = (unit->data[0] >> 5) & 3;
  nalu.valid = TRUE;
  memset (&sps, 0, sizeof (sps));
  if (gst_h264_parse_sps (&nalu, &sps) != GST_H264_PARSER_OK)
    return unit;
  /* Set before the caps are looked at, so the caller gets the count even when nothing is
     rewritten. */
  if (num_ref_frames)
    *num_ref_frames = sps.num_ref_frames;

  if (!caps || gst_caps_get_size (caps) == 0)
    goto unchanged;
  s = gst_caps_get_structure (caps, 0);
  if (!gst_structure_get_fraction (s, "pixel-aspect-ratio", &par_n, &par_d) || par_n < 1 || par_d < 1)
    goto unchanged;
  sps_aspect_ratio (&sps, &sps_n, &sps_d);
  /* The terms are compared as they stand, not as quotients: an SPS with 24:22 differs from caps
     with 12/11 and is rewritten. */
  if ((guint) par_n == sps_n && (guint) par_d == sps_d)
    goto unchanged;

  /* Without a VUI in the source, each of its flags must be 0, or write_vui would add groups the
     stream never had. */
  if (!sps.vui_parameters_present_flag)
    memset (&sps.vui_parameters, 0, sizeof (sps.vui_parameters));
  sps.vui_parameters_present_flag = 1;
  sps.vui_parameters.aspect_ratio_info_present_flag = 1;
  sps.vui_parameters.aspect_ratio_idc = 255;
  /* Prefers a table code to the longer explicit form. 12/11 matches index 2, while 118/81 matches
     none and stays at 255 with explicit terms. */
  for (idc = 1; idc <= 16; idc++) {
    if (aspect_ratios[idc][0] == (guint) par_n && aspect_ratios[idc][1] == (guint) par_d) {
      sps.vui_parameters.aspect_ratio_idc = idc;
      break;
    }
  }
  if (sps.vui_parameters.aspect_ratio_idc == 255) {
    /* sar_width and sar_height have 16 bits each */
    if (par_n > G_MAXUINT16 || par_d > G_MAXUINT16)
      goto unchanged;
    sps.vui_parameters.sar_width = (guint16) par_n;
    sps.vui_parameters.sar_height = (guint16) par_d;
  }

  quillon_bit_writer_init (&writer, 0);
  written = write_sps (&writer, &sps);
  if (!written) {
    quillon_bit_writer_clear (&writer, TRUE);
    goto unchanged;
  }
  /* The 16 spare bytes leave room for escape bytes. The array grows by itself if more are needed. */
  rewritten = g_byte_array_sized_new (QUILLON_BIT_WRITER_BYTE_SIZE (&writer) + 16);
  h264_append_escaped (rewritten, writer.buffer, QUILLON_BIT_WRITER_BYTE_SIZE (&writer));
  quillon_bit_writer_clear (&writer, TRUE);
  gst_h264_sps_clear (&sps);
  /* The old array is released only now that the new one is complete, so the earlier failure paths
     can still return it. */
  g_byte_array_unref (unit);
  return rewritten;

/* Reached only after a successful parse, so sps is valid to clear. Changes made to sps so far are
   dropped and the unit's bytes are untouched. */
unchanged:
  gst_h264_sps_clear (&sps);
  return unit;
}
