/* Reads the header of a PES packet (ISO/IEC 13818-1) from the first bytes of
 * the PES. Pointer fields point into the caller's buffer. */
#ifndef QUILLON_PESPARSE_H
#define QUILLON_PESPARSE_H

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include "mpegtsbytes.h"

G_BEGIN_DECLS

typedef enum {
  PES_PARSING_OK,
  PES_PARSING_FAILED,
  PES_PARSING_NEED_MORE
} PESParsingResult;

/* Flag bits of byte 6 */
#define PES_FLAG_PRIORITY        0x08
#define PES_FLAG_DATA_ALIGNMENT  0x04
#define PES_FLAG_COPYRIGHT       0x02
#define PES_FLAG_ORIGINAL_OR_COPY 0x01

typedef struct {
  guint8 stream_id;
  guint32 packet_length;        /* whole PES in bytes, 0 when unbounded */
  guint16 header_size;          /* start code to payload */

  guint8 scrambling_control;
  guint8 flags;
  guint64 PTS;                  /* 90 kHz, GST_CLOCK_TIME_NONE when absent */
  guint64 DTS;
  guint64 ESCR;                 /* 27 MHz */
  guint32 ES_rate;              /* bytes per second */
  guint8 trick_mode;
  guint8 additional_copy_info;
  guint16 previous_PES_packet_CRC;

  guint8 extension_flags;
  const guint8 *private_data;   /* 16 bytes */
  guint8 pack_header_size;
  const guint8 *pack_header;
  gint8 program_packet_sequence_counter;
  gboolean MPEG1_MPEG2_identifier;
  guint8 original_stuff_length;
  guint32 P_STD_buffer_size;
  guint8 extension_field_length;
  guint8 stream_id_extension;
  const guint8 *stream_id_extension_data;
} PESHeader;

PESParsingResult vx_mpegts_parse_pes_header (const guint8 * data, gsize length, PESHeader * res);
void vx_init_pes_parser (void);

G_END_DECLS

#endif
