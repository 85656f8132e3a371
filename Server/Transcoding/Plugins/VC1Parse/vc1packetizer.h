/* Start-code packetizer for VC-1 advanced profile: finds the units behind
 * each 00 00 01, parses sequence header, entry point and frame headers, and
 * assembles one block per coded frame. */
#ifndef QUILLON_VC1PACKETIZER_H
#define QUILLON_VC1PACKETIZER_H

#include "vc1block.h"

#include <glib.h>

G_BEGIN_DECLS

#define VC1_IDU_END_OF_SEQUENCE 0x0A
#define VC1_IDU_SLICE 0x0B
#define VC1_IDU_FIELD 0x0C
#define VC1_IDU_FRAME 0x0D
#define VC1_IDU_ENTRY_POINT 0x0E
#define VC1_IDU_SEQUENCE_HEADER 0x0F
#define VC1_IDU_SLICE_USER_DATA 0x1B
#define VC1_IDU_FIELD_USER_DATA 0x1C
#define VC1_IDU_FRAME_USER_DATA 0x1D
#define VC1_IDU_ENTRY_POINT_USER_DATA 0x1E
#define VC1_IDU_SEQUENCE_USER_DATA 0x1F

typedef struct {
  size_t i_extra;
  uint8_t *p_extra;
  unsigned i_width;
  unsigned i_height;
  unsigned i_sar_num;
  unsigned i_sar_den;
  unsigned i_frame_rate;
  unsigned i_frame_rate_base;
} vc1_es_format_t;

typedef struct vc1_packetizer_t vc1_packetizer_t;

/* The packetizer's byte stream: the pending bytes and, for each block
 * pushed, where its bytes begin and its times. */
typedef struct {
  size_t offset;
  int64_t pts;
  int64_t dts;
} vc1_stream_mark_t;

typedef struct {
  uint8_t *data;
  size_t size;                  /* bytes held, from data */
  size_t capacity;
  size_t pos;                   /* read position */
  vc1_stream_mark_t *marks;
  size_t n_marks;
  size_t marks_capacity;
  size_t first_mark;            /* marks before it lie behind the read position */
} vc1_bytestream_t;

typedef struct {
  gboolean have_sequence_header;
  block_t *sequence_header;
  gboolean advanced_profile;
  gboolean interlaced;
  gboolean frame_interpolation;
  gboolean range_reduction;
  gboolean has_b_frames;
  gboolean have_entry_point;
  block_t *entry_point;
  gboolean frame_in_progress;
  int64_t frame_dts;
  int64_t frame_pts;
  block_t *frame;
  block_t **frame_tail;
  size_t frame_size;            /* bytes in the frame chain */
  int64_t interpolated_dts;
} vc1_state_t;

struct vc1_packetizer_t {
  vc1_es_format_t fmt_in;
  vc1_es_format_t fmt_out;
  block_t *(*pf_packetize) (vc1_packetizer_t * ctx, block_t ** pp_block);

  /* start-code state */
  int i_state;
  vc1_bytestream_t bytestream;
  size_t i_offset;
  gboolean b_flushing;
  const uint8_t *p_startcode;
  size_t i_startcode;
  size_t i_au_prepend;
  size_t i_au_min_size;
  void (*pf_reset) (vc1_packetizer_t * ctx, gboolean broken);
  block_t *(*pf_parse) (vc1_packetizer_t * ctx, gboolean * used_ts, block_t * fragment);
  gboolean (*pf_validate) (vc1_packetizer_t * ctx, block_t * frame);

  vc1_state_t vc1;
};

vc1_packetizer_t *vc1_packetizer_new (void);
void vc1_packetizer_close (vc1_packetizer_t * ctx);

/* Takes *pp_block (and clears it); returns the next access unit or NULL.
 * Call again with NULL until it returns NULL. */
block_t *vc1_packetizer_packetize (vc1_packetizer_t * ctx, block_t ** pp_block);

/* End of stream: the units still held, then the frame being assembled.
 * Call until it returns NULL. */
block_t *vc1_packetizer_drain (vc1_packetizer_t * ctx);

/* Copies src to dst without emulation-prevention bytes; the bytes written. */
size_t vc1_decode_ridu (uint8_t * dst, size_t capacity, const uint8_t * src, size_t size);

/* a/b reduced into 32-bit parts (the nearest convergent when too large). */
void vc1_ureduce (unsigned *num, unsigned *den, uint64_t a, uint64_t b);

void vc1_es_format_clear (vc1_es_format_t * fmt);

G_END_DECLS

#endif
