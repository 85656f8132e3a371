/* Video decompression sessions on libavcodec, with libswscale to packed
 * 4:2:2 (UYVY) at the destination size. Only what the decoder elements
 * call. The output callback runs on the calling thread, inside
 * decode_frame and wait_for_asynchronous_frames. */
#ifndef Vornex_Platform_DecompressionSession_INCLUDED
#define Vornex_Platform_DecompressionSession_INCLUDED

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Codec types keep the first character in the highest byte. */
#define VX_VT_FOURCC(a, b, c, d) \
	(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d))

/* Statuses. */
#define VX_VT_PARAM_ERROR (-12902)
#define VX_VT_INVALID_FORMAT_DESCRIPTION (-12710)
#define VX_VT_DECODER_NOT_FOUND (-12906)
#define VX_VT_DECODER_MALFUNCTION (-12911)
#define VX_VT_BAD_DATA (-12909)
#define VX_VT_HARDWARE_NOT_AVAILABLE (-12913)

typedef struct VxVideoFormatDescription* VxVideoFormatDescriptionRef;
typedef struct VxDecompressionSession* VxDecompressionSessionRef;
typedef struct VxImageBuffer* VxImageBufferRef;

/* Called once for every frame handed in; pictures come in presentation
 * order. image is null for a frame that gave no picture: one the codec
 * refused, or one still without a picture after many later frames or at a
 * wait. The callee retains the image to keep it. */
typedef void (*VxDecompressionOutputCallback)(void* context, uint32_t frame_number, VxImageBufferRef image);

const char* vx_video_decoder_name(uint32_t codec_type);
	/* The libavcodec decoder of a codec type of the layer's table when it
	 * is found here, else null. */

int vx_video_format_description_create(uint32_t codec_type, int width, int height, const char* atom_name,
	const uint8_t* atom, size_t atom_size, VxVideoFormatDescriptionRef* description);
	/* 0 on success. One optional sample-description atom: "avcC" is kept as
	 * it is, "esds" must hold decoder-specific information. */
void vx_video_format_description_release(VxVideoFormatDescriptionRef description);

int vx_decompression_session_create(VxVideoFormatDescriptionRef description, int require_hardware, int width,
	int height, VxDecompressionOutputCallback callback, void* context, VxDecompressionSessionRef* session);
	/* 0 on success; images come at width x height. With require_hardware,
	 * only a VA-API render device that decodes the codec will do. */

int vx_decompression_session_decode_frame(VxDecompressionSessionRef session, const uint8_t* data, size_t size,
	uint32_t frame_number);
	/* 0 on success; a refused frame is also reported to the callback. */

int vx_decompression_session_wait_for_asynchronous_frames(VxDecompressionSessionRef session);
	/* Hands every frame still held to the callback; the session then
	 * decodes on from a clean state. */

int vx_decompression_session_uses_hardware(VxDecompressionSessionRef session);
void vx_decompression_session_extended_pixels(VxDecompressionSessionRef session, int* left, int* top, int* right,
	int* bottom);
	/* Padding around the session's images; none here. */
void vx_decompression_session_invalidate(VxDecompressionSessionRef session);
	/* Ends and frees the session. */

VxImageBufferRef vx_image_buffer_retain(VxImageBufferRef image);
void vx_image_buffer_release(VxImageBufferRef image);
void vx_image_buffer_display_size(VxImageBufferRef image, int* width, int* height);
const uint8_t* vx_image_buffer_base_address(VxImageBufferRef image);
size_t vx_image_buffer_bytes_per_row(VxImageBufferRef image);
int vx_image_buffer_field_count(VxImageBufferRef image);
	/* 2 for an interlaced picture, else 1. */
int vx_image_buffer_top_field_first(VxImageBufferRef image);

#ifdef __cplusplus
}
#endif

#endif /* Vornex_Platform_DecompressionSession_INCLUDED */
