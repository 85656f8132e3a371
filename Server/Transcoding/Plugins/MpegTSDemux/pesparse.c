/* PES header parser. Every field is bounded by the buffer length, never by
 * the header's own length fields alone. */
#include "pesparse.h"

/* Reads one PES header into a PESHeader and reports whether it parsed, was malformed or needs more
   bytes. The read pointer moves through the fixed part and then through the optional fields in the
   order of their flag bits; each step checks the remaining bytes before it reads and the marker
   bits before it accepts a value. Pointer results refer to the input, so they last only as long as
   that buffer. vx_init_pes_parser has to run before the first parse, because the log macros use
   the category it creates. */
GST_DEBUG_CATEGORY_STATIC (pes_parser_debug);
#define GST_CAT_DEFAULT pes_parser_debug

/* Compares in gsize after a subtraction that cannot be negative, since data moves only past bytes
   already checked against end. It needs locals named data and end and a need_more label. */
#define NEED(n) G_STMT_START { if ((gsize) (end - data) < (gsize) (n)) goto need_more; } G_STMT_END

/* 33-bit timestamp in 5 bytes with three marker bits */
static gboolean
read_ts (const guint8 * data, guint64 * target)
{
  /* Each marker bit must be 1. The bytes 21 00 05 BF 21 give 65536 + 24448 + 16 = 90000, one
     second at 90 kHz. The four prefix bits of the first byte are not checked. */
  if ((data[0] & 0x01) != 0x01 || (data[2] & 0x01) != 0x01 || (data[4] & 0x01) != 0x01)
    return FALSE;
  *target = ((guint64) (data[0] & 0x0e)) << 29;
  *target |= ((guint64) data[1]) << 22;
  *target |= ((guint64) (data[2] & 0xfe)) << 14;
  *target |= ((guint64) data[3]) << 7;
  *target |= ((guint64) (data[4] & 0xfe)) >> 1;
  return TRUE;
}

/* Only the stream id, lengths, timestamps and fields that are present get written, so the caller
   must zero res beforehand to tell absent fields apart. */
PESParsingResult
vx_mpegts_parse_pes_header (const guint8 * data, gsize length, PESHeader * res)
{
  const guint8 *end = data + length;
  const guint8 *origdata = data;
  guint32 val32;
  guint8 flags;
  guint8 header_data_length;

  g_return_val_if_fail (res != NULL, PES_PARSING_FAILED);

  if (length < 6)
    goto need_more;

  val32 = VX_READ_UINT32_BE (data);
  if ((val32 & 0xffffff00) != 0x00000100) {
    GST_WARNING ("Wrong packet start code 0x%x != 0x000001xx", val32);
    return PES_PARSING_FAILED;
  }
  res->stream_id = val32 & 0xff;
  res->packet_length = VX_READ_UINT16_BE (data + 4);
  /* The length field counts the bytes after itself, so 6 is added for the start code and the
     field. Zero stays zero to keep meaning unbounded. */
  if (res->packet_length)
    res->packet_length += 6;
  res->PTS = res->DTS = res->ESCR = GST_CLOCK_TIME_NONE;
  data += 6;

  /* These stream ids carry no flags or optional fields: the payload starts right after the first 6
     bytes. */
  switch (res->stream_id) {
    case 0xBC:                 /* program stream map */
    case 0xBE:                 /* padding */
    case 0xBF:                 /* private stream 2 */
    case 0xF0:                 /* ECM */
    case 0xF1:                 /* EMM */
    case 0xF2:                 /* DSM-CC */
    case 0xF8:                 /* H.222.1 type E */
    case 0xFF:                 /* program stream directory */
      res->header_size = 6;
      return PES_PARSING_OK;
    default:
      break;
  }

  if (length < 9)
    goto need_more;

  if ((*data & 0xc0) != 0x80) {
    GST_WARNING ("Wrong '0x10' marker before PES_scrambling_control (0x%02x)", *data);
    return PES_PARSING_FAILED;
  }
  res->scrambling_control = (*data >> 4) & 0x3;
  res->flags = *data & 0xf;
  data++;
  flags = *data++;
  header_data_length = *data++;
  /* Nine fixed bytes plus the announced optional part: a header with only a PTS has 5 there and a
     size of 14. The size also covers stuffing, so the payload is found through header_size and not
     through the read position. */
  res->header_size = 9 + header_data_length;
  /* PES_PARSING_OK therefore implies that header_size bytes are present, and callers may subtract
     it from their length without underflow. */
  if (length < res->header_size)
    goto need_more;

  if ((flags & 0xc0) == 0x40)
    GST_WARNING ("Invalid PTS_DTS_flag (0x01 is forbidden)");

  if (flags & 0x80) {
    NEED (5);
    if (!read_ts (data, &res->PTS)) {
      GST_WARNING ("bad PTS value");
      return PES_PARSING_FAILED;
    }
    data += 5;
  }
  if ((flags & 0xc0) == 0xc0) {
    NEED (5);
    if (!read_ts (data, &res->DTS)) {
      GST_WARNING ("bad DTS value");
      return PES_PARSING_FAILED;
    }
    data += 5;
  }
  if (flags & 0x20) {
    guint64 base;
    guint16 ext;
    NEED (6);
    if ((data[0] & 0x04) != 0x04 || (data[2] & 0x04) != 0x04 || (data[4] & 0x04) != 0x04
        || (data[5] & 0x01) != 0x01) {
      GST_WARNING ("bad ESCR value");
      return PES_PARSING_FAILED;
    }
    /* The 33-bit base is split around marker bits into 3, 2+8+5, and 2+8+5 bits. It counts at 90
       kHz and ext adds the 27 MHz remainder: base 90000 with ext 0 gives 27000000, one second. */
    base = ((guint64) (data[0] & 0x38)) << 27;
    base |= ((guint64) (data[0] & 0x03)) << 28;
    base |= ((guint64) data[1]) << 20;
    base |= ((guint64) (data[2] & 0xf8)) << 12;
    base |= ((guint64) (data[2] & 0x03)) << 13;
    base |= ((guint64) data[3]) << 5;
    base |= ((guint64) (data[4] & 0xf8)) >> 3;
    ext = ((data[4] & 0x03) << 7) | (data[5] >> 1);
    res->ESCR = base * 300 + ext;
    data += 6;
  }
  if (flags & 0x10) {
    NEED (3);
    val32 = VX_READ_UINT24_BE (data);
    if ((val32 & 0x800001) != 0x800001) {
      GST_WARNING ("Invalid ES_rate markers 0x%0x", val32);
      return PES_PARSING_FAILED;
    }
    /* The field counts units of 50 bytes per second, so 20000 becomes 1000000. */
    res->ES_rate = ((val32 >> 1) & 0x3fffff) * 50;
    data += 3;
  }
  if (flags & 0x08) {
    NEED (1);
    res->trick_mode = *data++;
  }
  if (flags & 0x04) {
    NEED (1);
    if (!(*data & 0x80)) {
      GST_WARNING ("Invalid original_copy_info marker bit: 0x%0x", *data);
      return PES_PARSING_FAILED;
    }
    res->additional_copy_info = *data++ & 0x7f;
  }
  if (flags & 0x02) {
    NEED (2);
    res->previous_PES_packet_CRC = VX_READ_UINT16_BE (data);
    data += 2;
  }
  if (flags & 0x01) {
    guint8 ext_flags;
    NEED (1);
    ext_flags = res->extension_flags = *data++;
    if (ext_flags & 0x80) {
      NEED (16);
      res->private_data = data;
      data += 16;
    }
    if (ext_flags & 0x40) {
      NEED (1);
      res->pack_header_size = *data++;
      NEED (res->pack_header_size);
      res->pack_header = data;
      data += res->pack_header_size;
    }
    if (ext_flags & 0x20) {
      NEED (2);
      if ((data[0] & 0x80) != 0x80 || (data[1] & 0x80) != 0x80) {
        GST_WARNING ("Invalid program_packet_sequence_counter marker 0x%0x", VX_READ_UINT16_BE (data));
        return PES_PARSING_FAILED;
      }
      res->program_packet_sequence_counter = data[0] & 0x7f;
      res->MPEG1_MPEG2_identifier = (data[1] >> 6) & 0x01;
      res->original_stuff_length = data[1] & 0x3f;
      data += 2;
    }
    if (ext_flags & 0x10) {
      NEED (2);
      if ((data[0] & 0xc0) != 0x40) {
        GST_WARNING ("Invalid P-STD_buffer marker 0x%0x", data[0]);
        return PES_PARSING_FAILED;
      }
      /* scale 0: units of 128 bytes, 1: units of 1024 bytes */
      res->P_STD_buffer_size = (VX_READ_UINT16_BE (data) & 0x1fff) << ((data[0] & 0x20) ? 10 : 7);
      data += 2;
    }
    if (ext_flags & 0x01) {
      NEED (1);
      if (!(*data & 0x80)) {
        GST_WARNING ("Invalid extension_field_2 marker 0x%0x", *data);
        return PES_PARSING_FAILED;
      }
      res->extension_field_length = *data++ & 0x7f;
      NEED (res->extension_field_length);
      if (res->extension_field_length) {
        const guint8 *field_end = data + res->extension_field_length;
        /* stream_id_extension_flag 0: a stream id extension follows */
        if (!(data[0] & 0x80)) {
          res->stream_id_extension = data[0] & 0x7f;
          data++;
        } else if (!(data[0] & 0x01)) {
          /* tref_extension_flag 0: a TREF of 5 bytes follows */
          data++;
          if (field_end - data < 5)
            goto need_more;
          data += 5;
        } else {
          data++;
        }
        if (data < field_end)
          res->stream_id_extension_data = data;
        /* Jumps over whatever part of the extension was not interpreted, so the length byte
           decides where it ends. */
        data = field_end;
      }
    }
  }

  GST_DEBUG ("PES header of %u bytes parsed, %" G_GSIZE_FORMAT " bytes read", res->header_size,
      (gsize) (data - origdata));
  return PES_PARSING_OK;

need_more:
  GST_DEBUG ("Not enough data to parse PES header");
  return PES_PARSING_NEED_MORE;
}

void
vx_init_pes_parser (void)
{
  static gsize done = 0;

  /* Registers the category once even when several threads get here together. */
  if (g_once_init_enter (&done)) {
    GST_DEBUG_CATEGORY_INIT (pes_parser_debug, "pesparser", 0, "MPEG PES parser");
    g_once_init_leave (&done, 1);
  }
}
