/*
 * Encodes planar 4:2:0 pictures to H.264, with x264 or with libavcodec's VA-API encoder, and hands
 * finished samples to a callback on the calling thread. Creation only stores settings; the first
 * frame or an explicit prepare opens the encoder and builds the avcC record. Each picture is
 * scaled to the session's size and encoded. Encoders hold frames back, so a call may deliver
 * nothing or an earlier frame, and the frame number is carried along to tell which. Completing the
 * frames drains what is held.
 */
#include "Vornex/Platform/CompressionSession.h"

extern "C" {
#include <x264.h>
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <glob.h>

#include <cstring>
#include <map>
#include <vector>

// No lock guards this state, so calls on one session must not overlap. The callback must not
// invalidate the session, because the delivery loops go on using it afterwards.
struct VxCompressionSession
{
	int width = 0;
	int height = 0;
	VxCompressionOutputCallback callback = nullptr;
	void* context = nullptr;
	x264_param_t param {};
	x264_t* encoder = nullptr;
	// Stays empty until prepare. Samples point into it and own no copy.
	std::vector<uint8_t> avcc;
	x264_picture_t picture {};
	bool pictureAllocated = false;
	SwsContext* scaler = nullptr;
	int scaleFromWidth = 0;
	int scaleFromHeight = 0;
	int64_t bitRate = 0;
	// In seconds; prepare turns it into a frame count.
	int64_t keyIntMaxDuration = 0;

	// The VA-API encoder (libavcodec's h264_vaapi) in place of x264.
	bool hardware = false;
	AVCodecContext* vaapi = nullptr;
	AVBufferRef* device = nullptr;
	AVBufferRef* frames = nullptr;
	AVFrame* nv12 = nullptr;
	AVPacket* packet = nullptr;
	struct Pending
	{
		uint32_t frame;
		int64_t pts;
	};
	std::map<int64_t, Pending> pending; // by the time handed to the encoder
	// Last key used in pending; starting at -1 lets a first time of 0 pass unchanged.
	int64_t lastTime = -1;

	~VxCompressionSession()
	{
		if (encoder)
			x264_encoder_close(encoder);
		if (pictureAllocated)
			x264_picture_clean(&picture);
		sws_freeContext(scaler);
		avcodec_free_context(&vaapi);
		av_buffer_unref(&frames);
		av_buffer_unref(&device);
		av_frame_free(&nv12);
		av_packet_free(&packet);
	}

	void deliver(x264_nal_t* nals, int count, const x264_picture_t& out, uint32_t frame);
	void makeAvcC();
	void setAvcC(const uint8_t* sps, int spsSize, const uint8_t* pps, int ppsSize);
	int prepareHardware();
	int encodeHardware(const uint8_t* const planes[3], const int strides[3], int width, int height, int64_t pts,
		int forceKeyFrame, uint32_t frameNumber);
	int receiveHardware();
	void deliverHardware(const AVPacket* encoded);
};

namespace {

const int64_t NS = 1000000000LL;

// NAL units of an Annex B byte stream, without their start codes.
std::vector<std::pair<const uint8_t*, size_t>> splitAnnexB(const uint8_t* data, size_t size)
{
	// Holds pointers into data, so the units last only as long as the caller's buffer.
	std::vector<std::pair<const uint8_t*, size_t>> units;
	size_t start = SIZE_MAX;
	size_t i = 0;
	while (i + 2 < size)
	{
		if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
		{
			if (start != SIZE_MAX)
			{
				size_t end = i;
				// A four-byte start code is matched at its second byte, so its first zero must be
				// cut from the unit before. In 00 00 00 01 67 AA 00 00 00 01 68 BB the second
				// match is at index 7 and end moves back to 6, leaving 67 AA. Two start codes in a
				// row give a unit of size 0, which callers have to skip.
				while (end > start && data[end - 1] == 0)
					--end;
				units.emplace_back(data + start, end - start);
			}
			i += 3;
			start = i;
		}
		else
			++i;
	}
	if (start != SIZE_MAX && start < size)
		units.emplace_back(data + start, size - start);
	return units;
}

} // namespace

// Asks the open x264 encoder for its parameter sets, as b_repeat_headers is 0 and the stream does
// not carry them. The payloads belong to x264; setAvcC copies them.
void VxCompressionSession::makeAvcC()
{
	x264_nal_t* nals = nullptr;
	int count = 0;
	if (x264_encoder_headers(encoder, &nals, &count) < 0)
		return;
	const uint8_t* sps = nullptr;
	const uint8_t* pps = nullptr;
	int spsSize = 0, ppsSize = 0;
	for (int i = 0; i < count; ++i)
	{
		// Payloads carry a 4-byte length (b_annexb off).
		if (nals[i].i_type == NAL_SPS)
		{
			sps = nals[i].p_payload + 4;
			spsSize = nals[i].i_payload - 4;
		}
		else if (nals[i].i_type == NAL_PPS)
		{
			pps = nals[i].p_payload + 4;
			ppsSize = nals[i].i_payload - 4;
		}
	}
	setAvcC(sps, spsSize, pps, ppsSize);
}

// Takes one SPS and one PPS without start code or length prefix. Unusable sets leave avcc as it
// was: the length fields have 16 bits, and bytes 1 to 3 of the SPS are read.
void VxCompressionSession::setAvcC(const uint8_t* sps, int spsSize, const uint8_t* pps, int ppsSize)
{
	if (!sps || !pps || spsSize < 4 || spsSize > 0xFFFF || ppsSize > 0xFFFF)
		return;
	// Version 1, then profile, compatibility and level, which follow the SPS's NAL header byte.
	// 0xFF is six reserved bits and the value 3, meaning 4-byte unit lengths, which both deliver
	// methods must match; 0xE1 is three reserved bits and a count of one SPS. An SPS of 300 bytes
	// gets the length bytes 1 and 44.
	avcc = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, uint8_t(spsSize >> 8), uint8_t(spsSize)};
	avcc.insert(avcc.end(), sps, sps + spsSize);
	avcc.insert(avcc.end(), {1, uint8_t(ppsSize >> 8), uint8_t(ppsSize)});
	avcc.insert(avcc.end(), pps, pps + ppsSize);
}

// Each payload already starts with its 4-byte length, so the bytes are joined unchanged. The
// sample points at a local buffer, so the callback must copy what it wants to keep. An output of
// parameter sets alone gives a null sample.
void VxCompressionSession::deliver(x264_nal_t* nals, int count, const x264_picture_t& out, uint32_t frame)
{
	std::vector<uint8_t> data;
	for (int i = 0; i < count; ++i)
	{
		// Parameter sets travel in the avcC, not in the access units.
		if (nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS)
			continue;
		data.insert(data.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
	}
	VxEncodedSample sample {};
	sample.data = data.data();
	sample.size = data.size();
	sample.pts = out.i_pts;
	sample.dts = out.i_dts;
	sample.duration = -1;
	sample.depends_on_others = !out.b_keyframe;
	sample.avcc = avcc.data();
	sample.avcc_size = avcc.size();
	callback(context, frame, data.empty() ? nullptr : &sample);
}

// Builds the device, then the surface pool, then the codec, since each needs the one before. Any
// failure returns -12915.
int VxCompressionSession::prepareHardware()
{
	const AVCodec* codec = avcodec_find_encoder_by_name("h264_vaapi");
	if (!codec)
		return -12915;
	vaapi = avcodec_alloc_context3(codec);
	nv12 = av_frame_alloc();
	packet = av_packet_alloc();
	if (!vaapi || !nv12 || !packet
		|| av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0)
		return -12915;
	frames = av_hwframe_ctx_alloc(device);
	if (!frames)
		return -12915;
	AVHWFramesContext* pool = reinterpret_cast<AVHWFramesContext*>(frames->data);
	pool->format = AV_PIX_FMT_VAAPI;
	pool->sw_format = AV_PIX_FMT_NV12;
	pool->width = width;
	pool->height = height;
	pool->initial_pool_size = 20;
	if (av_hwframe_ctx_init(frames) < 0)
		return -12915;
	vaapi->width = width;
	vaapi->height = height;
	vaapi->pix_fmt = AV_PIX_FMT_VAAPI;
	vaapi->hw_frames_ctx = av_buffer_ref(frames);
	// Nanosecond ticks, so that packet times equal the keys in pending without rescaling.
	vaapi->time_base = AVRational {1, static_cast<int>(NS)};
	vaapi->framerate = AVRational {static_cast<int>(param.i_fps_num), static_cast<int>(param.i_fps_den)};
	vaapi->sample_aspect_ratio = AVRational {param.vui.i_sar_width, param.vui.i_sar_height};
	// An unlimited interval becomes 120 frames here, the same as the default set at creation.
	vaapi->gop_size = param.i_keyint_max > 0 && param.i_keyint_max != X264_KEYINT_MAX_INFINITE ? param.i_keyint_max
		: 120;
	vaapi->max_b_frames = param.i_bframe > 0 ? 2 : 0;
	vaapi->profile = FF_PROFILE_H264_HIGH;
	// Puts SPS and PPS into extradata, from which the avcC is built below.
	vaapi->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
	if (bitRate > 0)
		vaapi->bit_rate = bitRate;
	av_opt_set(vaapi->priv_data, "coder", param.b_cabac ? "cabac" : "cavlc", 0);
	if (avcodec_open2(vaapi, codec, nullptr) < 0)
		return -12915;
	const uint8_t* sps = nullptr;
	const uint8_t* pps = nullptr;
	size_t spsSize = 0, ppsSize = 0;
	// The low five bits of a unit's first byte are its type: 0x67 gives 7, an SPS, and 0x68 gives
	// 8, a PPS. The first of each is used.
	for (const auto& unit : splitAnnexB(vaapi->extradata, vaapi->extradata ? vaapi->extradata_size : 0))
	{
		if (unit.second && (unit.first[0] & 0x1F) == 7 && !sps)
		{
			sps = unit.first;
			spsSize = unit.second;
		}
		else if (unit.second && (unit.first[0] & 0x1F) == 8 && !pps)
		{
			pps = unit.first;
			ppsSize = unit.second;
		}
	}
	setAvcC(sps, static_cast<int>(spsSize), pps, static_cast<int>(ppsSize));
	return 0;
}

// Rewrites an Annex B packet into the length-prefixed form that the x264 path yields. The packet's
// time finds the pending entry, which gives back the caller's frame number and time; without an
// entry the packet is dropped and no callback runs.
void VxCompressionSession::deliverHardware(const AVPacket* encoded)
{
	auto at = pending.find(encoded->pts);
	if (at == pending.end())
		return;
	const Pending frame = at->second;
	pending.erase(at);
	std::vector<uint8_t> data;
	for (const auto& unit : splitAnnexB(encoded->data, encoded->size))
	{
		const int type = unit.second ? unit.first[0] & 0x1F : 0;
		// Parameter sets travel in the avcC, not in the access units.
		if (!unit.second || type == 7 || type == 8 || unit.second > UINT32_MAX)
			continue;
		// Big-endian length in place of the start code: 1000 bytes gives 00 00 03 E8.
		const uint32_t length = static_cast<uint32_t>(unit.second);
		data.insert(data.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
		data.insert(data.end(), unit.first, unit.first + unit.second);
	}
	VxEncodedSample sample {};
	sample.data = data.data();
	sample.size = data.size();
	sample.pts = frame.pts;
	// Decode times in the encoder's clock; none before the first frame's time.
	sample.dts = frame.pts >= 0 && encoded->dts != AV_NOPTS_VALUE ? encoded->dts : -1;
	sample.duration = -1;
	sample.depends_on_others = !(encoded->flags & AV_PKT_FLAG_KEY);
	sample.avcc = avcc.data();
	sample.avcc_size = avcc.size();
	callback(context, frame.frame, data.empty() ? nullptr : &sample);
}

// Delivers packets until the encoder wants more input (EAGAIN) or is drained (EOF); both are
// normal ends and return 0.
int VxCompressionSession::receiveHardware()
{
	for (;;)
	{
		const int result = avcodec_receive_packet(vaapi, packet);
		if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
			return 0;
		if (result < 0)
			return -12902;
		deliverHardware(packet);
		av_packet_unref(packet);
	}
}

int VxCompressionSession::encodeHardware(const uint8_t* const planes[3], const int strides[3], int inputWidth,
	int inputHeight, int64_t pts, int forceKeyFrame, uint32_t frameNumber)
{
	if (!scaler || scaleFromWidth != inputWidth || scaleFromHeight != inputHeight)
	{
		sws_freeContext(scaler);
		scaler = sws_getContext(inputWidth, inputHeight, AV_PIX_FMT_YUV420P, width, height, AV_PIX_FMT_NV12,
			SWS_BICUBIC, nullptr, nullptr, nullptr);
		if (!scaler)
			return -12904;
		scaleFromWidth = inputWidth;
		scaleFromHeight = inputHeight;
	}
	// Unref releases the former buffer and also clears format and size, which is why they are set
	// again for every frame.
	av_frame_unref(nv12);
	nv12->format = AV_PIX_FMT_NV12;
	nv12->width = width;
	nv12->height = height;
	if (av_frame_get_buffer(nv12, 0) < 0)
		return -12904;
	sws_scale(scaler, planes, strides, 0, inputHeight, nv12->data, nv12->linesize);
	AVFrame* surface = av_frame_alloc();
	if (!surface || av_hwframe_get_buffer(frames, surface, 0) < 0 || av_hwframe_transfer_data(surface, nv12, 0) < 0)
	{
		av_frame_free(&surface);
		return -12904;
	}
	// Every frame needs a time of its own to be found again.
	const int64_t time = pts >= 0 && pts > lastTime ? pts : lastTime + 1;
	// Caller times 0, 0, -1 and 40 become 0, 1, 2 and 40, so keys rise strictly and no pending
	// entry is overwritten.
	lastTime = time;
	pending[time] = Pending {frameNumber, pts};
	surface->pts = time;
	surface->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
	int result = avcodec_send_frame(vaapi, surface);
	// The encoder's output has to be taken before it accepts more; the same surface is then sent
	// once again.
	if (result == AVERROR(EAGAIN))
	{
		receiveHardware();
		result = avcodec_send_frame(vaapi, surface);
	}
	av_frame_free(&surface);
	if (result < 0)
	{
		// A refused frame is told by the status alone and gets no callback, so its entry must go.
		pending.erase(time);
		return -12902;
	}
	return receiveHardware();
}

extern "C" {

// Tests the cheap conditions first, then opens a VA-API device and drops it again. The encoder
// itself is not opened, so prepare can still fail.
int vx_hardware_h264_encoder_available(void)
{
	glob_t found {};
	const bool device = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
	globfree(&found);
	if (!device || !avcodec_find_encoder_by_name("h264_vaapi"))
		return 0;
	AVBufferRef* hardware = nullptr;
	if (av_hwdevice_ctx_create(&hardware, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0) < 0)
		return 0;
	av_buffer_unref(&hardware);
	return 1;
}

int vx_compression_session_create(int width, int height, int require_hardware, VxCompressionOutputCallback callback,
	void* context, VxCompressionSessionRef* session)
{
	if (!session || !callback || width < 2 || height < 2)
		return -50;
	*session = nullptr;
	if (require_hardware && !vx_hardware_h264_encoder_available())
		return -12915;
	VxCompressionSession* self = new VxCompressionSession;
	self->hardware = require_hardware != 0;
	self->width = width;
	self->height = height;
	self->callback = callback;
	self->context = context;
	x264_param_default_preset(&self->param, "veryfast", nullptr);
	self->param.i_width = width;
	self->param.i_height = height;
	self->param.i_csp = X264_CSP_I420;
	// Length-prefixed units without in-stream parameter sets, the form that makeAvcC and deliver
	// expect.
	self->param.b_annexb = 0;
	self->param.b_repeat_headers = 0;
	self->param.i_log_level = X264_LOG_ERROR;
	// Times are in nanoseconds, and with variable-rate input x264 goes by them rather than by the
	// nominal frame rate below.
	self->param.i_timebase_num = 1;
	self->param.i_timebase_den = 1000000000;
	self->param.b_vfr_input = 1;
	self->param.i_fps_num = 25;
	self->param.i_fps_den = 1;
	self->param.i_keyint_max = 120;
	self->param.rc.i_rc_method = X264_RC_CRF;
	self->param.rc.f_rf_constant = 23;
	*session = self;
	return 0;
}

// Stores the value first, then passes it on if x264 is running. With an open VA-API encoder the
// value is still stored, but the call returns -12900.
int vx_compression_session_set_property(VxCompressionSessionRef self, VxCompressionProperty key, int64_t value)
{
	if (!self)
		return -50;
	x264_param_t& p = self->param;
	switch (key)
	{
	case VX_CS_ALLOW_FRAME_REORDERING: p.i_bframe = value ? 3 : 0; break;
	case VX_CS_MAX_KEY_FRAME_INTERVAL: p.i_keyint_max = value > 0 ? static_cast<int>(value) : X264_KEYINT_MAX_INFINITE; break;
	case VX_CS_MAX_KEY_FRAME_INTERVAL_DURATION: self->keyIntMaxDuration = value; break;
	case VX_CS_AVERAGE_BIT_RATE:
		self->bitRate = value;
		if (value > 0)
		{
			p.rc.i_rc_method = X264_RC_ABR;
			// x264 counts in kilobits: 2500000 becomes 2500.
			p.rc.i_bitrate = static_cast<int>(value / 1000);
		}
		else
			p.rc.i_rc_method = X264_RC_CRF;
		break;
	case VX_CS_CABAC: p.b_cabac = value ? 1 : 0; break;
	case VX_CS_REAL_TIME: p.rc.i_lookahead = value ? 10 : 40; break;
	case VX_CS_EXPECTED_FRAME_RATE_NUM: if (value > 0) p.i_fps_num = static_cast<uint32_t>(value); break;
	case VX_CS_EXPECTED_FRAME_RATE_DEN: if (value > 0) p.i_fps_den = static_cast<uint32_t>(value); break;
	case VX_CS_PAR_NUM: p.vui.i_sar_width = static_cast<int>(value); break;
	case VX_CS_PAR_DEN: p.vui.i_sar_height = static_cast<int>(value); break;
	default: return -12900;
	}
	if (self->vaapi)
		return -12900; // the VA-API encoder takes its settings when it opens
	if (self->encoder)
	{
		// Applied to the running encoder where x264 allows it.
		x264_param_t current;
		// Starts from the encoder's current settings and replaces just rate control and the
		// maximum key frame interval; other properties are only stored.
		x264_encoder_parameters(self->encoder, &current);
		current.rc = p.rc;
		current.i_keyint_max = p.i_keyint_max;
		if (x264_encoder_reconfig(self->encoder, &current) < 0)
			return -12902;
	}
	return 0;
}

int vx_compression_session_uses_hardware(VxCompressionSessionRef self)
{
	return self && self->hardware ? 1 : 0;
}

// Later calls return 0 at once when an encoder is open, so encode_frame can call this for every
// frame.
int vx_compression_session_prepare(VxCompressionSessionRef self)
{
	if (!self)
		return -50;
	if (self->encoder || self->vaapi)
		return 0;
	if (self->keyIntMaxDuration > 0 && self->param.i_fps_den > 0)
	{
		// The shorter limit wins: 2 seconds at 30000/1001 gives 59 frames, which replaces 120.
		// This must come before either encoder reads param.
		const int64_t frames = self->keyIntMaxDuration * self->param.i_fps_num / self->param.i_fps_den;
		if (frames > 0 && (self->param.i_keyint_max <= 0 || frames < self->param.i_keyint_max))
			self->param.i_keyint_max = static_cast<int>(frames);
	}
	if (self->hardware)
	{
		const int status = self->prepareHardware();
		// A context left in place would make the next prepare report success for an encoder that
		// never opened.
		if (status != 0)
			avcodec_free_context(&self->vaapi);
		return status;
	}
	// Keeps the minimum within half the maximum plus one, the most x264 accepts; for a maximum of
	// 10 that is 6.
	if (self->param.i_keyint_min > self->param.i_keyint_max / 2 + 1)
		self->param.i_keyint_min = self->param.i_keyint_max / 2 + 1;
	x264_param_apply_profile(&self->param, "high");
	self->encoder = x264_encoder_open(&self->param);
	if (!self->encoder)
		return -12902;
	if (x264_picture_alloc(&self->picture, X264_CSP_I420, self->width, self->height) < 0)
		return -12904;
	self->pictureAllocated = true;
	self->makeAvcC();
	return 0;
}

// The input size may change from frame to frame. The planes are read before the call returns, so
// the caller can reuse them afterwards.
int vx_compression_session_encode_frame(VxCompressionSessionRef self, const uint8_t* const planes[3],
	const int strides[3], int width, int height, int64_t pts, int force_key_frame, uint32_t frame_number)
{
	if (!self || !planes || !strides || width < 1 || height < 1)
		return -50;
	if (vx_compression_session_prepare(self) != 0)
		return -12902;
	if (self->hardware)
		return self->encodeHardware(planes, strides, width, height, pts, force_key_frame, frame_number);
	if (!self->scaler || self->scaleFromWidth != width || self->scaleFromHeight != height)
	{
		sws_freeContext(self->scaler);
		self->scaler = sws_getContext(width, height, AV_PIX_FMT_YUV420P, self->width, self->height,
			AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
		if (!self->scaler)
			return -12904;
		self->scaleFromWidth = width;
		self->scaleFromHeight = height;
	}
	sws_scale(self->scaler, planes, strides, 0, height, self->picture.img.plane, self->picture.img.i_stride);
	self->picture.i_pts = pts;
	self->picture.i_type = force_key_frame ? X264_TYPE_IDR : X264_TYPE_AUTO;
	// x264 hands opaque back with the output of the same picture, which may come several calls
	// later; 0 bytes below means it is holding frames back.
	self->picture.opaque = reinterpret_cast<void*>(static_cast<uintptr_t>(frame_number));
	x264_nal_t* nals = nullptr;
	int count = 0;
	x264_picture_t out;
	const int bytes = x264_encoder_encode(self->encoder, &nals, &count, &self->picture, &out);
	if (bytes < 0)
		return -12902;
	if (bytes > 0)
		self->deliver(nals, count, out, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out.opaque)));
	return 0;
}

int vx_compression_session_complete_frames(VxCompressionSessionRef self)
{
	if (!self)
		return -50;
	if (self->vaapi)
	{
		if (avcodec_send_frame(self->vaapi, nullptr) < 0)
			return 0;
		return self->receiveHardware();
	}
	if (!self->encoder)
		return 0;
	// A null picture asks x264 for held frames, at most one per call, hence the loop.
	while (x264_encoder_delayed_frames(self->encoder) > 0)
	{
		x264_nal_t* nals = nullptr;
		int count = 0;
		x264_picture_t out;
		const int bytes = x264_encoder_encode(self->encoder, &nals, &count, nullptr, &out);
		if (bytes < 0)
			return -12902;
		if (bytes > 0)
			self->deliver(nals, count, out, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out.opaque)));
	}
	return 0;
}

// Frames still held are discarded without a callback; call complete_frames first to receive them.
void vx_compression_session_invalidate(VxCompressionSessionRef self)
{
	delete self;
}

} // extern "C"
