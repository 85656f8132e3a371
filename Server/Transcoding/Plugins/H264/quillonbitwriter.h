/* A growing most-significant-bit-first bit writer with the Exp-Golomb
 * codes of H.264. libgstbase exports gst_bit_writer_* with another layout,
 * so ours carries our own prefix. */
#ifndef QUILLON_BIT_WRITER_H
#define QUILLON_BIT_WRITER_H

#include <glib.h>

G_BEGIN_DECLS

/* Capacity grows in steps of this many bits. */
#define QUILLON_BIT_WRITER_ALIGNMENT_SIZE 2048

typedef struct
{
  guint8 *buffer;               /* owned unless handed on by clear (FALSE) */
  guint32 bit_size;             /* bits written */
  guint32 max_bit_capability;   /* bits allocated, a multiple of 2048 */
} QuillonBitWriter;

gboolean quillon_bit_writer_init (QuillonBitWriter * writer, guint32 reserved_bits);
gboolean quillon_bit_writer_auto_grow (QuillonBitWriter * writer, guint32 extra_bits);
gboolean quillon_bit_writer_clear (QuillonBitWriter * writer, gboolean free_data);
gboolean quillon_bit_writer_write_uint_value (QuillonBitWriter * writer, guint32 value, guint nbits);
gboolean quillon_bit_writer_align_byte (QuillonBitWriter * writer, gboolean trailing_bit);
gboolean quillon_bit_writer_write_byte_array (QuillonBitWriter * writer, const guint8 * data, guint len);
gboolean quillon_bit_writer_write_ue (QuillonBitWriter * writer, guint32 value);
gboolean quillon_bit_writer_write_se (QuillonBitWriter * writer, gint32 value);

/* Whole bytes written so far (a partial last byte counts). */
#define QUILLON_BIT_WRITER_BYTE_SIZE(w) (((w)->bit_size + 7) >> 3)

G_END_DECLS

#endif
