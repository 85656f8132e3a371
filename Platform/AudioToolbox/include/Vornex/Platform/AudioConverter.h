/* Audio converters and the list of audio decoder components, on libavcodec
 * and libswresample. Only what the codec elements call: converters between
 * interleaved 32-bit float PCM and a compressed format, pulled through an
 * input callback, with the few properties the elements read and set. */
#ifndef Vornex_Platform_AudioConverter_INCLUDED
#define Vornex_Platform_AudioConverter_INCLUDED

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Four-character codes keep the first character in the highest byte. */
#define VX_AT_FOURCC(a, b, c, d) \
	(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

#define VX_AT_FORMAT_LINEAR_PCM VX_AT_FOURCC('l', 'p', 'c', 'm')
#define VX_AT_FORMAT_AAC VX_AT_FOURCC('a', 'a', 'c', ' ')
#define VX_AT_FORMAT_HE_AAC VX_AT_FOURCC('a', 'a', 'c', 'h')
/* float, packed, interleaved */
#define VX_AT_FLAGS_FLOAT 1u

#define VX_AT_DECODER_TYPE VX_AT_FOURCC('a', 'd', 'e', 'c')
/* Components of this layer carry this manufacturer. */
#define VX_AT_MANUFACTURER VX_AT_FOURCC('q', 'l', 'l', 'n')

/* Statuses. */
#define VX_AT_NO_ERR 0
#define VX_AT_FORMAT_NOT_SUPPORTED VX_AT_FOURCC('f', 'm', 't', '?')
#define VX_AT_BAD_PROPERTY_SIZE VX_AT_FOURCC('!', 's', 'i', 'z')
#define VX_AT_UNKNOWN_PROPERTY VX_AT_FOURCC('w', 'h', 'o', '?')
#define VX_AT_UNSPECIFIED_ERROR VX_AT_FOURCC('w', 'h', 'a', 't')
#define VX_AT_PARAM_ERROR (-50)

/* Properties. */
#define VX_AT_PROP_PRIME_INFO VX_AT_FOURCC('p', 'r', 'i', 'm')
#define VX_AT_PROP_DECOMPRESSION_MAGIC_COOKIE VX_AT_FOURCC('d', 'm', 'g', 'c')
#define VX_AT_PROP_COMPRESSION_MAGIC_COOKIE VX_AT_FOURCC('c', 'm', 'g', 'c')
#define VX_AT_PROP_CURRENT_INPUT_DESCRIPTION VX_AT_FOURCC('a', 'c', 'i', 'd')
#define VX_AT_PROP_CURRENT_OUTPUT_DESCRIPTION VX_AT_FOURCC('a', 'c', 'o', 'd')
#define VX_AT_PROP_CODEC_QUALITY VX_AT_FOURCC('c', 'd', 'q', 'u')
#define VX_AT_PROP_BIT_RATE_CONTROL_MODE VX_AT_FOURCC('a', 'c', 'b', 'f')
#define VX_AT_PROP_ENCODE_BIT_RATE VX_AT_FOURCC('b', 'r', 'a', 't')
#define VX_AT_PROP_APPLICABLE_ENCODE_BIT_RATES VX_AT_FOURCC('a', 'e', 'b', 'r')
#define VX_AT_PROP_MAXIMUM_OUTPUT_PACKET_SIZE VX_AT_FOURCC('x', 'o', 'p', 's')

typedef int32_t VxOSStatus;

typedef struct
{
	double sample_rate;
	uint32_t format_id;
	uint32_t format_flags;
	uint32_t bytes_per_packet;
	uint32_t frames_per_packet;
	uint32_t bytes_per_frame;
	uint32_t channels_per_frame;
	uint32_t bits_per_channel;
	uint32_t reserved;
} VxAudioStreamBasicDescription;

typedef struct
{
	uint32_t number_channels;
	uint32_t data_byte_size;
	void* data;
} VxAudioBuffer;

typedef struct
{
	uint32_t number_buffers;
	VxAudioBuffer buffers[1];
} VxAudioBufferList;

typedef struct
{
	int64_t start_offset;
	uint32_t variable_frames_in_packet;
	uint32_t data_byte_size;
} VxAudioStreamPacketDescription;

typedef struct
{
	double minimum;
	double maximum;
} VxAudioValueRange;

typedef struct
{
	uint32_t type;
	uint32_t subtype;
	uint32_t manufacturer;
} VxAudioClassDescription;

typedef struct VxAudioConverter* VxAudioConverterRef;

/* Hands the converter its next input: set packets and data in the buffer
 * list (and a packet description when asked for one), return 0; a
 * non-zero status with 0 packets says there is no more input now. */
typedef VxOSStatus (*VxAudioConverterInputProc)(VxAudioConverterRef converter, uint32_t* packets,
	VxAudioBufferList* data, VxAudioStreamPacketDescription** packet_description, void* user_data);

VxOSStatus vx_audio_converter_new(const VxAudioStreamBasicDescription* input,
	const VxAudioStreamBasicDescription* output, VxAudioConverterRef* converter);
	/* A decoder (compressed to PCM) or encoder (PCM to AAC). */

VxOSStatus vx_audio_converter_new_specific(const VxAudioStreamBasicDescription* input,
	const VxAudioStreamBasicDescription* output, uint32_t class_count, const VxAudioClassDescription* classes,
	VxAudioConverterRef* converter);

VxOSStatus vx_audio_converter_get_property_info(VxAudioConverterRef converter, uint32_t property, uint32_t* size,
	int* writable);
VxOSStatus vx_audio_converter_get_property(VxAudioConverterRef converter, uint32_t property, uint32_t* size,
	void* data);
VxOSStatus vx_audio_converter_set_property(VxAudioConverterRef converter, uint32_t property, uint32_t size,
	const void* data);

VxOSStatus vx_audio_converter_fill_complex_buffer(VxAudioConverterRef converter, VxAudioConverterInputProc proc,
	void* user_data, uint32_t* packets, VxAudioBufferList* output,
	VxAudioStreamPacketDescription* packet_descriptions);
	/* Fills output with up to *packets packets (PCM frames for a decoder)
	 * and sets *packets to what it produced. When the input callback has
	 * no more input, a decoder returns what it has; an encoder returns 0
	 * packets. */

VxOSStatus vx_audio_converter_drain(VxAudioConverterRef converter, uint32_t* packets, VxAudioBufferList* output,
	VxAudioStreamPacketDescription* packet_descriptions);
	/* At end of stream: the output still held by the codec, one call at a
	 * time; 0 packets when nothing is left. */

VxOSStatus vx_audio_converter_reset(VxAudioConverterRef converter);
VxOSStatus vx_audio_converter_dispose(VxAudioConverterRef converter);

/* Audio decoder components: one per codec this layer can decode here. */
typedef struct
{
	uint32_t type;
	uint32_t subtype;
	uint32_t manufacturer;
} VxComponentDescription;

int vx_audio_decoder_component_count(void);
int vx_audio_decoder_component_info(int index, VxComponentDescription* description);
	/* 0 on success. */

const char* vx_audio_decoder_component_codec_name(uint32_t subtype);
	/* The libavcodec decoder's name for a subtype of the layer's table, or
	 * null. */

#ifdef __cplusplus
}
#endif

#endif /* Vornex_Platform_AudioConverter_INCLUDED */
