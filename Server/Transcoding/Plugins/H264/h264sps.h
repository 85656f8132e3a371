/* Parameter-set helpers of the H.264 stream elements: the SPS aspect-ratio
 * rewrite and the ids by which SPS and PPS are compared. */
#ifndef QUILLON_H264_SPS_H
#define QUILLON_H264_SPS_H

#include "quillonbitwriter.h"

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/base/gstbitreader.h>
#include <gst/codecparsers/gsth264parser.h>

G_BEGIN_DECLS

/* Id of a unit that cannot be read; two such units count as equal. */
#define H264_UNKNOWN_PARAMETER_SET_ID 255

/* Takes one SPS NAL unit (header byte first, no prefix) and returns the unit
 * to store: the same array, or a rewritten one carrying the caps'
 * "pixel-aspect-ratio" in its VUI (the given array is then released).
 * num_ref_frames (may be NULL) receives the SPS's num_ref_frames when it
 * parses. */
GByteArray *postprocess_sps (GByteArray * unit, const GstCaps * caps, guint * num_ref_frames);

/* Appends one hrd_parameters() structure. */
gboolean h264_postprocess_write_hdr_parameters (QuillonBitWriter * writer, const GstH264HRDParams * hrd);

guint get_sps_id (const guint8 * unit, gsize length);
guint get_pps_id (const guint8 * unit, gsize length);
gboolean bit_reader_get_ue (GstBitReader * reader, guint32 * out);

/* Appends the emulation-prevented copy of an RBSP to out. */
void h264_append_escaped (GByteArray * out, const guint8 * rbsp, gsize length);

G_END_DECLS

#endif
