/* H.264 compression sessions: software on libx264, hardware through
 * libavcodec's VA-API encoder when a render device offers one. Only what
 * the encoder elements call. Times are nanoseconds, -1 for none. */
#ifndef Vornex_Platform_CompressionSession_INCLUDED
#define Vornex_Platform_CompressionSession_INCLUDED

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VxCompressionSession* VxCompressionSessionRef;

typedef struct
{
	const uint8_t* data; /* access unit, NAL units with 4-byte lengths */
	size_t size;
	int64_t pts, dts, duration;
	int depends_on_others; /* 0 for a key frame */
	const uint8_t* avcc; /* the stream's avcC */
	size_t avcc_size;
} VxEncodedSample;

/* Called for each frame, in decode order; sample is null for a dropped frame. */
typedef void (*VxCompressionOutputCallback)(void* context, uint32_t frame_number, const VxEncodedSample* sample);

typedef enum
{
	VX_CS_ALLOW_FRAME_REORDERING,
	VX_CS_MAX_KEY_FRAME_INTERVAL,
	VX_CS_MAX_KEY_FRAME_INTERVAL_DURATION,
	VX_CS_AVERAGE_BIT_RATE, /* bits per second, 0 automatic */
	VX_CS_CABAC,
	VX_CS_REAL_TIME,
	VX_CS_EXPECTED_FRAME_RATE_NUM,
	VX_CS_EXPECTED_FRAME_RATE_DEN,
	VX_CS_PAR_NUM,
	VX_CS_PAR_DEN
} VxCompressionProperty;

int vx_hardware_h264_encoder_available(void);
	/* 1 when a VA-API render device offers an H.264 encoder. */

int vx_compression_session_create(int width, int height, int require_hardware, VxCompressionOutputCallback callback,
	void* context, VxCompressionSessionRef* session);
	/* 0 on success. */

int vx_compression_session_set_property(VxCompressionSessionRef session, VxCompressionProperty key, int64_t value);
	/* 0 on success; takes effect at prepare, or at once where the codec allows. */

int vx_compression_session_uses_hardware(VxCompressionSessionRef session);
int vx_compression_session_prepare(VxCompressionSessionRef session);

int vx_compression_session_encode_frame(VxCompressionSessionRef session, const uint8_t* const planes[3],
	const int strides[3], int width, int height, int64_t pts, int force_key_frame, uint32_t frame_number);
	/* I420 planes of width x height, scaled to the session's size. */

int vx_compression_session_complete_frames(VxCompressionSessionRef session);
	/* Encodes every frame still held and hands it to the callback. */

void vx_compression_session_invalidate(VxCompressionSessionRef session);
	/* Ends and frees the session. */

#ifdef __cplusplus
}
#endif

#endif /* Vornex_Platform_CompressionSession_INCLUDED */
