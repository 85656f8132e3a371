/* AAC framing readers and writers (ISO/IEC 14496-3 ADTS, AudioSpecificConfig
 * and LOAS/LATM). All reads go through a bounded bit reader. */
#include "aacframing.h"

#include <gst/base/gstbitreader.h>
#include <string.h>

/* Can only be used in a function that has a truncated label: a read past the end jumps there and
   leaves value unassigned. The value argument must be a guint32 variable, since its address is
   passed on. */
#define GET_BITS(reader, value, bits) \
  G_STMT_START { \
    if (!gst_bit_reader_get_bits_uint32 ((reader), &(value), (bits))) \
      goto truncated; \
  } G_STMT_END

/* Same contract as GET_BITS, for fields whose content does not matter. */
#define SKIP_BITS(reader, bits) \
  G_STMT_START { \
    if (!gst_bit_reader_skip ((reader), (bits))) \
      goto truncated; \
  } G_STMT_END

/* Reports failure only through the zeroed header: header_length stays 0 unless a complete header
   with a sync word was found. The bytes FF F1 50 80, followed by the rest of the header, give
   length 7, object type 2, sampling index 4 and channel configuration 2. */
void
aac_parse_adts_header (const guint8 * data, gsize size, AacAdtsHeader * header)
{
  GstBitReader reader;
  guint32 sync = 0, protection_absent = 0, profile = 0, index = 0, channels = 0;

  memset (header, 0, sizeof (*header));
  if (size < AAC_ADTS_HEADER_SIZE)
    return;
  gst_bit_reader_init (&reader, data, size);
  /* The unchecked reads rely on the size test above; together they take 26 bits, less than the
     fixed header holds. */
  sync = gst_bit_reader_get_bits_uint32_unchecked (&reader, 12);
  if (sync != 0xFFF)
    return;
  gst_bit_reader_skip_unchecked (&reader, 3);
  protection_absent = gst_bit_reader_get_bits_uint32_unchecked (&reader, 1);
  if (!protection_absent && size < 9)
    return;
  profile = gst_bit_reader_get_bits_uint32_unchecked (&reader, 2);
  index = gst_bit_reader_get_bits_uint32_unchecked (&reader, 4);
  gst_bit_reader_skip_unchecked (&reader, 1);
  channels = gst_bit_reader_get_bits_uint32_unchecked (&reader, 3);

  /* Without protection_absent a 16-bit CRC follows the 7 fixed bytes. */
  header->header_length = protection_absent ? 7 : 9;
  /* The two-bit ADTS profile stores the object type minus one. */
  header->object_type = profile + 1;
  header->sampling_index = index;
  header->channel_config = channels;
}

/* Packs 5 bits of object type, 4 of sampling index and 4 of channel configuration, then three zero
   bits. Object type 2, index 4 and 2 channels give 12 10 in hex. */
void
aac_codec_data_from_adts (const AacAdtsHeader * header, guint8 config[2])
{
  config[0] = (guint8) ((header->object_type << 3) | (header->sampling_index >> 1));
  config[1] = (guint8) (((header->sampling_index & 1) << 7) | (header->channel_config << 3));
}

static gboolean
read_object_type (GstBitReader * reader, guint * object_type)
{
  guint32 type = 0, extension = 0;

  GET_BITS (reader, type, 5);
  /* 31 is an escape: six more bits give types from 32 to 95. */
  if (type == 31) {
    GET_BITS (reader, extension, 6);
    type = 32 + extension;
  }
  *object_type = type;
  return TRUE;
truncated:
  return FALSE;
}

/* The sampling frequency index; 15 means an explicit 24-bit rate follows. */
static gboolean
read_sampling_index (GstBitReader * reader, guint * index)
{
  guint32 value = 0;

  GET_BITS (reader, value, 4);
  if (value == 15)
    SKIP_BITS (reader, 24);
  *index = value;
  return TRUE;
truncated:
  return FALSE;
}

/* The fields of an AudioSpecificConfig up to the core object type, with
 * SBR (5) and PS (29) signalling followed to the core type. */
static gboolean
read_config_head (GstBitReader * reader, AacConfig * config)
{
  guint32 channels = 0;
  guint extension_index = 0;

  if (!read_object_type (reader, &config->object_type))
    return FALSE;
  if (!read_sampling_index (reader, &config->sampling_index))
    return FALSE;
  GET_BITS (reader, channels, 4);
  config->channel_config = channels;
  /* With SBR or PS signalling the first index is the core rate and stays in config. The extension
     rate is read just to move past it, and the second object type replaces the first. Type 5,
     index 7, channels 2, extension index 4, type 2 ends as type 2, index 7, channels 2. */
  if (config->object_type == 5 || config->object_type == 29) {
    if (!read_sampling_index (reader, &extension_index))
      return FALSE;
    if (!read_object_type (reader, &config->object_type))
      return FALSE;
  }
  return TRUE;
truncated:
  return FALSE;
}

gboolean
aac_parse_config_for_adts (const guint8 * data, gsize size, AacConfig * config)
{
  GstBitReader reader;

  memset (config, 0, sizeof (*config));
  if (!data || size < 2)
    return FALSE;
  gst_bit_reader_init (&reader, data, size);
  if (!read_config_head (&reader, config))
    return FALSE;
  /* These are the limits of the ADTS fields: two bits for object type minus one, a sampling index
     from the rate table, three bits for channels. An explicit rate, index 15, is refused because
     ADTS has no place for it. On FALSE, config may still hold the values read. */
  return config->object_type >= 1 && config->object_type <= 4 && config->sampling_index < 13
      && config->channel_config <= 7;
}

/* Expects a config accepted by aac_parse_config_for_adts; larger values would spill into
   neighbouring fields or be cut off. Returns FALSE with the header untouched when the frame would
   be too long. */
gboolean
aac_write_adts_header (const AacConfig * config, gsize payload_size, guint8 header[AAC_ADTS_HEADER_SIZE])
{
  const gsize length = payload_size + AAC_ADTS_HEADER_SIZE;

  if (length > AAC_ADTS_MAX_FRAME_SIZE)
    return FALSE;
  header[0] = 0xFF;
  /* Ends the sync word and marks MPEG-4, layer 0 and no CRC, which is why the header has no
     checksum bytes. */
  header[1] = 0xF1;
  header[2] = (guint8) (((config->object_type - 1) << 6) | ((config->sampling_index & 0xF) << 2)
      | ((config->channel_config >> 2) & 1));
  /* The 13-bit length, header included, is spread over three bytes as 2, 8 and 3 bits. A payload
     of 300 with a 7-byte header gives 307: 0 here, 0x26 in the next byte and 3 in the top bits of
     the one after. */
  header[3] = (guint8) (((config->channel_config & 3) << 6) | ((length >> 11) & 3));
  header[4] = (guint8) ((length >> 3) & 0xFF);
  header[5] = (guint8) (((length & 7) << 5) | 0x1F);
  /* Together with the low five bits of the byte before, this sets the buffer fullness to all ones,
     the mark for variable rate. The last two bits, zero, mean one raw data block. */
  header[6] = 0xFC;
  return TRUE;
}

/* program_config_element, read over; alignment counts from the start of
 * the AudioSpecificConfig. */
static gboolean
skip_program_config (GstBitReader * reader, guint config_start)
{
  guint32 front = 0, side = 0, back = 0, lfe = 0, assoc = 0, cc = 0, flag = 0, comment = 0;
  guint position;

  SKIP_BITS (reader, 4 + 2 + 4);
  GET_BITS (reader, front, 4);
  GET_BITS (reader, side, 4);
  GET_BITS (reader, back, 4);
  GET_BITS (reader, lfe, 2);
  GET_BITS (reader, assoc, 3);
  GET_BITS (reader, cc, 4);
  GET_BITS (reader, flag, 1);
  if (flag)
    SKIP_BITS (reader, 4);
  GET_BITS (reader, flag, 1);
  if (flag)
    SKIP_BITS (reader, 4);
  GET_BITS (reader, flag, 1);
  if (flag)
    SKIP_BITS (reader, 3);
  /* Front, side, back and coupling entries take 5 bits each, LFE and associated data entries 4.
     One front, one back and one LFE element make 14 bits. */
  SKIP_BITS (reader, (front + side + back) * 5 + lfe * 4 + assoc * 4 + cc * 5);
  /* A LATM config can start in the middle of a byte, so the reader's absolute position would give
     the wrong padding. At 43 bits into the config, 5 are skipped; at a multiple of 8, none. */
  position = gst_bit_reader_get_pos (reader) - config_start;
  if (position % 8)
    SKIP_BITS (reader, 8 - position % 8);
  GET_BITS (reader, comment, 8);
  SKIP_BITS (reader, comment * 8);
  return TRUE;
truncated:
  return FALSE;
}

static gboolean
skip_audio_specific_config (GstBitReader * reader)
{
  /* Kept for skip_program_config, which aligns relative to the start of the config. */
  const guint start = gst_bit_reader_get_pos (reader);
  AacConfig config;
  guint32 flag = 0;

  if (!read_config_head (reader, &config))
    return FALSE;
  if (config.object_type == 1 || config.object_type == 2 || config.object_type == 4) {
    SKIP_BITS (reader, 1);      /* frameLengthFlag */
    GET_BITS (reader, flag, 1); /* dependsOnCoreCoder */
    if (flag)
      SKIP_BITS (reader, 14);
    GET_BITS (reader, flag, 1); /* extensionFlag */
    /* Channel configuration 0 means that the layout follows as a program config element. It comes
       before the bit that extensionFlag announces, so flag must keep its value across this call. */
    if (config.channel_config == 0 && !skip_program_config (reader, start))
      return FALSE;
    if (flag)
      SKIP_BITS (reader, 1);
  }
  return TRUE;
truncated:
  return FALSE;
}

/* A new buffer with the bits [start, end) of data, most significant first. */
static GstBuffer *
copy_bits (const guint8 * data, gsize size, guint start, guint end)
{
  /* The range must lie within data, because the reads below are unchecked; the caller takes both
     ends from a reader over the same bytes. 20 bits need 3 bytes. */
  const guint bits = end - start;
  const gsize bytes = (bits + 7) / 8;
  GstBitReader reader;
  GstBuffer *buffer = gst_buffer_new_allocate (NULL, bytes, NULL);
  GstMapInfo map;
  guint done;

  gst_buffer_map (buffer, &map, GST_MAP_WRITE);
  memset (map.data, 0, bytes);
  gst_bit_reader_init (&reader, data, size);
  gst_bit_reader_set_pos (&reader, start);
  for (done = 0; done < bits; done += 8) {
    const guint take = MIN (8, bits - done);
    const guint32 value = gst_bit_reader_get_bits_uint32_unchecked (&reader, take);
    /* Moves a short last group to the top of its byte: four bits 1010 become 0xA0. */
    map.data[done / 8] = (guint8) (value << (8 - take));
  }
  gst_buffer_unmap (buffer, &map);
  return buffer;
}

/* Reads N whole bytes from an unaligned position. */
static GstBuffer *
read_bytes (GstBitReader * reader, guint count)
{
  /* Reads unchecked, so the caller must first make sure that count * 8 bits remain. The returned
     buffer belongs to the caller. */
  GstBuffer *buffer = gst_buffer_new_allocate (NULL, count, NULL);
  GstMapInfo map;
  guint i;

  gst_buffer_map (buffer, &map, GST_MAP_WRITE);
  for (i = 0; i < count; ++i)
    map.data[i] = (guint8) gst_bit_reader_get_bits_uint32_unchecked (reader, 8);
  gst_buffer_unmap (buffer, &map);
  return buffer;
}

/* Call with the frames of one stream in order and the same state, since a frame may reuse the mux
   config of an earlier one. payload and config are optional outputs; buffers returned there belong
   to the caller, and config is filled only when this frame brings its own. message can be set even
   when the result is AAC_LOAS_OK. */
AacLoasResult
aac_parse_loas_frame (AacLoasState * state, const guint8 * data, gsize size,
    GstBuffer ** payload, GstBuffer ** config, const gchar ** message)
{
  GstBitReader reader;
  guint32 value = 0, mux_length = 0, escape = 0;
  guint payload_length = 0, remaining;
  GstBuffer *new_config = NULL;

  *message = NULL;
  if (payload)
    *payload = NULL;
  if (config)
    *config = NULL;

  gst_bit_reader_init (&reader, data, size);
  GET_BITS (&reader, value, 11);
  if (value != 0x2B7) {
    *message = "Invalid LOAS sync word";
    return AAC_LOAS_FAILED;
  }
  GET_BITS (&reader, mux_length, 13);
  /* The length counts the bytes after the 3-byte sync and length header: 100 needs at least 103
     bytes of input. */
  if (size < (gsize) mux_length + 3) {
    *message = "LOAS frame too small";
    return AAC_LOAS_FAILED;
  }

  GET_BITS (&reader, value, 1); /* useSameStreamMux */
  if (value) {
    /* A frame that refers to an earlier mux config cannot be read before one has arrived. It is
       passed over with no payload, not treated as an error. */
    if (!state->config_seen) {
      *message = "Not initialized yet, skipping frame";
      return AAC_LOAS_OK;
    }
  } else {
    guint config_start, config_end;
    guint32 frame_length_type = 0, frame_length = 0;

    GET_BITS (&reader, value, 1); /* audioMuxVersion */
    if (value) {
      GET_BITS (&reader, value, 1);
      state->audio_mux_version_a = (guint8) value;
      if (!value) {
        *message = "Unsupported LOAS audioMuxVersion";
        return AAC_LOAS_FAILED;
      }
      state->config_seen = TRUE;
      return AAC_LOAS_OK;
    }
    SKIP_BITS (&reader, 1 + 6); /* allStreamsSameTimeFraming, numSubFrames */
    GET_BITS (&reader, value, 4);
    if (value != 0) {
      *message = "Multiple LOAS programs are not supported";
      return AAC_LOAS_NOT_SUPPORTED;
    }
    GET_BITS (&reader, value, 3);
    if (value != 0) {
      *message = "Multiple LOAS layers are not supported";
      return AAC_LOAS_NOT_SUPPORTED;
    }
    /* This layout gives no length for the config, so its end is known only after walking through
       it. The two positions mark the bits to copy. */
    config_start = gst_bit_reader_get_pos (&reader);
    if (!skip_audio_specific_config (&reader))
      goto truncated;
    config_end = gst_bit_reader_get_pos (&reader);

    GET_BITS (&reader, frame_length_type, 3);
    /* The type decides how many bits follow. They must be consumed even when unused, or every
       later field would be read from the wrong place. */
    switch (frame_length_type) {
      case 0:
        SKIP_BITS (&reader, 8);
        break;
      case 1:
        GET_BITS (&reader, frame_length, 9);
        break;
      case 3:
      case 4:
      case 5:
        SKIP_BITS (&reader, 6);
        break;
      case 6:
      case 7:
        SKIP_BITS (&reader, 1);
        break;
      default:
        break;
    }
    GET_BITS (&reader, value, 1); /* otherDataPresent */
    if (value) {
      /* The length of the other data comes in 8-bit pieces, each preceded by a bit that tells
         whether another one follows. */
      do {
        GET_BITS (&reader, escape, 1);
        SKIP_BITS (&reader, 8);
      } while (escape);
    }
    GET_BITS (&reader, value, 1); /* crcCheckPresent */
    if (value)
      SKIP_BITS (&reader, 8);

    /* Stored only after the whole mux config has been read, so a config cut off earlier leaves
       these fields as they were. A failure in the payload further down does not undo them. */
    state->frame_length_type = (guint8) frame_length_type;
    state->frame_length = (guint16) frame_length;
    state->audio_mux_version_a = 0;
    state->config_seen = TRUE;
    if (config)
      new_config = copy_bits (data, size, config_start, config_end);
  }

  /* Reached when a frame reuses a mux config with a nonzero audioMuxVersionA: it succeeds without
     a payload. */
  if (state->audio_mux_version_a != 0) {
    if (config)
      *config = new_config;
    return AAC_LOAS_OK;
  }

  switch (state->frame_length_type) {
    case 0:
      /* The length is a sum of bytes that goes on while they are 255: 255, 255, 10 gives 520, and
         exactly 255 is written as 255, 0. */
      do {
        GET_BITS (&reader, value, 8);
        payload_length += value;
      } while (value == 255);
      break;
    case 1:
      payload_length = state->frame_length;
      break;
    case 3:
    case 5:
    case 7:
      *message = "Unsupported LOAS frame_length_type";
      goto failed;
    default:
      *message = "Unsupported LOAS frame_length_type";
      /* No length is known for these types, so all whole bytes left are taken as payload. */
      payload_length = gst_bit_reader_get_remaining (&reader) / 8;
      break;
  }

  remaining = gst_bit_reader_get_remaining (&reader);
  /* Must come before read_bytes, which does not check. The 64-bit arithmetic keeps the
     multiplication by 8 from wrapping. */
  if ((guint64) remaining < (guint64) payload_length * 8) {
    *message = "Incomplete LOAS frame";
    goto failed;
  }
  /* Up to 256 spare bits may follow the payload: for 100 bytes, 800 to 1056 remaining bits pass
     and 1057 fail. */
  if ((guint64) remaining > (guint64) payload_length * 8 + 256) {
    *message = "Invalid LOAS frame size";
    goto failed;
  }
  if (payload)
    *payload = read_bytes (&reader, payload_length);
  if (config)
    *config = new_config;
  return AAC_LOAS_OK;

truncated:
  *message = "Incomplete LOAS frame";
/* The truncated path falls through to here. new_config has not been handed out yet, so it is
   released, and the caller's outputs stay NULL. */
failed:
  if (new_config)
    gst_buffer_unref (new_config);
  return AAC_LOAS_FAILED;
}
