#include "Vornex/Platform/CompressionSession.h"

extern "C" {
#include <x264.h>
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libswscale/swscale.h>
}

#include <glob.h>

#include <cstring>
#include <vector>

struct VxCompressionSession
{
	int width = 0;
	int height = 0;
	VxCompressionOutputCallback callback = nullptr;
	void* context = nullptr;
	x264_param_t param {};
	x264_t* encoder = nullptr;
	std::vector<uint8_t> avcc;
	x264_picture_t picture {};
	bool pictureAllocated = false;
	SwsContext* scaler = nullptr;
	int scaleFromWidth = 0;
	int scaleFromHeight = 0;
	int64_t bitRate = 0;
	int64_t keyIntMaxDuration = 0;

	~VxCompressionSession()
	{
		if (encoder)
			x264_encoder_close(encoder);
		if (pictureAllocated)
			x264_picture_clean(&picture);
		sws_freeContext(scaler);
	}

	void deliver(x264_nal_t* nals, int count, const x264_picture_t& out, uint32_t frame);
	void makeAvcC();
};

namespace {

const int64_t NS = 1000000000LL;

} // namespace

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
	if (!sps || !pps || spsSize < 4)
		return;
	avcc = {1, sps[1], sps[2], sps[3], 0xFF, 0xE1, uint8_t(spsSize >> 8), uint8_t(spsSize)};
	avcc.insert(avcc.end(), sps, sps + spsSize);
	avcc.insert(avcc.end(), {1, uint8_t(ppsSize >> 8), uint8_t(ppsSize)});
	avcc.insert(avcc.end(), pps, pps + ppsSize);
}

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

extern "C" {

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
	// Encoding on the VA-API device is not offered by this layer yet: a
	// session that must run in hardware cannot be made.
	if (require_hardware)
		return -12915;
	VxCompressionSession* self = new VxCompressionSession;
	self->width = width;
	self->height = height;
	self->callback = callback;
	self->context = context;
	x264_param_default_preset(&self->param, "veryfast", nullptr);
	self->param.i_width = width;
	self->param.i_height = height;
	self->param.i_csp = X264_CSP_I420;
	self->param.b_annexb = 0;
	self->param.b_repeat_headers = 0;
	self->param.i_log_level = X264_LOG_ERROR;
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
	if (self->encoder)
	{
		// Applied to the running encoder where x264 allows it.
		x264_param_t current;
		x264_encoder_parameters(self->encoder, &current);
		current.rc = p.rc;
		current.i_keyint_max = p.i_keyint_max;
		if (x264_encoder_reconfig(self->encoder, &current) < 0)
			return -12902;
	}
	return 0;
}

int vx_compression_session_uses_hardware(VxCompressionSessionRef)
{
	return 0;
}

int vx_compression_session_prepare(VxCompressionSessionRef self)
{
	if (!self)
		return -50;
	if (self->encoder)
		return 0;
	if (self->keyIntMaxDuration > 0 && self->param.i_fps_den > 0)
	{
		const int64_t frames = self->keyIntMaxDuration * self->param.i_fps_num / self->param.i_fps_den;
		if (frames > 0 && (self->param.i_keyint_max <= 0 || frames < self->param.i_keyint_max))
			self->param.i_keyint_max = static_cast<int>(frames);
	}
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

int vx_compression_session_encode_frame(VxCompressionSessionRef self, const uint8_t* const planes[3],
	const int strides[3], int width, int height, int64_t pts, int force_key_frame, uint32_t frame_number)
{
	if (!self || !planes || !strides || width < 1 || height < 1)
		return -50;
	if (vx_compression_session_prepare(self) != 0)
		return -12902;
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
	if (!self->encoder)
		return 0;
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

void vx_compression_session_invalidate(VxCompressionSessionRef self)
{
	delete self;
}

} // extern "C"
