/* AAC framing: ADTS headers, AudioSpecificConfig and LOAS/LATM frames.
 * Every reader here takes bytes from outside and stays inside them. */
#ifndef QUILLON_AACFRAMING_H
#define QUILLON_AACFRAMING_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define AAC_ADTS_HEADER_SIZE 7
/* ADTS frame_length has 13 bits. */
#define AAC_ADTS_MAX_FRAME_SIZE 8191

typedef struct
{
  guint header_length;  /* 7, 9 with CRC; 0 when no ADTS header */
  guint object_type;    /* profile + 1 */
  guint channel_config;
  guint sampling_index;
} AacAdtsHeader;

/* Reads the ADTS header at the start of data; header_length 0 when there is
 * none (fewer than 7 bytes, no syncword, a CRC header shorter than 9). */
void aac_parse_adts_header (const guint8 * data, gsize size, AacAdtsHeader * header);

/* Two bytes of AudioSpecificConfig for an ADTS header. */
void aac_codec_data_from_adts (const AacAdtsHeader * header, guint8 config[2]);

typedef struct
{
  guint object_type;    /* the core object type (the one after SBR/PS signalling) */
  guint sampling_index;
  guint channel_config;
} AacConfig;

/* Reads what an ADTS header needs from an AudioSpecificConfig. FALSE when it
 * is too short or cannot be carried by ADTS (object types other than 1..4,
 * an explicit sampling rate, channel configuration above 7). */
gboolean aac_parse_config_for_adts (const guint8 * data, gsize size, AacConfig * config);

/* The 7-byte ADTS header (no CRC) for a payload of payload_size bytes;
 * FALSE when the frame would be longer than ADTS can say. */
gboolean aac_write_adts_header (const AacConfig * config, gsize payload_size,
    guint8 header[AAC_ADTS_HEADER_SIZE]);

typedef enum
{
  AAC_LOAS_OK,            /* parsed; payload or config as asked (either may be absent) */
  AAC_LOAS_FAILED,        /* malformed or unsupported; no output */
  AAC_LOAS_NOT_SUPPORTED  /* several programs or layers */
} AacLoasResult;

/* What survives from one LOAS frame to the next. */
typedef struct
{
  gboolean config_seen;
  guint8 audio_mux_version_a;
  guint8 frame_length_type;
  guint16 frame_length;
} AacLoasState;

/* One LOAS AudioSyncStream frame. With payload set, *payload receives the
 * first subframe's access unit; with config set, *config receives the
 * AudioSpecificConfig of a StreamMuxConfig in the frame. Either stays NULL
 * when the frame has none. message receives a static text on failure. */
AacLoasResult aac_parse_loas_frame (AacLoasState * state, const guint8 * data, gsize size,
    GstBuffer ** payload, GstBuffer ** config, const gchar ** message);

G_END_DECLS

#endif
