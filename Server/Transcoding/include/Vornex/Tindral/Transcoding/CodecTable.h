#ifndef Vornex_Tindral_Transcoding_CodecTable_INCLUDED
#define Vornex_Tindral_Transcoding_CodecTable_INCLUDED

/* The codecs the server knows, one row each, tying together the names one
 * codec has in the different decoding back ends: GStreamer caps, the VLC
 * decoder modules' codec id and the system codec codes. Read-only; every
 * accessor may be called from any thread. Strings and arrays returned newly
 * are allocated with g_malloc and freed by the caller with g_free. */

#include <glib.h>

#include <stdint.h>

G_BEGIN_DECLS

/* VLC's codec ids keep the first character in the lowest byte; the system
 * codec codes (OSType) keep it in the highest. */
#define VX_VLC_FOURCC(a, b, c, d) \
	((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))
#define VX_OS_FOURCC(a, b, c, d) \
	(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

#define VX_CODEC_OS_TYPES_MAX 11
#define VX_CODEC_TABLE_ROWS 74

typedef enum
{
	VX_CODEC_KIND_NONE = 0, /* only in the terminating row */
	VX_CODEC_KIND_VIDEO = 1,
	VX_CODEC_KIND_AUDIO = 2
} vx_codec_kind;

typedef struct
{
	vx_codec_kind kind;
	const char* display_name;
	const char* short_name;  /* unique; "_hw" at the end marks a hardware decoder row */
	const char* caps;        /* caps of the compressed stream, used byte for byte */
	uint32_t vlc_codec_id;   /* 0: none */
	uint32_t os_types[VX_CODEC_OS_TYPES_MAX]; /* ended by the first 0 */
	uint32_t video_toolbox_type; /* 0: none */
} vx_codec_entry;

const vx_codec_entry* vx_get_all_codec_entries(void);
	/* The first row; rows run until one whose kind is 0. */

gboolean vx_codec_entry_requires_hw_acceleration(const vx_codec_entry* entry);
	/* True for a row whose short name ends with "_hw"; false for null. */

uint32_t* vx_get_all_vlc_codec_ids(void);
	/* Each distinct non-zero VLC codec id once, in table order, then 0. */

char* vx_get_caps_for_vlc_codec_id(uint32_t vlc_codec_id);
	/* The caps of every row with that id joined with ";"; null for none. */

char* vx_get_short_name_for_vlc_codec_id(uint32_t vlc_codec_id);
	/* The short names of the same rows joined with "_"; null for none. */

const vx_codec_entry* vx_codec_entry_for_vlc_codec_id(uint32_t vlc_codec_id);
	/* The first row with that id (the terminator included); null for none. */

char* vx_get_caps_for_os_type(uint32_t os_type);
	/* The caps of every row listing the system codec code, joined with ";";
	 * null for none. */

G_END_DECLS

#endif /* Vornex_Tindral_Transcoding_CodecTable_INCLUDED */
