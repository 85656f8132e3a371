/*
 * Builds a bit string in a heap buffer that grows on demand. The write calls reserve room through
 * quillon_bit_writer_auto_grow and then advance bit_size, and the Exp-Golomb calls are built on
 * the plain integer write. A writer must be initialised before use and cleared afterwards.
 */
#include "quillonbitwriter.h"

#include <string.h>

gboolean
quillon_bit_writer_init (QuillonBitWriter * writer, guint32 reserved_bits)
{
  writer->buffer = NULL;
  writer->bit_size = 0;
  writer->max_bit_capability = 0;
  if (reserved_bits)
    return quillon_bit_writer_auto_grow (writer, reserved_bits);
  return TRUE;
}

gboolean
quillon_bit_writer_auto_grow (QuillonBitWriter * writer, guint32 extra_bits)
{
  guint64 wanted = (guint64) writer->bit_size + extra_bits;
  guint32 used_bytes, new_bytes;

  if (wanted <= writer->max_bit_capability)
    return TRUE;
  wanted = (wanted + QUILLON_BIT_WRITER_ALIGNMENT_SIZE - 1)
      / QUILLON_BIT_WRITER_ALIGNMENT_SIZE * QUILLON_BIT_WRITER_ALIGNMENT_SIZE;
  /* Sizes are counted in 32-bit bit counts. */
  if (wanted > G_MAXUINT32 - QUILLON_BIT_WRITER_ALIGNMENT_SIZE)
    return FALSE;
  new_bytes = (guint32) (wanted >> 3);
  used_bytes = (writer->bit_size + 7) >> 3;
  /* g_realloc leaves the added bytes undefined. They are zeroed because integer writes only OR
     bits in, while the partly filled last byte counts as used and is kept. */
  writer->buffer = g_realloc (writer->buffer, new_bytes);
  memset (writer->buffer + used_bytes, 0, new_bytes - used_bytes);
  writer->max_bit_capability = (guint32) wanted;
  return TRUE;
}

gboolean
quillon_bit_writer_clear (QuillonBitWriter * writer, gboolean free_data)
{
  if (free_data)
    g_free (writer->buffer);
  /* With free_data FALSE the pointer is lost here, so the caller must have saved it and now has to
     free it. */
  writer->buffer = NULL;
  writer->bit_size = 0;
  writer->max_bit_capability = 0;
  return TRUE;
}

gboolean
quillon_bit_writer_write_uint_value (QuillonBitWriter * writer, guint32 value, guint nbits)
{
  if (nbits == 0)
    return TRUE;
  if (nbits > 32 || !quillon_bit_writer_auto_grow (writer, nbits))
    return FALSE;
  /* Fills byte by byte, highest bits first. Writing the 5 bits 10110 at bit_size 5 puts 101 into
     the three free bits and 10 at the top of the next byte. */
  while (nbits > 0) {
    guint free_in_byte = 8 - (writer->bit_size & 7);
    guint take = MIN (free_in_byte, nbits);
    guint32 part = (value >> (nbits - take)) & ((1u << take) - 1);

    writer->buffer[writer->bit_size >> 3] |= (guint8) (part << (free_in_byte - take));
    writer->bit_size += take;
    nbits -= take;
  }
  return TRUE;
}

gboolean
quillon_bit_writer_align_byte (QuillonBitWriter * writer, gboolean trailing_bit)
{
  guint missing = (8 - (writer->bit_size & 7)) & 7;

  if (missing == 0)
    return TRUE;
  return quillon_bit_writer_write_uint_value (writer, trailing_bit ? (1u << missing) - 1 : 0, missing);
}

gboolean
quillon_bit_writer_write_byte_array (QuillonBitWriter * writer, const guint8 * data, guint len)
{
  /* memcpy works on whole bytes, so the position must be byte-aligned. */
  g_assert ((writer->bit_size & 7) == 0);
  if (len == 0)
    return FALSE;
  if ((guint64) len * 8 > G_MAXUINT32 || !quillon_bit_writer_auto_grow (writer, len * 8))
    return FALSE;
  memcpy (writer->buffer + (writer->bit_size >> 3), data, len);
  writer->bit_size += len * 8;
  return TRUE;
}

/* Example: value 4 is coded as 5 (101), so n is 2 and the output is 00101. */
gboolean
quillon_bit_writer_write_ue (QuillonBitWriter * writer, guint32 value)
{
  guint64 coded = (guint64) value + 1;
  guint n = 0;

  while ((coded >> n) > 1)
    n++;
  /* n leading zeros, then the n + 1 bits of value + 1 */
  if (!quillon_bit_writer_write_uint_value (writer, 0, n))
    return FALSE;
  if (n + 1 > 32) {
    return quillon_bit_writer_write_uint_value (writer, 1, 1)
        && quillon_bit_writer_write_uint_value (writer, (guint32) coded, 32);
  }
  return quillon_bit_writer_write_uint_value (writer, (guint32) coded, n + 1);
}

/* Maps 0, 1, -1, 2, -2 to the unsigned codes 0, 1, 2, 3, 4. */
gboolean
quillon_bit_writer_write_se (QuillonBitWriter * writer, gint32 value)
{
  if (value > 0)
    return quillon_bit_writer_write_ue (writer, (guint32) (2 * (gint64) value - 1));
  return quillon_bit_writer_write_ue (writer, (guint32) (-2 * (gint64) value));
}
