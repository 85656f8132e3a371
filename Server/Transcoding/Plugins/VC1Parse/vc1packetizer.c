/* VC-1 start-code packetizer. The byte stream keeps the pending bytes in
 * one buffer with a mark per pushed block, so a fragment takes the times
 * of the block it starts in, and those times go to one frame only. */
#include "vc1packetizer.h"

#include <gst/gst.h>
#include <string.h>

/* Turns pushed blocks into coded frames, one per call. The bytes enter through bytestream_push,
   packetizer_run cuts them at start codes, and packetize_parse either stores a header or adds the
   unit to the frame chain. A frame is handed out once a later unit shows that it has ended, or by
   vc1_packetizer_drain at the end of the stream. A sequence header and then an entry point must
   arrive before frames are accepted, and a decode time must be known before one is returned. All
   state sits in vc1_packetizer_t, so calls on one context must not overlap. */
enum {
  STATE_NOSYNC,
  STATE_NEXT_SYNC
};

static const uint8_t vc1_startcode[3] = { 0x00, 0x00, 0x01 };

/* Far above any real coded frame: a unit or frame that grows past this is
 * broken input, and is dropped rather than buffered without end. */
#define VC1_MAX_UNIT_SIZE (32 * 1024 * 1024)

/* Bits read past the end are 0. */
typedef struct {
  const uint8_t *data;
  size_t size;
  /* Counted from the top bit of data[0]: bit 10 is the third highest bit of data[1]. */
  size_t bit;
} vc1_bits_t;

/* Reads the most significant bit first: 2 bits and then 3 bits of the byte 0xC0 give 3 and 0. The
   position also moves on past the end, so a header that is too short yields zeros for its missing
   fields and the parsers need no length checks. */
static uint32_t
bits_read (vc1_bits_t * bits, unsigned count)
{
  uint32_t value = 0;
  while (count--) {
    size_t byte = bits->bit >> 3;
    uint32_t b = 0;
    if (byte < bits->size)
      b = (bits->data[byte] >> (7 - (bits->bit & 7))) & 1;
    value = (value << 1) | b;
    bits->bit++;
  }
  return value;
}

static void
bits_skip (vc1_bits_t * bits, unsigned count)
{
  bits->bit += count;
}

/* --- byte stream --- */

static void
bytestream_clear (vc1_bytestream_t * bs)
{
  /* Both allocations stay for reuse; bytestream_free gives them up. */
  bs->size = 0;
  bs->pos = 0;
  bs->n_marks = 0;
  bs->first_mark = 0;
}

static void
bytestream_free (vc1_bytestream_t * bs)
{
  g_free (bs->data);
  g_free (bs->marks);
  memset (bs, 0, sizeof (*bs));
}

/* Moves the first live mark up to the one that holds the read position. */
static void
bytestream_advance_marks (vc1_bytestream_t * bs)
{
  /* Stops at the last mark that does not lie beyond pos: with marks at 0, 50 and 120 and pos at 60
     it is the one at 50. Where two marks share an offset the later one wins, which happens after
     compaction of a fully read stream leaves an old mark at 0. */
  while (bs->first_mark + 1 < bs->n_marks && bs->marks[bs->first_mark + 1].offset <= bs->pos)
    bs->first_mark++;
}

/* Drops consumed bytes and marks once they make up half of what is held,
 * so that many small blocks cost linear time in all. */
static void
bytestream_compact (vc1_bytestream_t * bs, size_t incoming)
{
  size_t i;

  bytestream_advance_marks (bs);
  /* The second test also moves the bytes when the incoming block does not fit behind them, which
     can save growing the buffer. */
  if (bs->pos > 0 && (bs->pos >= bs->size / 2 || incoming > bs->capacity - bs->size)) {
    for (i = bs->first_mark; i < bs->n_marks; i++) {
      vc1_stream_mark_t m = bs->marks[i];
      /* The block being read began before pos, so its offset becomes 0 and its times stay
         available. With pos at 100, marks at 60 and 120 move to 0 and 20. */
      m.offset = m.offset > bs->pos ? m.offset - bs->pos : 0;
      bs->marks[i - bs->first_mark] = m;
    }
    bs->n_marks -= bs->first_mark;
    bs->first_mark = 0;
    if (bs->size > bs->pos)
      memmove (bs->data, bs->data + bs->pos, bs->size - bs->pos);
    bs->size -= bs->pos;
    bs->pos = 0;
  } else if (bs->first_mark > 0 && bs->first_mark >= bs->n_marks / 2) {
    /* The bytes stay in place on this path, so the offsets remain right and just the dead marks
       go. */
    memmove (bs->marks, bs->marks + bs->first_mark, (bs->n_marks - bs->first_mark) * sizeof (*bs->marks));
    bs->n_marks -= bs->first_mark;
    bs->first_mark = 0;
  }
}

/* Copies the bytes; the block still belongs to the caller. Both arrays are grown before anything
   is written, so FALSE means that nothing of this block was added and the stream is still
   consistent. An empty block leaves no mark, so its times are not recorded. */
static gboolean
bytestream_push (vc1_bytestream_t * bs, const block_t * block)
{
  if (block->i_buffer == 0)
    return TRUE;
  bytestream_compact (bs, block->i_buffer);
  /* Keeps the sum below at SIZE_MAX / 2 or less. The doubling cannot wrap either, because it
     happens when the old capacity is smaller than that sum. */
  if (block->i_buffer > SIZE_MAX / 2 - bs->size)
    return FALSE;
  if (bs->size + block->i_buffer > bs->capacity) {
    size_t capacity = MAX (bs->size + block->i_buffer, bs->capacity * 2);
    uint8_t *data = (uint8_t *) g_try_realloc (bs->data, capacity);
    if (!data)
      return FALSE;
    bs->data = data;
    bs->capacity = capacity;
  }
  if (bs->n_marks == bs->marks_capacity) {
    size_t capacity = bs->marks_capacity ? bs->marks_capacity * 2 : 8;
    vc1_stream_mark_t *marks = (vc1_stream_mark_t *) g_try_realloc (bs->marks, capacity * sizeof (*marks));
    if (!marks)
      return FALSE;
    bs->marks = marks;
    bs->marks_capacity = capacity;
  }
  /* Taken before size grows, as this is where the block's first byte lands. */
  bs->marks[bs->n_marks].offset = bs->size;
  bs->marks[bs->n_marks].pts = block->i_pts;
  bs->marks[bs->n_marks].dts = block->i_dts;
  bs->n_marks++;
  memcpy (bs->data + bs->size, block->p_buffer, block->i_buffer);
  bs->size += block->i_buffer;
  return TRUE;
}

/* The mark of the block that holds the read position. */
static vc1_stream_mark_t *
bytestream_mark_at_pos (vc1_bytestream_t * bs)
{
  bytestream_advance_marks (bs);
  if (bs->first_mark < bs->n_marks && bs->marks[bs->first_mark].offset <= bs->pos)
    return &bs->marks[bs->first_mark];
  return NULL;
}

/* Position of the next 00 00 01 at or after from, or -1. */
static gssize
bytestream_find_startcode (const vc1_bytestream_t * bs, size_t from)
{
  const uint8_t *data = bs->data;
  size_t i;

  if (bs->size < 3)
    return -1;
  for (i = from; i + 2 < bs->size; i++) {
    /* A byte above 1 cannot be part of a start code at i, i + 1 or i + 2, so together with the
       loop's own step the search moves on by three. */
    if (data[i + 2] > 1) {
      i += 2;
      continue;
    }
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
      return (gssize) i;
  }
  return -1;
}

/* --- helpers --- */

void
vc1_es_format_clear (vc1_es_format_t * fmt)
{
  g_free (fmt->p_extra);
  memset (fmt, 0, sizeof (*fmt));
}

size_t
vc1_decode_ridu (uint8_t * dst, size_t capacity, const uint8_t * src, size_t size)
{
  const uint8_t *end = src + size;
  size_t written = 0;

  while (src < end && written < capacity) {
    /* 00 00 03 01 becomes 00 00 01. The 03 is removed when another byte follows it and both zeros
       fit in dst; a 00 00 03 at the very end is copied as it is. Stopping at capacity lets callers
       decode just the first bytes of a large unit. */
    if (end - src > 3 && capacity - written >= 2 && src[0] == 0 && src[1] == 0 && src[2] == 3) {
      dst[written++] = 0;
      dst[written++] = 0;
      src += 3;
    } else {
      dst[written++] = *src++;
    }
  }
  return written;
}

static uint64_t
gcd64 (uint64_t a, uint64_t b)
{
  while (b) {
    uint64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

/* 25000/1000 becomes 25/1, and 0/11 becomes 0/1. A zero denominator gives 0/1, so den is never 0
   on return. */
void
vc1_ureduce (unsigned *num, unsigned *den, uint64_t a, uint64_t b)
{
  const uint64_t max = G_MAXUINT32;
  uint64_t g, h0 = 0, h1 = 1, k0 = 1, k1 = 0;

  if (b == 0) {
    *num = 0;
    *den = 1;
    return;
  }
  g = gcd64 (a, b);
  if (g) {
    a /= g;
    b /= g;
  }
  if (a <= max && b <= max) {
    *num = (unsigned) a;
    *den = (unsigned) b;
    return;
  }
  /* Continued fraction: keep the last convergent that still fits. */
  for (;;) {
    uint64_t x = a / b;
    uint64_t h2 = x * h1 + h0;
    uint64_t k2 = x * k1 + k0;
    uint64_t r;
    /* The products can wrap in 64 bits and look small, so x is also compared with max / h1 and max
       / k1 before the new terms are accepted. */
    if (h2 > max || k2 > max || (h1 && x > max / h1) || (k1 && x > max / k1))
      break;
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    r = a % b;
    if (r == 0)
      break;
    a = b;
    b = r;
  }
  /* k1 is still 0 when the first quotient was already above 32 bits, and the result is then capped
     at max/1. */
  if (k1 == 0) {
    /* Even the integer part does not fit. */
    *num = (unsigned) max;
    *den = 1;
    return;
  }
  *num = (unsigned) h1;
  *den = (unsigned) k1;
}

/* Joins the stored sequence header and entry point, start codes included, into the codec data in
   fmt_out. It runs after either one changes and does nothing until both are there. */
static void
build_extra_data (vc1_packetizer_t * ctx)
{
  vc1_state_t *s = &ctx->vc1;
  vc1_es_format_t *fmt = &ctx->fmt_out;
  size_t size;

  if (!s->sequence_header || !s->entry_point)
    return;
  size = s->sequence_header->i_buffer + s->entry_point->i_buffer;
  if (fmt->i_extra != size) {
    uint8_t *extra = (uint8_t *) g_try_realloc (fmt->p_extra, size);
    if (!extra) {
      /* A failed realloc leaves the old buffer allocated, so it is freed here, and i_extra goes to
         0 so that nobody reads stale data. */
      g_free (fmt->p_extra);
      fmt->p_extra = NULL;
      fmt->i_extra = 0;
      return;
    }
    fmt->p_extra = extra;
    fmt->i_extra = size;
  }
  memcpy (fmt->p_extra, s->sequence_header->p_buffer, s->sequence_header->i_buffer);
  memcpy (fmt->p_extra + s->sequence_header->i_buffer, s->entry_point->p_buffer, s->entry_point->i_buffer);
}

/* --- header parsing --- */

static void
parse_sequence_header (vc1_packetizer_t * ctx, const uint8_t * raw, size_t size)
{
  vc1_state_t *s = &ctx->vc1;
  vc1_bits_t bits = { raw, size, 0 };
  /* Repeated headers are parsed again but logged once. This works because packetize_parse sets
     have_sequence_header after this call. */
  const gboolean first = !s->have_sequence_header;
  unsigned profile = bits_read (&bits, 2);

  if (profile == 3) {
    unsigned level = bits_read (&bits, 3);
    /* Skipped fields must keep their exact widths, since one bit too many or too few would shift
       everything read after them. */
    bits_skip (&bits, 2 + 3 + 5 + 1);
    /* The coded value counts pairs of pixels less one: 959 gives 1920 and 539 gives 1080. */
    ctx->fmt_out.i_width = 2 * bits_read (&bits, 12) + 2;
    ctx->fmt_out.i_height = 2 * bits_read (&bits, 12) + 2;
    if (first)
      GST_INFO ("found sequence header for advanced profile level L%d resolution %dx%d", level,
          ctx->fmt_out.i_width, ctx->fmt_out.i_height);
    s->advanced_profile = TRUE;
    s->range_reduction = FALSE;
    s->has_b_frames = TRUE;

    bits_skip (&bits, 1);
    s->interlaced = bits_read (&bits, 1);
    bits_skip (&bits, 1);
    s->frame_interpolation = bits_read (&bits, 1);
    bits_skip (&bits, 2);

    /* Display size and frame rate are optional. When absent, fmt_out keeps what an earlier header
       set, or 0. */
    if (bits_read (&bits, 1)) {
      unsigned display_width = bits_read (&bits, 14) + 1;
      unsigned display_height = bits_read (&bits, 14) + 1;
      /* Stretches the coded size to the display size: 1440x1080 shown as 1920x1080 gives
         2073600:1555200, which is 4:3. With 14-bit display and 12-bit coded fields the products
         stay within 2^27. */
      ctx->fmt_out.i_sar_num = display_width * ctx->fmt_out.i_height;
      ctx->fmt_out.i_sar_den = display_height * ctx->fmt_out.i_width;
      if (first)
        GST_INFO ("display size %dx%d", display_width, display_height);

      /* With this flag set, 4 or 20 more bits must be consumed before the frame rate flag is
         reached. */
      if (bits_read (&bits, 1)) {
        unsigned code = bits_read (&bits, 4);
        unsigned ar_num = 0, ar_den = 0;
        if (code == 15) {
          unsigned w = bits_read (&bits, 8);
          unsigned h = bits_read (&bits, 8);
          vc1_ureduce (&ar_num, &ar_den, w, h);
        } else {
          static const unsigned ratios[][2] = {
            {0, 1}, {1, 1}, {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11}, {20, 11},
            {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {0, 1}, {0, 1}
          };
          vc1_ureduce (&ar_num, &ar_den, ratios[code][0], ratios[code][1]);
        }
        if (first)
          GST_INFO ("aspect ratio %d:%d", ar_num, ar_den);
      }

      if (bits_read (&bits, 1)) {
        uint64_t rate_num = 0, rate_den = 0;
        if (bits_read (&bits, 1)) {
          rate_num = (uint64_t) bits_read (&bits, 16) + 1;
          rate_den = 32;
        } else {
          static const unsigned numerators[] = { 0, 24000, 25000, 30000, 50000, 60000, 48000, 72000 };
          unsigned nr = bits_read (&bits, 8);
          unsigned dr = bits_read (&bits, 4);
          /* A code outside the table gives 0, and the previous frame rate then stays. Codes 3 and
             2 give 30000/1001. */
          rate_num = nr >= 1 && nr <= 7 ? numerators[nr] : 0;
          rate_den = dr == 1 ? 1000 : dr == 2 ? 1001 : 0;
        }
        if (rate_num && rate_den) {
          vc1_ureduce (&ctx->fmt_out.i_frame_rate, &ctx->fmt_out.i_frame_rate_base, rate_num, rate_den);
          if (first)
            GST_INFO ("frame rate %d/%d", ctx->fmt_out.i_frame_rate, ctx->fmt_out.i_frame_rate_base);
        }
      }
    }
  } else {
    s->advanced_profile = FALSE;
    s->interlaced = FALSE;
    if (first)
      GST_INFO ("found sequence header for %s profile", profile == 0 ? "simple" : "main");
    bits_skip (&bits, 22);
    /* This and frame_interpolation are kept because picture_type has to step over one extra bit
       for each. */
    s->range_reduction = bits_read (&bits, 1);
    s->has_b_frames = bits_read (&bits, 3) > 0;
    bits_skip (&bits, 2);
    s->frame_interpolation = bits_read (&bits, 1);
  }
}

/* Reads the picture type from the start of a frame unit, with raw beginning behind the four
   start-code bytes. The flags stored by parse_sequence_header decide the layout, so that header
   has to be parsed first. */
static uint32_t
picture_type (const vc1_state_t * s, const uint8_t * raw, size_t size)
{
  vc1_bits_t bits = { raw, size, 0 };

  if (s->advanced_profile) {
    gboolean field = FALSE;
    /* Interlaced streams put a prefix in front: 0 for a progressive frame, 10 for an interlaced
       frame, 11 for a field pair. */
    if (s->interlaced && bits_read (&bits, 1))
      field = bits_read (&bits, 1);
    if (field) {
      unsigned pair = bits_read (&bits, 3);
      return pair <= 2 ? VC1_BLOCK_FLAG_TYPE_I : pair == 3 ? VC1_BLOCK_FLAG_TYPE_P : VC1_BLOCK_FLAG_TYPE_B;
    }
    /* The type is a variable-length code: 0 is P, 10 is B, 110 is I, 1110 is reported as B and
       1111 as P. */
    if (!bits_read (&bits, 1))
      return VC1_BLOCK_FLAG_TYPE_P;
    if (!bits_read (&bits, 1))
      return VC1_BLOCK_FLAG_TYPE_B;
    if (!bits_read (&bits, 1))
      return VC1_BLOCK_FLAG_TYPE_I;
    return bits_read (&bits, 1) ? VC1_BLOCK_FLAG_TYPE_P : VC1_BLOCK_FLAG_TYPE_B;
  }

  if (s->frame_interpolation)
    bits_skip (&bits, 1);
  bits_skip (&bits, 2);
  if (s->range_reduction)
    bits_skip (&bits, 1);
  if (bits_read (&bits, 1))
    return VC1_BLOCK_FLAG_TYPE_P;
  if (!s->has_b_frames)
    return VC1_BLOCK_FLAG_TYPE_I;
  return bits_read (&bits, 1) ? VC1_BLOCK_FLAG_TYPE_I : VC1_BLOCK_FLAG_TYPE_B;
}

/* --- frame assembly --- */

static void
frame_chain_clear (vc1_state_t * s)
{
  vc1_block_chain_release (s->frame);
  s->frame = NULL;
  /* The tail points into the state itself while the chain is empty, so the context must not be
     copied or moved. */
  s->frame_tail = &s->frame;
  s->frame_size = 0;
  s->frame_in_progress = FALSE;
}

/* Takes the block; FALSE when the frame grew too large and was dropped. */
static gboolean
frame_chain_append (vc1_state_t * s, block_t * block)
{
  /* The first test has to come first: it keeps the subtraction in the second from wrapping. */
  if (block->i_buffer > VC1_MAX_UNIT_SIZE || s->frame_size > VC1_MAX_UNIT_SIZE - block->i_buffer) {
    GST_WARNING ("ParseIDU: frame larger than %d bytes, dropping it", VC1_MAX_UNIT_SIZE);
    frame_chain_clear (s);
    vc1_block_release (block);
    return FALSE;
  }
  s->frame_size += block->i_buffer;
  block->p_next = NULL;
  *s->frame_tail = block;
  s->frame_tail = &block->p_next;
  return TRUE;
}

/* The frame assembled so far as one block with its times. */
static block_t *
complete_frame (vc1_packetizer_t * ctx)
{
  vc1_state_t *s = &ctx->vc1;
  block_t *chain = s->frame;
  block_t *frame;
  uint32_t flags;

  /* The chain is detached up front, so the state is ready for the next frame whichever way this
     returns. */
  s->frame = NULL;
  s->frame_tail = &s->frame;
  s->frame_size = 0;
  s->frame_in_progress = FALSE;
  if (!chain) {
    s->frame_pts = s->frame_dts = VC1_TICK_INVALID;
    return NULL;
  }
  /* packetize_parse puts the picture type on the head of the chain, which may be a user data unit
     in front of the frame. */
  flags = chain->i_flags;

  if ((flags & VC1_BLOCK_FLAG_TYPE_I) && s->sequence_header && s->entry_point) {
    block_t *sh = vc1_block_duplicate (s->sequence_header);
    block_t *ep = vc1_block_duplicate (s->entry_point);
    if (sh && ep) {
      sh->p_next = ep;
      ep->p_next = chain;
      chain = sh;
    } else {
      vc1_block_release (sh);
      vc1_block_release (ep);
    }
  }

  frame = vc1_block_chain_gather (chain);
  if (frame) {
    /* Gathering took the flags of the first block, which may now be the sequence header. */
    frame->i_flags = flags;
    frame->i_dts = s->frame_dts;
    frame->i_pts = s->frame_pts;
    if (s->frame_dts > 0)
      s->interpolated_dts = s->frame_dts;
    if (ctx->fmt_out.i_frame_rate && ctx->fmt_out.i_frame_rate_base) {
      /* A frame without its own decode time takes the one predicted from the frame before it. */
      if (s->frame_dts == VC1_TICK_INVALID)
        frame->i_dts = s->interpolated_dts;
      /* Decode and presentation time coincide for B frames and in streams without B frames. Other
         frames may be shown later than they are decoded, so their missing time stays unset. */
      if (s->frame_pts == VC1_TICK_INVALID && (!s->has_b_frames || (flags & VC1_BLOCK_FLAG_TYPE_B)))
        frame->i_pts = frame->i_dts;
      /* Predicts the next decode time: 25/1 adds 40000 and 30000/1001 adds 33366. The dropped
         fraction adds up only until a frame brings its own decode time. */
      if (s->interpolated_dts > 0)
        s->interpolated_dts += (int64_t) ctx->fmt_out.i_frame_rate_base * 1000000 / ctx->fmt_out.i_frame_rate;
    }
  }
  s->frame_pts = VC1_TICK_INVALID;
  s->frame_dts = VC1_TICK_INVALID;
  return frame;
}

/* Takes the fragment, which must hold at least the four bytes up to its type. It returns the
   previous frame if this unit ends it, and used_ts tells the caller that the fragment's times were
   taken. */
static block_t *
packetize_parse (vc1_packetizer_t * ctx, gboolean * used_ts, block_t * fragment)
{
  vc1_state_t *s = &ctx->vc1;
  const uint8_t type = fragment->p_buffer[3];
  block_t *done = NULL;

  *used_ts = FALSE;

  if (!s->have_sequence_header && type != VC1_IDU_SEQUENCE_HEADER) {
    GST_WARNING ("ParseIDU: waiting for sequence header");
    vc1_block_release (fragment);
    return NULL;
  }
  /* Until the entry point arrives, a repeated sequence header is dropped too. */
  if (s->have_sequence_header && !s->have_entry_point && type != VC1_IDU_ENTRY_POINT) {
    GST_WARNING ("ParseIDU: waiting for entry point");
    vc1_block_release (fragment);
    return NULL;
  }

  /* Slices, fields, their user data and the end of sequence belong to the running frame; another
     unit ends it. This has to precede the steps below, since complete_frame uses the stored
     headers and clears the times that the next frame is about to take. */
  if (s->frame_in_progress && type != VC1_IDU_END_OF_SEQUENCE && type != VC1_IDU_SLICE
      && type != VC1_IDU_FIELD && type != VC1_IDU_SLICE_USER_DATA && type != VC1_IDU_FIELD_USER_DATA
      && type != VC1_IDU_FRAME_USER_DATA)
    done = complete_frame (ctx);

  /* The first timed unit since the last frame supplies the times, often a header. If a block holds
     sequence header, entry point and frame, the frame gets the times that came with the sequence
     header. */
  if (s->frame_dts == VC1_TICK_INVALID && s->frame_pts == VC1_TICK_INVALID) {
    s->frame_dts = fragment->i_dts;
    s->frame_pts = fragment->i_pts;
    *used_ts = TRUE;
  }

  if (type == VC1_IDU_SEQUENCE_HEADER) {
    /* The longest path through parse_sequence_header reads 114 bits, so 32 bytes are ample. */
    uint8_t raw[32];
    size_t n;
    block_t *copy = vc1_block_duplicate (fragment);
    if (copy) {
      vc1_block_release (s->sequence_header);
      s->sequence_header = copy;
    }
    n = vc1_decode_ridu (raw, sizeof (raw), fragment->p_buffer + 4, fragment->i_buffer - 4);
    parse_sequence_header (ctx, raw, n);
    s->have_sequence_header = TRUE;
    build_extra_data (ctx);
    vc1_block_release (fragment);
  } else if (type == VC1_IDU_ENTRY_POINT) {
    block_t *copy = vc1_block_duplicate (fragment);
    if (copy) {
      vc1_block_release (s->entry_point);
      s->entry_point = copy;
    }
    if (!s->have_entry_point)
      GST_DEBUG ("ParseIDU: found entry point");
    s->have_entry_point = TRUE;
    build_extra_data (ctx);
    vc1_block_release (fragment);
  } else {
    if (!frame_chain_append (s, fragment))
      return done;
    if (type == VC1_IDU_FRAME) {
      /* picture_type reads at most 6 bits. */
      uint8_t raw[8];
      size_t n = vc1_decode_ridu (raw, sizeof (raw), fragment->p_buffer + 4, fragment->i_buffer - 4);
      s->frame->i_flags |= picture_type (s, raw, n);
      s->frame_in_progress = TRUE;
    }
  }
  return done;
}

/* Holds back frames until a first decode time is known. Time zero passes, because it is stored as
   1. */
static gboolean
packetize_validate (vc1_packetizer_t * ctx, block_t * frame)
{
  (void) frame;
  if (ctx->vc1.interpolated_dts <= 0) {
    GST_DEBUG ("need a starting pts/dts");
    return FALSE;
  }
  return TRUE;
}

/* Forgets the times, so no frame is returned until a new decode time arrives. The stored headers
   survive; the partial frame is dropped just for broken input. */
static void
packetize_reset (vc1_packetizer_t * ctx, gboolean broken)
{
  vc1_state_t *s = &ctx->vc1;
  if (broken)
    frame_chain_clear (s);
  s->frame_dts = VC1_TICK_INVALID;
  s->frame_pts = VC1_TICK_INVALID;
  s->interpolated_dts = VC1_TICK_INVALID;
}

/* --- start-code state machine --- */

static block_t *
packetizer_run (vc1_packetizer_t * ctx)
{
  vc1_bytestream_t *bs = &ctx->bytestream;

  for (;;) {
    size_t available, fragment_size;
    gssize found;
    vc1_stream_mark_t *mark;
    block_t *fragment, *unit = NULL;
    gboolean used_ts = FALSE;

    /* Here pos is not yet on a start code. Once one is found, pos rests on it and the state
       changes to look for the next one, which marks the end of the unit. */
    if (ctx->i_state == STATE_NOSYNC) {
      found = bytestream_find_startcode (bs, bs->pos + ctx->i_offset);
      if (found < 0) {
        /* Keep what could be the start of a start code. */
        if (bs->size - bs->pos > ctx->i_startcode - 1)
          bs->pos = bs->size - (ctx->i_startcode - 1);
        ctx->i_offset = 0;
        return NULL;
      }
      bs->pos = (size_t) found;
      ctx->i_state = STATE_NEXT_SYNC;
      /* Searching from pos itself would find the same start code again. */
      ctx->i_offset = 1;
    }

    available = bs->size - bs->pos;
    found = bytestream_find_startcode (bs, bs->pos + ctx->i_offset);
    if (found < 0) {
      if (available > VC1_MAX_UNIT_SIZE) {
        GST_WARNING ("no start code in %" G_GSIZE_FORMAT " bytes, dropping them", available);
        bs->pos = bs->size;
        ctx->i_state = STATE_NOSYNC;
        ctx->i_offset = 0;
        return NULL;
      }
      if (!ctx->b_flushing || available == 0) {
        /* Resumes two bytes before the end, as a start code may be split between blocks. With 100
           bytes held, the next search starts at offset 98 and does not scan the rest again. */
        if (available > ctx->i_startcode)
          ctx->i_offset = available - (ctx->i_startcode - 1);
        return NULL;
      }
      /* A bare start code without a type byte is no unit. */
      if (available <= ctx->i_startcode) {
        bs->pos = bs->size;
        ctx->i_state = STATE_NOSYNC;
        ctx->i_offset = 0;
        return NULL;
      }
      fragment_size = available;
    } else {
      fragment_size = (size_t) found - bs->pos;
    }

    /* Fetched before pos moves, so the times are those of the block in which the start code
       begins. The pointer stays valid through pf_parse, which does not touch the byte stream. */
    mark = bytestream_mark_at_pos (bs);
    fragment = vc1_block_alloc (fragment_size + ctx->i_au_prepend);
    if (fragment) {
      memcpy (fragment->p_buffer + ctx->i_au_prepend, bs->data + bs->pos, fragment_size);
      if (mark) {
        fragment->i_pts = mark->pts;
        fragment->i_dts = mark->dts;
      }
    }
    bs->pos += fragment_size;
    ctx->i_offset = 0;
    ctx->i_state = STATE_NOSYNC;

    if (!fragment)
      continue;
    /* Two start codes in a row give a 3-byte fragment, which must not reach pf_parse because that
       reads byte 3. */
    if (fragment->i_buffer < ctx->i_au_min_size) {
      vc1_block_release (fragment);
      continue;
    }
    unit = ctx->pf_parse (ctx, &used_ts, fragment);
    if (used_ts && mark) {
      /* Clearing the mark keeps later units of the same block from using these times a second
         time. */
      mark->pts = VC1_TICK_INVALID;
      mark->dts = VC1_TICK_INVALID;
    }
    if (!unit)
      continue;
    if (!ctx->pf_validate (ctx, unit)) {
      vc1_block_chain_release (unit);
      continue;
    }
    return unit;
  }
}

/* A flagged block is just a signal: its bytes are not used and no unit is returned. Corruption
   also empties the byte stream, while a discontinuity keeps the pending bytes. */
static block_t *
packetizer_packetize (vc1_packetizer_t * ctx, block_t ** pp_block)
{
  block_t *block = pp_block ? *pp_block : NULL;

  if (pp_block)
    *pp_block = NULL;
  if (block) {
    if (block->i_flags & (VC1_BLOCK_FLAG_DISCONTINUITY | VC1_BLOCK_FLAG_CORRUPTED)) {
      const gboolean broken = (block->i_flags & VC1_BLOCK_FLAG_CORRUPTED) != 0;
      if (broken) {
        ctx->i_state = STATE_NOSYNC;
        bytestream_clear (&ctx->bytestream);
        ctx->i_offset = 0;
      }
      ctx->pf_reset (ctx, broken);
      vc1_block_release (block);
      return NULL;
    }
    if (!bytestream_push (&ctx->bytestream, block))
      GST_WARNING ("out of memory, dropping %" G_GSIZE_FORMAT " bytes", block->i_buffer);
    vc1_block_release (block);
  }
  return packetizer_run (ctx);
}

block_t *
vc1_packetizer_packetize (vc1_packetizer_t * ctx, block_t ** pp_block)
{
  return ctx->pf_packetize (ctx, pp_block);
}

block_t *
vc1_packetizer_drain (vc1_packetizer_t * ctx)
{
  block_t *unit;

  /* Lets packetizer_run take the remaining bytes as the last unit, though no start code follows.
     It is reset at once so that later input is cut normally. */
  ctx->b_flushing = TRUE;
  unit = packetizer_run (ctx);
  ctx->b_flushing = FALSE;
  if (unit)
    return unit;

  /* No start code follows the last frame: it ends with the stream. */
  if (ctx->vc1.frame_in_progress) {
    unit = complete_frame (ctx);
    if (unit && !ctx->pf_validate (ctx, unit)) {
      vc1_block_release (unit);
      unit = NULL;
    }
    return unit;
  }
  /* Units left without a frame, such as user data, are dropped here. */
  frame_chain_clear (&ctx->vc1);
  return NULL;
}

vc1_packetizer_t *
vc1_packetizer_new (void)
{
  vc1_packetizer_t *ctx = g_new0 (vc1_packetizer_t, 1);

  ctx->pf_packetize = packetizer_packetize;
  ctx->i_state = STATE_NOSYNC;
  ctx->p_startcode = vc1_startcode;
  ctx->i_startcode = sizeof (vc1_startcode);
  ctx->i_au_prepend = 0;
  ctx->i_au_min_size = 4;
  ctx->pf_reset = packetize_reset;
  ctx->pf_parse = packetize_parse;
  ctx->pf_validate = packetize_validate;
  /* Must be set before the first append, which writes through this pointer. The other fields can
     start as zero, which also means no time. */
  ctx->vc1.frame_tail = &ctx->vc1.frame;
  return ctx;
}

void
vc1_packetizer_close (vc1_packetizer_t * ctx)
{
  if (!ctx)
    return;
  vc1_es_format_clear (&ctx->fmt_in);
  vc1_es_format_clear (&ctx->fmt_out);
  bytestream_free (&ctx->bytestream);
  frame_chain_clear (&ctx->vc1);
  vc1_block_release (ctx->vc1.sequence_header);
  vc1_block_release (ctx->vc1.entry_point);
  g_free (ctx);
}
