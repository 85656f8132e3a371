/*
 * Decodes compressed frames with libavcodec, converts the pictures to UYVY at the session's size
 * and reports them by frame number through a callback. A format description supplies the codec
 * type and decoder configuration, from which a session is opened. The frame number travels through
 * the decoder as the packet's time and comes back on the picture, while a queue of unreported
 * numbers ensures that frames without a picture are reported too, with a null image. Waiting
 * drains the decoder and empties that queue. Images are reference counted and own their pixels, so
 * they can outlive the session.
 */
#include "Vornex/Platform/DecompressionSession.h"

#include "Vornex/Platform/EsdsReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <glob.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct CodecRow
{
	uint32_t type;
	AVCodecID id;
};

// The codec types this layer decodes; a type whose decoder libavcodec does
// not have here decodes nothing.
const CodecRow CODECS[] = {
	{VX_VT_FOURCC('a', 'v', 'c', '1'), AV_CODEC_ID_H264},
	{VX_VT_FOURCC('h', '2', '6', '3'), AV_CODEC_ID_H263},
	{VX_VT_FOURCC('m', 'p', '1', 'v'), AV_CODEC_ID_MPEG1VIDEO},
	{VX_VT_FOURCC('m', 'p', '2', 'v'), AV_CODEC_ID_MPEG2VIDEO},
	{VX_VT_FOURCC('m', 'p', '4', 'v'), AV_CODEC_ID_MPEG4},
	{VX_VT_FOURCC('a', 'p', 'c', 'h'), AV_CODEC_ID_PRORES},
	{VX_VT_FOURCC('i', 'c', 'o', 'd'), AV_CODEC_ID_AIC},
};

// Null both for a type outside the table and for one whose decoder this libavcodec lacks.
const AVCodec* decoderFor(uint32_t type)
{
	for (const CodecRow& row : CODECS)
		if (row.type == type)
			return avcodec_find_decoder(row.id);
	return nullptr;
}

// More frames than any decoder here holds back: a frame still waiting
// after this many later ones gave no picture.
const size_t MAX_PENDING = 40;

bool renderDeviceExists()
{
	glob_t found {};
	const bool device = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
	globfree(&found);
	return device;
}

// libavcodec calls this with the formats the stream allows, in a list ended by AV_PIX_FMT_NONE.
AVPixelFormat pickVaapi(AVCodecContext* context, const AVPixelFormat* formats)
{
	for (const AVPixelFormat* f = formats; *f != AV_PIX_FMT_NONE; ++f)
		if (*f == AV_PIX_FMT_VAAPI)
			return *f;
	// The stream is beyond the device: decode in software.
	return avcodec_default_get_format(context, formats);
}

} // namespace

struct VxVideoFormatDescription
{
	uint32_t codecType = 0;
	int width = 0;
	int height = 0;
	std::vector<uint8_t> extradata;
};

// Starts with one reference, held by whoever created it. The count is atomic, so references may be
// dropped on different threads.
struct VxImageBuffer
{
	std::atomic<int> references {1};
	int width = 0;
	int height = 0;
	size_t bytesPerRow = 0;
	int fieldCount = 1;
	int topFieldFirst = 0;
	std::vector<uint8_t> data;
};

struct VxDecompressionSession
{
	VxDecompressionOutputCallback callback = nullptr;
	void* context = nullptr;
	int width = 0;
	int height = 0;
	bool hardware = false;
	AVCodecContext* codec = nullptr;
	AVBufferRef* device = nullptr;
	AVPacket* packet = nullptr;
	AVFrame* frame = nullptr;
	AVFrame* transferred = nullptr;
	SwsContext* scaler = nullptr;
	std::deque<uint32_t> pending; // handed in, not yet reported, in decode order

	~VxDecompressionSession()
	{
		avcodec_free_context(&codec);
		av_buffer_unref(&device);
		av_packet_free(&packet);
		av_frame_free(&frame);
		av_frame_free(&transferred);
		sws_freeContext(scaler);
	}

	void report(uint32_t number, VxImageBufferRef image);
	void deliver(AVFrame* picture);
	int receiveAll();
};

// Reports a number only while it is still pending. A picture that arrives after its frame was
// given up as null finds no entry and is dropped, which keeps it to one callback per frame handed
// in.
void VxDecompressionSession::report(uint32_t number, VxImageBufferRef image)
{
	auto at = std::find(pending.begin(), pending.end(), number);
	if (at == pending.end())
		return;
	pending.erase(at);
	callback(context, number, image);
}

void VxDecompressionSession::deliver(AVFrame* picture)
{
	const int64_t number = picture->pts;
	// The time must be a frame number set by decode_frame. AV_NOPTS_VALUE is negative and so is
	// rejected here as well.
	if (number < 0 || number > UINT32_MAX)
		return;
	AVFrame* source = picture;
	// Tested for each picture, not by the hardware flag, because pickVaapi may have fallen back to
	// software.
	if (picture->format == AV_PIX_FMT_VAAPI)
	{
		av_frame_unref(transferred);
		if (av_hwframe_transfer_data(transferred, picture, 0) < 0)
		{
			report(static_cast<uint32_t>(number), nullptr);
			return;
		}
		source = transferred;
	}
	// Reuses the scaler while size and format stay the same and replaces it when they change, so a
	// stream may switch size midway.
	scaler = sws_getCachedContext(scaler, source->width, source->height, static_cast<AVPixelFormat>(source->format),
		width, height, AV_PIX_FMT_UYVY422, SWS_BICUBIC, nullptr, nullptr, nullptr);
	if (!scaler)
	{
		report(static_cast<uint32_t>(number), nullptr);
		return;
	}
	VxImageBuffer* image = new VxImageBuffer;
	image->width = width;
	image->height = height;
	// Two bytes per pixel, rounded up to a multiple of 16: a width of 1918 needs 3836 bytes and
	// gets 3840.
	image->bytesPerRow = (static_cast<size_t>(width) * 2 + 15) & ~size_t(15);
	image->data.resize(image->bytesPerRow * height);
	image->fieldCount = source->interlaced_frame ? 2 : 1;
	image->topFieldFirst = source->top_field_first;
	uint8_t* planes[4] = {image->data.data(), nullptr, nullptr, nullptr};
	int strides[4] = {static_cast<int>(image->bytesPerRow), 0, 0, 0};
	sws_scale(scaler, source->data, source->linesize, 0, source->height, planes, strides);
	report(static_cast<uint32_t>(number), image);
	// Drops the creator's reference. The image lives on only if the callback retained it.
	vx_image_buffer_release(image);
}

// Delivers pictures until the decoder needs another packet or is drained; both return 0. A
// decoding error ends the loop early.
int VxDecompressionSession::receiveAll()
{
	for (;;)
	{
		const int result = avcodec_receive_frame(codec, frame);
		if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
			return 0;
		if (result < 0)
			return VX_VT_BAD_DATA;
		deliver(frame);
		av_frame_unref(frame);
	}
}

extern "C" {

const char* vx_video_decoder_name(uint32_t codec_type)
{
	const AVCodec* codec = decoderFor(codec_type);
	return codec ? codec->name : nullptr;
}

// An atom with another name, or none, is ignored and leaves extradata empty; only an esds without
// usable configuration fails. The atom's bytes are copied.
int vx_video_format_description_create(uint32_t codec_type, int width, int height, const char* atom_name,
	const uint8_t* atom, size_t atom_size, VxVideoFormatDescriptionRef* description)
{
	if (!description || width <= 0 || height <= 0 || (atom_size && !atom))
		return VX_VT_PARAM_ERROR;
	*description = nullptr;
	VxVideoFormatDescription* self = new VxVideoFormatDescription;
	self->codecType = codec_type;
	self->width = width;
	self->height = height;
	if (atom_name && std::strcmp(atom_name, "esds") == 0)
	{
		if (!vx_esds_find_decoder_config(atom, atom_size, self->extradata))
		{
			delete self;
			return VX_VT_INVALID_FORMAT_DESCRIPTION;
		}
	}
	else if (atom_name && std::strcmp(atom_name, "avcC") == 0)
		self->extradata.assign(atom, atom + atom_size);
	*description = self;
	return 0;
}

void vx_video_format_description_release(VxVideoFormatDescriptionRef description)
{
	delete description;
}

int vx_decompression_session_create(VxVideoFormatDescriptionRef description, int require_hardware, int width,
	int height, VxDecompressionOutputCallback callback, void* context, VxDecompressionSessionRef* session)
{
	if (!description || !callback || !session || width <= 0 || height <= 0)
		return VX_VT_PARAM_ERROR;
	*session = nullptr;
	// libavcodec's own chatter stays out of our logs.
	static std::once_flag quiet;
	// The log level is shared by the whole process, so it is changed once, and only ever lowered.
	std::call_once(quiet, [] { if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR); });
	const AVCodec* codec = decoderFor(description->codecType);
	if (!codec)
		return VX_VT_DECODER_NOT_FOUND;
	VxDecompressionSession* self = new VxDecompressionSession;
	self->callback = callback;
	self->context = context;
	self->width = width;
	self->height = height;
	self->codec = avcodec_alloc_context3(codec);
	self->packet = av_packet_alloc();
	self->frame = av_frame_alloc();
	self->transferred = av_frame_alloc();
	if (!self->codec || !self->packet || !self->frame || !self->transferred)
	{
		delete self;
		return VX_VT_DECODER_MALFUNCTION;
	}
	if (require_hardware)
	{
		bool decodes = false;
		// The codec must be able to decode on a VA-API device given through hw_device_ctx, as done
		// below; the list ends with a null config.
		for (int i = 0; const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i); ++i)
			if (config->device_type == AV_HWDEVICE_TYPE_VAAPI
				&& (config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX))
				decodes = true;
		if (!decodes || !renderDeviceExists()
			|| av_hwdevice_ctx_create(&self->device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0)
		{
			delete self;
			return VX_VT_HARDWARE_NOT_AVAILABLE;
		}
		self->codec->hw_device_ctx = av_buffer_ref(self->device);
		self->codec->get_format = pickVaapi;
		self->hardware = true;
	}
	self->codec->width = description->width;
	self->codec->height = description->height;
	// Slice threads only: frame threads would hold more frames back.
	self->codec->thread_type = FF_THREAD_SLICE;
	self->codec->thread_count = 0;
	if (!description->extradata.empty())
	{
		const size_t size = description->extradata.size();
		// libavcodec requires zeroed padding after extradata and frees it together with the
		// context, so it must come from its own allocator. The session thus keeps nothing of the
		// description, which can be released after this call.
		self->codec->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
		if (!self->codec->extradata)
		{
			delete self;
			return VX_VT_DECODER_MALFUNCTION;
		}
		std::memcpy(self->codec->extradata, description->extradata.data(), size);
		self->codec->extradata_size = static_cast<int>(size);
	}
	if (avcodec_open2(self->codec, codec, nullptr) < 0)
	{
		delete self;
		return require_hardware ? VX_VT_HARDWARE_NOT_AVAILABLE : VX_VT_DECODER_MALFUNCTION;
	}
	*session = self;
	return 0;
}

int vx_decompression_session_decode_frame(VxDecompressionSessionRef self, const uint8_t* data, size_t size,
	uint32_t frame_number)
{
	if (!self || (size && !data) || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
		return VX_VT_PARAM_ERROR;
	// Queued before anything can fail, since report ignores numbers that are not pending and a
	// refused frame needs its callback too.
	self->pending.push_back(frame_number);
	if (av_new_packet(self->packet, static_cast<int>(size)) < 0)
	{
		self->report(frame_number, nullptr);
		return VX_VT_DECODER_MALFUNCTION;
	}
	if (size)
		std::memcpy(self->packet->data, data, size);
	self->packet->pts = frame_number;
	self->packet->dts = AV_NOPTS_VALUE;
	int status = 0;
	int result = avcodec_send_packet(self->codec, self->packet);
	// The decoder is full: pictures must be taken out before the same packet is sent again.
	if (result == AVERROR(EAGAIN))
	{
		status = self->receiveAll();
		result = avcodec_send_packet(self->codec, self->packet);
	}
	av_packet_unref(self->packet);
	if (result < 0)
	{
		self->report(frame_number, nullptr);
		status = VX_VT_BAD_DATA;
	}
	const int received = self->receiveAll();
	if (received != 0)
		status = received;
	// With 41 numbers waiting, the oldest is reported with a null image, which keeps the queue at
	// 40.
	while (self->pending.size() > MAX_PENDING)
		self->report(self->pending.front(), nullptr);
	return status;
}

// A null packet starts the drain, and receiveAll then delivers the remaining pictures. Numbers
// left after that gave no picture and are reported as null, oldest first.
int vx_decompression_session_wait_for_asynchronous_frames(VxDecompressionSessionRef self)
{
	if (!self)
		return VX_VT_PARAM_ERROR;
	int status = 0;
	if (avcodec_send_packet(self->codec, nullptr) == 0)
		status = self->receiveAll();
	while (!self->pending.empty())
		self->report(self->pending.front(), nullptr);
	// A drained decoder accepts no more packets until it is flushed. Its references are gone after
	// this, so decoding should go on from a key frame.
	avcodec_flush_buffers(self->codec);
	return status;
}

int vx_decompression_session_uses_hardware(VxDecompressionSessionRef self)
{
	return self && self->hardware ? 1 : 0;
}

void vx_decompression_session_extended_pixels(VxDecompressionSessionRef, int* left, int* top, int* right,
	int* bottom)
{
	for (int* value : {left, top, right, bottom})
		if (value)
			*value = 0;
}

// Frames still pending get no callback; wait for them first if they matter.
void vx_decompression_session_invalidate(VxDecompressionSessionRef self)
{
	delete self;
}

VxImageBufferRef vx_image_buffer_retain(VxImageBufferRef image)
{
	if (image)
		image->references.fetch_add(1);
	return image;
}

void vx_image_buffer_release(VxImageBufferRef image)
{
	// fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
	if (image && image->references.fetch_sub(1) == 1)
		delete image;
}

void vx_image_buffer_display_size(VxImageBufferRef image, int* width, int* height)
{
	*width = image ? image->width : 0;
	*height = image ? image->height : 0;
}

// The pointer is valid only while the caller holds a reference to the image.
const uint8_t* vx_image_buffer_base_address(VxImageBufferRef image)
{
	return image ? image->data.data() : nullptr;
}

size_t vx_image_buffer_bytes_per_row(VxImageBufferRef image)
{
	return image ? image->bytesPerRow : 0;
}

int vx_image_buffer_field_count(VxImageBufferRef image)
{
	return image ? image->fieldCount : 1;
}

int vx_image_buffer_top_field_first(VxImageBufferRef image)
{
	return image ? image->topFieldFirst : 0;
}

} // extern "C"
