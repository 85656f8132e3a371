/*
 * Converts audio between compressed formats and interleaved 32-bit float PCM, driving libavcodec
 * and libswresample behind a C interface. PCM input makes an AAC encoder that is opened at
 * creation; PCM output makes a decoder that stays closed until the first fill, so that a cookie
 * can still be set. A fill pulls input through the caller's callback; decoded samples collect in
 * pcm, encoded packets in packets, and what the caller's buffer can't take waits there for the
 * next call. After the last input, drain is called until it reports zero packets.
 */
#include "Vornex/Platform/AudioConverter.h"

#include "Vornex/Platform/EsdsReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace {

struct CodecRow
{
	uint32_t subtype;
	const char* decoder; // libavcodec name
};

// The codecs this layer converts: the system codec codes the codec table
// knows, mapped to libavcodec decoders. Only those found here become
// components.
const CodecRow CODECS[] = {
	{VX_AT_FOURCC('.', 'm', 'p', '3'), "mp3float"},
	{VX_AT_FOURCC('.', 'm', 'p', '2'), "mp2float"},
	{VX_AT_FOURCC('a', 'l', 'a', 'c'), "alac"},
	{VX_AT_FOURCC('a', 'a', 'c', ' '), "aac"},
	{VX_AT_FOURCC('W', 'M', 'A', '1'), "wmav1"},
	{VX_AT_FOURCC('W', 'M', 'A', '2'), "wmav2"},
	{VX_AT_FOURCC('W', 'M', 'A', '3'), "wmapro"},
	{VX_AT_FOURCC('A', 'C', '-', '3'), "ac3"},
	{VX_AT_FOURCC('C', 'A', 'C', '3'), "eac3"},
	{VX_AT_FOURCC('D', 'T', 'S', ' '), "dca"},
	{VX_AT_FOURCC('Q', 'D', 'M', '2'), "qdm2"},
	{VX_AT_FOURCC('a', 'g', 's', 'm'), "gsm"},
	{VX_AT_FOURCC('s', 'a', 'm', 'r'), "amrnb"},
	{VX_AT_FOURCC('u', 'l', 'a', 'w'), "pcm_mulaw"},
	{VX_AT_FOURCC('a', 'l', 'a', 'w'), "pcm_alaw"},
};

// HE-AAC is looked up as plain AAC. Null comes back both for an unknown subtype and for a known
// one whose decoder this libavcodec build lacks; creation turns either into a format error.
const AVCodec* decoderFor(uint32_t subtype)
{
	if (subtype == VX_AT_FORMAT_HE_AAC)
		subtype = VX_AT_FORMAT_AAC;
	for (const CodecRow& row : CODECS)
		if (row.subtype == subtype)
			return avcodec_find_decoder_by_name(row.decoder);
	return nullptr;
}

// Each byte is widened before its shift, because a byte promoted to int could overflow at << 24.
// Bytes 61 6C 61 63 (hex) read as 0x616C6163.
uint32_t readBE32(const uint8_t* p)
{
	return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t readLE16(const uint8_t* p)
{
	return uint16_t(p[0] | (p[1] << 8));
}

uint32_t readLE32(const uint8_t* p)
{
	return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Order of a decoder's output channels as the codec elements expect them,
// by channel count: formats CAC3 and 'ms\0 ' in the first table, all
// others in the second. A zero entry takes the decoder's own channel.
const AVChannel AC3_ORDER[7][6] = {
	{}, {AV_CHAN_FRONT_CENTER}, {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
	{AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER},
	{AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER, AV_CHAN_BACK_CENTER},
	{AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER, AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT},
	{AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_FRONT_CENTER, AV_CHAN_LOW_FREQUENCY, AV_CHAN_BACK_LEFT,
		AV_CHAN_BACK_RIGHT}};
// Rows are indexed by channel count, 0 to 6, so the count has to be checked before the lookup.
const AVChannel MPEG_ORDER[7][6] = {
	{}, {AV_CHAN_FRONT_CENTER}, {AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
	{AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT},
	{AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_CENTER},
	{AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT},
	{AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT, AV_CHAN_BACK_LEFT, AV_CHAN_BACK_RIGHT,
		AV_CHAN_LOW_FREQUENCY}};

// Position of a channel in the decoder's layout, negative when neither it nor its substitute is
// there; appendFrame then gives up reordering for that frame.
int channelIndex(const AVChannelLayout* layout, AVChannel channel)
{
	int index = av_channel_layout_index_from_channel(layout, channel);
	if (index >= 0)
		return index;
	// Side and rear surrounds stand in for each other.
	switch (channel)
	{
	// With a layout of FL FR FC LFE SL SR, a request for back left finds side left and returns 4.
	case AV_CHAN_BACK_LEFT: return av_channel_layout_index_from_channel(layout, AV_CHAN_SIDE_LEFT);
	case AV_CHAN_BACK_RIGHT: return av_channel_layout_index_from_channel(layout, AV_CHAN_SIDE_RIGHT);
	case AV_CHAN_BACK_CENTER: return av_channel_layout_index_from_channel(layout, AV_CHAN_LOW_FREQUENCY);
	default: return -1;
	}
}

} // namespace

// State of one conversion. It owns its codec context, resampler, frame and packet, and runs in one
// direction only. Nothing here locks, so calls on one converter must not overlap.
struct VxAudioConverter
{
	VxAudioStreamBasicDescription input {};
	VxAudioStreamBasicDescription output {};
	bool encoder = false;
	const AVCodec* codec = nullptr;
	AVCodecContext* context = nullptr;
	// Set once the codec has been opened; from then on a cookie is refused and a new bit rate
	// needs a new context.
	bool opened = false;
	// Keeps the end-of-stream signal from being sent twice; only reset clears it.
	bool draining = false;
	std::vector<uint8_t> cookie;
	int bitRate = 128000;
	int blockAlign = 0;
	SwrContext* resampler = nullptr;
	// Layout, rate and sample format the resampler was built for; appendFrame compares them with
	// each frame.
	AVChannelLayout resamplerLayout {};
	int resamplerRate = 0;
	int resamplerFormat = -1;
	std::vector<float> pcm; // decoded, interleaved, waiting for the caller
	std::deque<std::vector<uint8_t>> packets; // encoded, waiting
	AVFrame* frame = nullptr;
	AVPacket* packet = nullptr;
	// Timestamp of the next input frame, in samples. Above zero it also tells drain that the
	// encoder has been fed.
	int64_t nextPts = 0;

	// The free functions accept null pointers, so a converter whose creation stopped halfway can
	// be deleted too.
	~VxAudioConverter()
	{
		swr_free(&resampler);
		av_channel_layout_uninit(&resamplerLayout);
		avcodec_free_context(&context);
		av_frame_free(&frame);
		av_packet_free(&packet);
	}

	bool open();
	VxOSStatus decodeFrames();
	void appendFrame(const AVFrame* decoded);
	VxOSStatus encodeSome(VxAudioConverterInputProc proc, void* userData, bool& noInput);
	void collectPackets();
	VxOSStatus popPacket(uint32_t* count, VxAudioBufferList* output, VxAudioStreamPacketDescription* descriptions);
};

// Hands out at most one packet per call. data_byte_size is the buffer's capacity on entry and the
// packet's size on success, or zero when nothing is waiting.
VxOSStatus VxAudioConverter::popPacket(uint32_t* count, VxAudioBufferList* output,
	VxAudioStreamPacketDescription* descriptions)
{
	VxAudioBuffer& buffer = output->buffers[0];
	*count = 0;
	if (packets.empty())
	{
		buffer.data_byte_size = 0;
		return VX_AT_NO_ERR;
	}
	std::vector<uint8_t>& front = packets.front();
	// The packet stays at the head of the queue, so the caller can come back with a larger buffer
	// and lose nothing.
	if (front.size() > buffer.data_byte_size || !buffer.data)
		return VX_AT_BAD_PROPERTY_SIZE;
	std::memcpy(buffer.data, front.data(), front.size());
	buffer.data_byte_size = static_cast<uint32_t>(front.size());
	if (descriptions)
		*descriptions = VxAudioStreamPacketDescription {0, 0, buffer.data_byte_size};
	packets.pop_front();
	*count = 1;
	return VX_AT_NO_ERR;
}

// Opens the codec with the settings gathered so far and does nothing once that has worked.
// Decoders are opened here; encoders, already opened at creation, do the work here only after a
// bit rate change.
bool VxAudioConverter::open()
{
	if (opened)
		return true;
	if (encoder)
	{
		context->bit_rate = bitRate;
		context->sample_fmt = AV_SAMPLE_FMT_FLTP;
	}
	else
	{
		// Extradata from an earlier failed attempt is released first, so a retry neither leaks it
		// nor uses an old cookie.
		av_freep(&context->extradata);
		context->extradata_size = 0;
		if (!cookie.empty())
		{
			// The context frees its extradata itself, so the buffer must come from libavutil's
			// allocator. libavcodec's bit readers may read past the end, hence the zeroed padding.
			context->extradata = static_cast<uint8_t*>(av_mallocz(cookie.size() + AV_INPUT_BUFFER_PADDING_SIZE));
			if (!context->extradata)
				return false;
			std::memcpy(context->extradata, cookie.data(), cookie.size());
			context->extradata_size = static_cast<int>(cookie.size());
		}
		if (blockAlign > 0)
			context->block_align = blockAlign;
		// Only a request: a decoder may still give planar or integer samples, which appendFrame
		// converts.
		context->request_sample_fmt = AV_SAMPLE_FMT_FLT;
	}
	if (avcodec_open2(context, codec, nullptr) < 0)
		return false;
	opened = true;
	return true;
}

// Converts one decoded frame to interleaved float at the output rate and channel count, puts the
// channels in order and appends them to pcm. A frame that can't be converted adds nothing.
void VxAudioConverter::appendFrame(const AVFrame* decoded)
{
	const int channels = static_cast<int>(output.channels_per_frame);
	const int outRate = static_cast<int>(output.sample_rate > 0 ? output.sample_rate : decoded->sample_rate);
	// A stream may change layout, rate or format midway, so the resampler is rebuilt when a frame
	// differs from what it was built for. Samples it still held are discarded.
	if (!resampler || av_channel_layout_compare(&resamplerLayout, &decoded->ch_layout) != 0
		|| resamplerRate != decoded->sample_rate || resamplerFormat != decoded->format)
	{
		swr_free(&resampler);
		av_channel_layout_uninit(&resamplerLayout);
		AVChannelLayout outLayout {};
		// With equal counts the decoder's layout is kept, so nothing is mixed and the reordering
		// below can find each channel. Otherwise the resampler mixes to the default layout, for
		// example 5.1 down to stereo.
		if (decoded->ch_layout.nb_channels == channels)
			av_channel_layout_copy(&outLayout, &decoded->ch_layout);
		else
			av_channel_layout_default(&outLayout, channels);
		swr_alloc_set_opts2(&resampler, &outLayout, AV_SAMPLE_FMT_FLT, outRate, const_cast<AVChannelLayout*>(&decoded->ch_layout),
			static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0, nullptr);
		av_channel_layout_uninit(&outLayout);
		if (!resampler || swr_init(resampler) < 0)
		{
			swr_free(&resampler);
			return;
		}
		av_channel_layout_copy(&resamplerLayout, &decoded->ch_layout);
		resamplerRate = decoded->sample_rate;
		resamplerFormat = decoded->format;
	}
	// An upper bound that includes samples held from earlier frames; produced may be smaller.
	const int capacity = swr_get_out_samples(resampler, decoded->nb_samples);
	if (capacity <= 0)
		return;
	std::vector<float> converted(static_cast<std::size_t>(capacity) * channels);
	uint8_t* out[1] = {reinterpret_cast<uint8_t*>(converted.data())};
	const int produced = swr_convert(resampler, out, capacity, const_cast<const uint8_t**>(decoded->extended_data),
		decoded->nb_samples);
	if (produced <= 0)
		return;

	// Reorder into the order the elements expect, when every wanted channel
	// is there; otherwise the decoder's own order stays.
	std::vector<int> from(channels, -1);
	// Tested before the order tables are indexed, because their rows end at six channels.
	bool complete = channels <= 6 && decoded->ch_layout.nb_channels == channels;
	const AVChannel(*order)[6] = (input.format_id == VX_AT_FOURCC('C', 'A', 'C', '3')
		|| input.format_id == 0x6D732000) ? AC3_ORDER : MPEG_ORDER;
	for (int c = 0; complete && c < channels; ++c)
	{
		// from[c] is the source position of output channel c. With MPEG_ORDER, a frame laid out FL
		// FR FC LFE BL BR gives 2, 0, 1, 4, 5, 3: centre, left, right, the surrounds, then LFE.
		from[c] = channelIndex(&decoded->ch_layout, order[channels][c]);
		complete = from[c] >= 0;
	}
	const std::size_t start = pcm.size();
	pcm.resize(start + static_cast<std::size_t>(produced) * channels);
	for (int i = 0; i < produced; ++i)
		for (int c = 0; c < channels; ++c)
			pcm[start + i * channels + c] = converted[i * channels + (complete ? from[c] : c)];
}

// Takes out the frames the decoder has ready. Needing more input and having reached the end are
// both normal ways to stop; other negative results are errors.
VxOSStatus VxAudioConverter::decodeFrames()
{
	for (;;)
	{
		const int result = avcodec_receive_frame(context, frame);
		if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
			return VX_AT_NO_ERR;
		if (result < 0)
			return VX_AT_UNSPECIFIED_ERROR;
		appendFrame(frame);
		av_frame_unref(frame);
	}
}

void VxAudioConverter::collectPackets()
{
	while (avcodec_receive_packet(context, packet) == 0)
	{
		// The bytes are copied because the unref below releases the encoder's buffer.
		packets.emplace_back(packet->data, packet->data + packet->size);
		av_packet_unref(packet);
	}
}

// Pulls up to one encoder frame of interleaved float from the callback, splits it into planes and
// sends it. Success doesn't promise a packet, since the encoder holds samples back; the fill loop
// calls again until one is queued or noInput is set.
VxOSStatus VxAudioConverter::encodeSome(VxAudioConverterInputProc proc, void* userData, bool& noInput)
{
	const int channels = static_cast<int>(input.channels_per_frame);
	// libavcodec takes a frame shorter than frame_size only as the last one, so the callback
	// should deliver the full count until its input ends.
	uint32_t wanted = static_cast<uint32_t>(context->frame_size > 0 ? context->frame_size : 1024);
	VxAudioBufferList list {};
	list.number_buffers = 1;
	list.buffers[0].number_channels = static_cast<uint32_t>(channels);
	uint32_t count = wanted;
	VxAudioStreamPacketDescription* description = nullptr;
	const VxOSStatus status = proc(this, &count, &list, &description, userData);
	const uint32_t bytesPerFrame = input.bytes_per_frame ? input.bytes_per_frame : 4u * channels;
	// The smallest of the three limits wins. With stereo float and bytes_per_frame unset a frame
	// is 8 bytes, so a buffer of 4096 bytes cuts a reported 1024 frames to 512.
	const uint32_t frames = std::min<uint32_t>({count, wanted, list.buffers[0].data_byte_size / bytesPerFrame});
	// A callback error counts as no input for now: the fill returns success with zero packets, and
	// the encoder stays open for more.
	if (status != VX_AT_NO_ERR || frames == 0 || !list.buffers[0].data)
	{
		noInput = true;
		return VX_AT_NO_ERR;
	}
	// The elements hand channels in AAC order (centre first, LFE last);
	// libavcodec's encoder takes the fronts in that order but the LFE
	// before the surrounds.
	static const int NATIVE[7][6] = {{}, {0}, {0, 1}, {0, 1, 2}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, {0, 1, 2, 5, 3, 4}};
	// Sample count, format and layout must be set before av_frame_get_buffer, which sizes the
	// planes from them.
	frame->nb_samples = static_cast<int>(frames);
	frame->format = AV_SAMPLE_FMT_FLTP;
	av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
	if (av_frame_get_buffer(frame, 0) < 0)
		return VX_AT_UNSPECIFIED_ERROR;
	const float* samples = static_cast<const float*>(list.buffers[0].data);
	for (int c = 0; c < channels; ++c)
	{
		float* plane = reinterpret_cast<float*>(frame->extended_data[c]);
		// The row is the channel count, the column the plane. With six channels, plane 3 reads
		// interleaved sample 5, and planes 4 and 5 read samples 3 and 4.
		const int source = NATIVE[channels][c];
		for (uint32_t i = 0; i < frames; ++i)
			plane[i] = samples[i * channels + source];
	}
	// The time base is one sample, so full frames of 1024 are stamped 0, 1024, 2048 and so on.
	frame->pts = nextPts;
	nextPts += frames;
	const int result = avcodec_send_frame(context, frame);
	av_frame_unref(frame);
	if (result < 0)
		return VX_AT_UNSPECIFIED_ERROR;
	// Emptying the encoder after each send keeps it ready to accept the next frame.
	collectPackets();
	return VX_AT_NO_ERR;
}

extern "C" {

VxOSStatus vx_audio_converter_new(const VxAudioStreamBasicDescription* input,
	const VxAudioStreamBasicDescription* output, VxAudioConverterRef* converter)
{
	return vx_audio_converter_new_specific(input, output, 0, nullptr, converter);
}

// Builds a converter for one direction and passes ownership to the caller, who ends it with
// vx_audio_converter_dispose. One side must be linear PCM. After a failure past the argument
// check, *converter is null.
VxOSStatus vx_audio_converter_new_specific(const VxAudioStreamBasicDescription* input,
	const VxAudioStreamBasicDescription* output, uint32_t, const VxAudioClassDescription*,
	VxAudioConverterRef* converter)
{
	if (!input || !output || !converter)
		return VX_AT_PARAM_ERROR;
	*converter = nullptr;
	// libavcodec's own chatter (encoder statistics) stays out of our logs.
	static std::once_flag quiet;
	// The log level is shared by the whole process and is only ever lowered here, so a quieter
	// setting stays.
	std::call_once(quiet, [] { if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR); });
	// The count comes from the PCM side. The limit of 1 to 6 matches the channel tables, and later
	// divisions by the channel count rely on it not being zero.
	const uint32_t channels = input->format_id == VX_AT_FORMAT_LINEAR_PCM ? input->channels_per_frame
		: output->channels_per_frame;
	if (channels == 0 || channels > 6 || input->sample_rate <= 0)
		return VX_AT_FORMAT_NOT_SUPPORTED;
	VxAudioConverter* self = new VxAudioConverter;
	self->input = *input;
	self->output = *output;
	if (input->format_id == VX_AT_FORMAT_LINEAR_PCM)
	{
		// Encoding: AAC LC only (libavcodec has no HE-AAC encoder).
		if (output->format_id != VX_AT_FORMAT_AAC || input->format_flags != VX_AT_FLAGS_FLOAT
			|| input->bits_per_channel != 32)
		{
			delete self;
			return VX_AT_FORMAT_NOT_SUPPORTED;
		}
		self->encoder = true;
		self->codec = avcodec_find_encoder_by_name("aac");
	}
	else if (output->format_id == VX_AT_FORMAT_LINEAR_PCM)
		self->codec = decoderFor(input->format_id);
	// Catches an unsupported format pair, a codec absent from this libavcodec build and a failed
	// context allocation alike.
	if (!self->codec || !(self->context = avcodec_alloc_context3(self->codec)))
	{
		delete self;
		return VX_AT_FORMAT_NOT_SUPPORTED;
	}
	self->frame = av_frame_alloc();
	self->packet = av_packet_alloc();
	self->context->sample_rate = static_cast<int>(input->sample_rate);
	av_channel_layout_default(&self->context->ch_layout, static_cast<int>(channels));
	if (self->encoder)
	{
		// The layouts the AAC encoder takes for each channel count.
		static const std::uint64_t AAC_LAYOUTS[7] = {0, AV_CH_LAYOUT_MONO, AV_CH_LAYOUT_STEREO,
			AV_CH_LAYOUT_SURROUND, AV_CH_LAYOUT_4POINT0, AV_CH_LAYOUT_5POINT0_BACK, AV_CH_LAYOUT_5POINT1_BACK};
		av_channel_layout_uninit(&self->context->ch_layout);
		av_channel_layout_from_mask(&self->context->ch_layout, AAC_LAYOUTS[channels]);
		self->context->time_base = AVRational {1, self->context->sample_rate};
		// The encoder neither resamples nor mixes, so the input's rate and channel count replace
		// whatever the caller put in the output description.
		self->output.sample_rate = input->sample_rate;
		self->output.channels_per_frame = channels;
		self->output.frames_per_packet = 1024;
		// Opened once here so that a format the encoder refuses fails now.
		self->context->bit_rate = self->bitRate;
		self->context->sample_fmt = AV_SAMPLE_FMT_FLTP;
		if (avcodec_open2(self->context, self->codec, nullptr) < 0)
		{
			delete self;
			return VX_AT_FORMAT_NOT_SUPPORTED;
		}
		self->opened = true;
	}
	else if (self->output.sample_rate <= 0)
		self->output.sample_rate = input->sample_rate;
	*converter = self;
	return VX_AT_NO_ERR;
}

// Tells the caller how much buffer to provide. Cookies are answered with a flat 8192, while
// get_property writes back the real length; an unlisted property gets 4 bytes rather than an
// error.
VxOSStatus vx_audio_converter_get_property_info(VxAudioConverterRef self, uint32_t property, uint32_t* size,
	int* writable)
{
	if (!self)
		return VX_AT_PARAM_ERROR;
	uint32_t bytes = 0;
	switch (property)
	{
	case VX_AT_PROP_APPLICABLE_ENCODE_BIT_RATES: bytes = sizeof(VxAudioValueRange); break;
	case VX_AT_PROP_COMPRESSION_MAGIC_COOKIE:
	case VX_AT_PROP_DECOMPRESSION_MAGIC_COOKIE: bytes = 8192; break;
	case VX_AT_PROP_CURRENT_INPUT_DESCRIPTION:
	case VX_AT_PROP_CURRENT_OUTPUT_DESCRIPTION: bytes = sizeof(VxAudioStreamBasicDescription); break;
	default: bytes = 4; break;
	}
	if (size)
		*size = bytes;
	if (writable)
		*writable = 1;
	return VX_AT_NO_ERR;
}

// On entry *size is the buffer's capacity, on success the number of bytes written.
VxOSStatus vx_audio_converter_get_property(VxAudioConverterRef self, uint32_t property, uint32_t* size, void* data)
{
	if (!self || !size || !data)
		return VX_AT_PARAM_ERROR;
	switch (property)
	{
	case VX_AT_PROP_CURRENT_INPUT_DESCRIPTION:
	case VX_AT_PROP_CURRENT_OUTPUT_DESCRIPTION:
		if (*size < sizeof(VxAudioStreamBasicDescription))
			return VX_AT_BAD_PROPERTY_SIZE;
		std::memcpy(data, property == VX_AT_PROP_CURRENT_INPUT_DESCRIPTION ? &self->input : &self->output,
			sizeof(VxAudioStreamBasicDescription));
		*size = sizeof(VxAudioStreamBasicDescription);
		return VX_AT_NO_ERR;
	case VX_AT_PROP_APPLICABLE_ENCODE_BIT_RATES:
	{
		if (!self->encoder)
			return VX_AT_UNKNOWN_PROPERTY;
		if (*size < sizeof(VxAudioValueRange))
			return VX_AT_BAD_PROPERTY_SIZE;
		// The AAC frame may carry at most 6144 bits per channel.
		const double channels = self->input.channels_per_frame;
		// An AAC frame covers 1024 samples, so stereo at 48000 Hz gives 6144 * 48000 / 1024 * 2 =
		// 576000 bit/s. Six channels would come to 1728000 and are cut to 800000.
		VxAudioValueRange range {8000.0, 6144.0 * self->input.sample_rate / 1024.0 * channels};
		range.maximum = std::min(range.maximum, 800000.0);
		std::memcpy(data, &range, sizeof(range));
		*size = sizeof(range);
		return VX_AT_NO_ERR;
	}
	case VX_AT_PROP_MAXIMUM_OUTPUT_PACKET_SIZE:
	{
		if (*size < 4)
			return VX_AT_BAD_PROPERTY_SIZE;
		// 6144 bits are 768 bytes, so a stereo packet needs up to 1536.
		const uint32_t bytes = 768u * self->input.channels_per_frame;
		std::memcpy(data, &bytes, 4);
		*size = 4;
		return VX_AT_NO_ERR;
	}
	case VX_AT_PROP_COMPRESSION_MAGIC_COOKIE:
	{
		if (!self->encoder || !self->open() || self->context->extradata_size <= 0)
			return VX_AT_UNSPECIFIED_ERROR;
		// The raw extradata is wrapped in an ES descriptor, the form in which the AAC
		// decompression cookie is parsed.
		std::vector<uint8_t> esds = vx_esds_wrap_decoder_config(self->context->extradata,
			static_cast<std::size_t>(self->context->extradata_size));
		if (esds.size() > *size)
			return VX_AT_BAD_PROPERTY_SIZE;
		std::memcpy(data, esds.data(), esds.size());
		*size = static_cast<uint32_t>(esds.size());
		return VX_AT_NO_ERR;
	}
	default:
		return VX_AT_UNKNOWN_PROPERTY;
	}
}

VxOSStatus vx_audio_converter_set_property(VxAudioConverterRef self, uint32_t property, uint32_t size,
	const void* data)
{
	if (!self || (!data && size))
		return VX_AT_PARAM_ERROR;
	const uint8_t* bytes = static_cast<const uint8_t*>(data);
	switch (property)
	{
	// Accepted, but only the size is checked and nothing is stored.
	case VX_AT_PROP_CODEC_QUALITY:
	case VX_AT_PROP_BIT_RATE_CONTROL_MODE:
	case VX_AT_PROP_PRIME_INFO:
		return size >= 4 ? VX_AT_NO_ERR : VX_AT_BAD_PROPERTY_SIZE;
	case VX_AT_PROP_ENCODE_BIT_RATE:
	{
		if (size < 4)
			return VX_AT_BAD_PROPERTY_SIZE;
		uint32_t value;
		std::memcpy(&value, data, 4);
		if (!self->encoder || value == 0)
			return VX_AT_PARAM_ERROR;
		self->bitRate = static_cast<int>(value);
		if (self->opened)
		{
			// The encoder was opened to check the format; open it again at
			// the new rate.
			AVCodecContext* fresh = avcodec_alloc_context3(self->codec);
			if (!fresh)
				return VX_AT_UNSPECIFIED_ERROR;
			fresh->sample_rate = self->context->sample_rate;
			av_channel_layout_copy(&fresh->ch_layout, &self->context->ch_layout);
			fresh->time_base = self->context->time_base;
			// The encoder takes its bit rate when it is opened, so the context is replaced and
			// open() applies the new value. Samples still inside the old encoder go with it, so
			// set the rate before the first fill.
			avcodec_free_context(&self->context);
			self->context = fresh;
			self->opened = false;
			if (!self->open())
				return VX_AT_UNSPECIFIED_ERROR;
		}
		return VX_AT_NO_ERR;
	}
	case VX_AT_PROP_DECOMPRESSION_MAGIC_COOKIE:
	{
		// The cookie is handed to the decoder when it is opened, so it has to arrive before the
		// first fill.
		if (self->encoder || self->opened)
			return VX_AT_PARAM_ERROR;
		const uint32_t format = self->input.format_id;
		std::vector<uint8_t> extradata;
		if (format == VX_AT_FORMAT_AAC || format == VX_AT_FORMAT_HE_AAC
			|| format == VX_AT_FOURCC('m', 'p', '4', 'a'))
		{
			if (!vx_esds_find_decoder_config(bytes, size, extradata))
				return VX_AT_PARAM_ERROR;
		}
		else if (format == VX_AT_FOURCC('a', 'l', 'a', 'c'))
		{
			// frma atom, then the 'alac' atom with its size little-endian.
			if (size < 24)
				return VX_AT_PARAM_ERROR;
			const uint32_t atom = readLE32(bytes + 12);
			// size is at least 24 here, so size - 12 can't wrap around. The lower bound of 8
			// covers the atom's size and type fields and the four bytes rewritten below.
			if (atom < 8 || atom > size - 12 || readBE32(bytes + 16) != VX_AT_FOURCC('a', 'l', 'a', 'c'))
				return VX_AT_PARAM_ERROR;
			extradata.assign(bytes + 12, bytes + 12 + atom);
			// The size is turned big-endian for the decoder: a 36-byte atom arrives with 24 00 00
			// 00 (hex) and is stored with 00 00 00 24.
			extradata[0] = uint8_t(atom >> 24);
			extradata[1] = uint8_t(atom >> 16);
			extradata[2] = uint8_t(atom >> 8);
			extradata[3] = uint8_t(atom);
		}
		else if (format == VX_AT_FOURCC('W', 'M', 'A', '1') || format == VX_AT_FOURCC('W', 'M', 'A', '2')
			|| format == VX_AT_FOURCC('W', 'M', 'A', '3'))
		{
			// frma atom, then the wave format: block align at 32, extra
			// data length at 36 and the extra data from 38.
			if (size < 38)
				return VX_AT_PARAM_ERROR;
			const uint16_t extra = readLE16(bytes + 36);
			if (extra > size - 38)
				return VX_AT_PARAM_ERROR;
			self->blockAlign = readLE16(bytes + 32);
			// The wave format holds bytes per second: 16000 becomes 128000 bit/s. This goes
			// straight into the context, while the block align waits for open().
			self->context->bit_rate = int64_t(readLE32(bytes + 28)) * 8;
			extradata.assign(bytes + 38, bytes + 38 + extra);
		}
		else if (format == VX_AT_FOURCC('s', 'a', 'm', 'r'))
			return VX_AT_NO_ERR;
		else
			extradata.assign(bytes, bytes + size);
		// Reached only after the checks, so a rejected cookie leaves the former one in place.
		self->cookie.swap(extradata);
		return VX_AT_NO_ERR;
	}
	default:
		return VX_AT_UNKNOWN_PROPERTY;
	}
}

// For an encoder *packets counts packets, and at most one is returned; for a decoder it counts PCM
// frames. The callback is asked only while the waiting data falls short.
VxOSStatus vx_audio_converter_fill_complex_buffer(VxAudioConverterRef self, VxAudioConverterInputProc proc,
	void* userData, uint32_t* packets, VxAudioBufferList* output, VxAudioStreamPacketDescription* descriptions)
{
	if (!self || !proc || !packets || !output || output->number_buffers < 1)
		return VX_AT_PARAM_ERROR;
	const uint32_t wanted = *packets;
	*packets = 0;
	if (!self->open())
		return VX_AT_FORMAT_NOT_SUPPORTED;
	VxAudioBuffer& buffer = output->buffers[0];
	if (self->encoder)
	{
		bool noInput = false;
		while (self->packets.empty() && !noInput)
		{
			const VxOSStatus status = self->encodeSome(proc, userData, noInput);
			if (status != VX_AT_NO_ERR)
				return status;
		}
		return wanted ? self->popPacket(packets, output, descriptions) : VX_AT_NO_ERR;
	}

	const uint32_t channels = self->output.channels_per_frame;
	// The smaller of what was asked for and what fits: 8192 bytes of stereo float hold 1024
	// frames.
	const std::size_t capacity = std::min<std::size_t>(wanted, buffer.data_byte_size / (4u * channels));
	VxOSStatus status = VX_AT_NO_ERR;
	// Decoded frames seldom match the request. If a packet yields 1152 frames and 1024 are wanted,
	// 128 stay in pcm and are delivered first by the next call.
	while (self->pcm.size() < capacity * channels)
	{
		VxAudioBufferList input {};
		input.number_buffers = 1;
		uint32_t count = 1;
		VxAudioStreamPacketDescription* description = nullptr;
		status = proc(self, &count, &input, &description, userData);
		if (status != VX_AT_NO_ERR || count == 0 || !input.buffers[0].data)
			break;
		uint32_t bytes = input.buffers[0].data_byte_size;
		if (description && description->data_byte_size && description->data_byte_size < bytes)
			bytes = description->data_byte_size;
		// An empty packet would tell libavcodec the stream has ended.
		if (bytes == 0)
			continue;
		// The input is copied because libavcodec needs padding after the data, which av_new_packet
		// adds and the callback's buffer may lack.
		if (av_new_packet(self->packet, static_cast<int>(bytes)) < 0)
			return VX_AT_UNSPECIFIED_ERROR;
		std::memcpy(self->packet->data, input.buffers[0].data, bytes);
		const int sent = avcodec_send_packet(self->context, self->packet);
		av_packet_unref(self->packet);
		// Frames are taken out after each send, which makes room in the decoder for the next
		// packet.
		const VxOSStatus decoded = self->decodeFrames();
		if (sent < 0 && sent != AVERROR(EAGAIN))
		{
			status = VX_AT_UNSPECIFIED_ERROR;
			break;
		}
		if (decoded != VX_AT_NO_ERR)
		{
			status = decoded;
			break;
		}
	}
	// Also runs after an error or when the callback has no more data, so samples decoded earlier
	// still reach the caller along with the status.
	const std::size_t frames = std::min(capacity, self->pcm.size() / channels);
	if (frames > 0)
		std::memcpy(buffer.data, self->pcm.data(), frames * channels * sizeof(float));
	self->pcm.erase(self->pcm.begin(), self->pcm.begin() + static_cast<std::ptrdiff_t>(frames * channels));
	buffer.data_byte_size = static_cast<uint32_t>(frames * channels * sizeof(float));
	*packets = static_cast<uint32_t>(frames);
	return status;
}

// Delivers what the codec still holds once the input has ended. Call it repeatedly until *packets
// comes back as zero; a converter that was never opened reports that at once.
VxOSStatus vx_audio_converter_drain(VxAudioConverterRef self, uint32_t* packets, VxAudioBufferList* output,
	VxAudioStreamPacketDescription* descriptions)
{
	if (!self || !packets || !output || output->number_buffers < 1)
		return VX_AT_PARAM_ERROR;
	const uint32_t wanted = *packets;
	*packets = 0;
	VxAudioBuffer& buffer = output->buffers[0];
	if (!self->opened)
	{
		buffer.data_byte_size = 0;
		return VX_AT_NO_ERR;
	}
	if (self->encoder)
	{
		// Packets already queued go out first. Then a null frame ends the stream, and the
		// remaining packets are collected at once for later calls to pop one by one.
		if (self->packets.empty() && !self->draining && self->nextPts > 0)
		{
			self->draining = true;
			avcodec_send_frame(self->context, nullptr);
			self->collectPackets();
		}
		return wanted ? self->popPacket(packets, output, descriptions) : VX_AT_NO_ERR;
	}
	if (!self->draining)
	{
		self->draining = true;
		// The null packet marks the end of the stream; it is what makes a decoder release its
		// delayed frames.
		avcodec_send_packet(self->context, nullptr);
		self->decodeFrames();
	}
	const uint32_t channels = self->output.channels_per_frame;
	const std::size_t frames = std::min<std::size_t>({wanted, buffer.data_byte_size / (4u * channels),
		self->pcm.size() / channels});
	if (frames > 0)
		std::memcpy(buffer.data, self->pcm.data(), frames * channels * sizeof(float));
	self->pcm.erase(self->pcm.begin(), self->pcm.begin() + static_cast<std::ptrdiff_t>(frames * channels));
	buffer.data_byte_size = static_cast<uint32_t>(frames * channels * sizeof(float));
	*packets = static_cast<uint32_t>(frames);
	return VX_AT_NO_ERR;
}

// Drops waiting output but keeps the codec open with its cookie and settings. Clearing draining
// lets a later drain signal the end again.
VxOSStatus vx_audio_converter_reset(VxAudioConverterRef self)
{
	if (!self)
		return VX_AT_PARAM_ERROR;
	if (self->opened)
		avcodec_flush_buffers(self->context);
	self->pcm.clear();
	self->packets.clear();
	self->draining = false;
	return VX_AT_NO_ERR;
}

// Null is accepted, as delete ignores it.
VxOSStatus vx_audio_converter_dispose(VxAudioConverterRef self)
{
	delete self;
	return VX_AT_NO_ERR;
}

int vx_audio_decoder_component_count(void)
{
	int count = 0;
	for (const CodecRow& row : CODECS)
		if (avcodec_find_decoder_by_name(row.decoder))
			++count;
	return count;
}

// Applies the same filter and order as the count, so valid indexes run from 0 to count - 1.
int vx_audio_decoder_component_info(int index, VxComponentDescription* description)
{
	if (!description || index < 0)
		return -1;
	for (const CodecRow& row : CODECS)
	{
		if (!avcodec_find_decoder_by_name(row.decoder))
			continue;
		// Only rows with a decoder use up the index. If the second row's decoder were absent,
		// index 1 would give the third row.
		if (index-- == 0)
		{
			description->type = VX_AT_DECODER_TYPE;
			description->subtype = row.subtype;
			description->manufacturer = VX_AT_MANUFACTURER;
			return 0;
		}
	}
	return -1;
}

// Unlike decoderFor, this neither maps HE-AAC to AAC nor asks whether libavcodec has the decoder.
// The string is static and must not be freed.
const char* vx_audio_decoder_component_codec_name(uint32_t subtype)
{
	for (const CodecRow& row : CODECS)
		if (row.subtype == subtype)
			return row.decoder;
	return nullptr;
}

} // extern "C"
