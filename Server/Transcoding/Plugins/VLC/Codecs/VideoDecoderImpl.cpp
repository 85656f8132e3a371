/*
 * Runs a VLC decoding module on behalf of a GStreamer video decoder element. decodeFrame copies
 * compressed data into a VLC block and calls the module, which asks for picture memory and queues
 * finished pictures through static callbacks; output then puts each queued picture on the oldest
 * waiting frame. Picture memory comes from a pool where the core allows it, so that a buffer can
 * show a picture without a copy. The callbacks find their decoder through p_owner, which is
 * therefore set before the module opens. RealVideo frames pass one more step, which fills in
 * missing timestamps.
 */
#include "VLC/Codecs/CodecMaps.h"
#include "VLC/Codecs/PictureMemoryPool.h"
#include "VLC/Library/Factories.h"
#include "VLC/Library/Instance.h"
#include "VLC/Library/Methods.h"
#include "VLC/Library/SharedLibraryManager.h"
#include "VLC/Library/VLCDebug.h"
#include "VLC/Codecs/VideoFormats.h"

#include "VLC/Library/Structures_3_0.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace VLC {

namespace {

const std::uint32_t BLOCK_DISCONTINUITY = 0x1;
const std::uint32_t BLOCK_END_OF_SEQUENCE = 0x100;
// In nanoseconds, so 2 ms: a RealVideo frame dated no further than this after the one before
// counts as undated.
const GstClockTime REAL_VIDEO_REPEAT_WINDOW = 2000000;

const unsigned MAX_SLICE_THREADS = 16; // libavcodec's MPEG-1/2 decoder takes no more

std::string libavcodecOptions(std::uint32_t codec, unsigned cores)
	/// Options VLC's avcodec module hands to libavcodec for this codec, or
	/// none. The module turns slice threads off for MPEG-1/2, which leaves
	/// a single thread (the codec has no frame threads); slice threads
	/// decode the same pictures, only in parallel. Each thread decodes one
	/// band of a picture, so their number is a multiple of the cores: with
	/// VLC's own count (the cores plus one) the last band starts when the
	/// others are done, and with two bands a core, a core taken by other
	/// work holds a picture back by half a share instead of a whole one.
{
	if (codec != fourcc('m', 'p', 'g', 'v') && codec != fourcc('m', 'p', '1', 'v') && codec != fourcc('m', 'p', '2', 'v'))
		return std::string();
	// 4 cores give 8 threads and 12 give the limit of 16; a count of 0 is taken as one core and
	// gives 2.
	const unsigned threads = std::min(2 * std::max(1u, cores), MAX_SLICE_THREADS);
	return "{thread_type=slice,threads=" + std::to_string(threads) + "}";
}

void releaseBlock(gpointer block)
{
	static_cast<PictureMemoryPool::Block*>(block)->release();
}

// VLC counts in microseconds and reads 0 as no date, so a valid time below one microsecond becomes
// 1 instead. 5000500 ns becomes 5000; the rest is cut off.
mtime_t toVLCTime(GstClockTime time)
{
	if (!GST_CLOCK_TIME_IS_VALID(time))
		return 0;
	if (time < 1000)
		return 1;
	return static_cast<mtime_t>(time / 1000);
}

// The way back from toVLCTime: 0 is no date, and 1 is the mark for the very start, so it gives 0
// and not 1000 ns. 5000 gives 5000000 ns.
GstClockTime fromVLCTime(mtime_t date)
{
	if (date == 0)
		return GST_CLOCK_TIME_NONE;
	if (date == 1)
		return 0;
	return static_cast<GstClockTime>(date) * 1000;
}

template <class S>
struct OptionalMethods
	/// Core entry points the decoder uses when the core has them: pooled
	/// pictures and the module's options.
{
	typedef typename S::vlc_object_t vlc_object_t;
	typedef typename S::video_format_t video_format_t;
	typedef typename S::picture_t picture_t;
	typedef typename S::picture_resource_t picture_resource_t;
	typedef typename S::vlc_value_t vlc_value_t;

	// The code tests these pointers before it calls them. Without picture_NewFromResource the core
	// allocates every picture itself, and without the two variable functions the module runs with
	// its own options.
	OptionalMethods()
	{
		SharedLibraryManager& libraries = SharedLibraryManager::instance();
		libraries.getVLCCoreMethod(picture_NewFromResource, "picture_NewFromResource", false);
		libraries.getVLCCoreMethod(var_Create, "var_Create", false);
		libraries.getVLCCoreMethod(var_SetChecked, "var_SetChecked", false);
		libraries.getVLCCoreMethod(vlc_GetCPUCount, "vlc_GetCPUCount", false);
	}

	picture_t* (*picture_NewFromResource)(const video_format_t*, const picture_resource_t*) = nullptr;
	int (*var_Create)(vlc_object_t*, const char*, int) = nullptr;
	int (*var_SetChecked)(vlc_object_t*, const char*, int, vlc_value_t) = nullptr;
	unsigned (*vlc_GetCPUCount)() = nullptr; // the cores this process may run on
};

template <class S>
struct PictureLayout
	/// Where the planes of a format's pictures lie in one block of memory,
	/// as the core lays them out.
{
	typedef typename S::video_format_t video_format_t;
	typedef typename S::picture_t picture_t;

	// The size test keeps a layout that has learnt nothing from matching.
	bool matches(const video_format_t& format) const
	{
		return size > 0 && format.i_chroma == chroma && format.i_width == width && format.i_height == height;
	}

	// Takes pitches and line counts from a picture the core made and stacks the planes in one
	// block. A first plane of 10 lines at pitch 100 ends at 1000, so the second starts at 1024;
	// with 5 lines at pitch 50 it brings size to 1274. A plane without pitch or lines leaves size
	// at 0, so matches fails and the next picture is measured again.
	void learn(const video_format_t& format, const picture_t* picture)
	{
		size = 0;
		planes = std::min<int>(picture->i_planes, PICTURE_PLANE_MAX);
		for (int k = 0; k < planes; ++k)
		{
			if (picture->p[k].i_pitch <= 0 || picture->p[k].i_lines <= 0)
			{
				size = 0;
				return;
			}
			pitch[k] = picture->p[k].i_pitch;
			lines[k] = picture->p[k].i_lines;
			// Each plane starts aligned, as libavcodec's direct rendering
			// wants.
			offset[k] = (size + PictureMemoryPool::ALIGNMENT - 1) / PictureMemoryPool::ALIGNMENT
				* PictureMemoryPool::ALIGNMENT;
			size = offset[k] + static_cast<std::size_t>(pitch[k]) * static_cast<std::size_t>(lines[k]);
		}
		chroma = format.i_chroma;
		width = format.i_width;
		height = format.i_height;
	}

	std::uint32_t chroma = 0;
	unsigned width = 0;
	unsigned height = 0;
	int planes = 0;
	int pitch[PICTURE_PLANE_MAX] = {};
	int lines[PICTURE_PLANE_MAX] = {};
	std::size_t offset[PICTURE_PLANE_MAX] = {};
	std::size_t size = 0; /// 0: nothing learnt
};

template <class S>
class VideoDecoderImpl: public VideoDecoder
	/// A "video decoder" module of VLC; each input frame is decoded one
	/// call late so that the end of the stream can be flagged on the last.
{
public:
	typedef typename S::decoder_t decoder_t;
	typedef typename S::block_t block_t;
	typedef typename S::picture_t picture_t;
	typedef typename S::es_format_t es_format_t;
	typedef typename S::vlc_object_t vlc_object_t;

	VideoDecoderImpl(const GstCaps* caps, Delegate* delegate, vlc_object_t* parent):
		VideoDecoder(delegate),
		streamCaps(caps ? gst_caps_copy(caps) : gst_caps_new_empty()),
		parentObject(parent)
	{
		// openDecoder needs both the entry, for the codec and module name, and a first structure
		// in the caps. Without them nothing is opened and isValid returns false.
		entry = DecoderMap::instance().entryForCaps(streamCaps);
		if (!entry || gst_caps_is_empty(streamCaps))
			return;
		openDecoder();
		const std::uint32_t codec = entry->codec;
		isRealVideo = codec == fourcc('R', 'V', '1', '0') || codec == fourcc('R', 'V', '2', '0')
			|| codec == fourcc('R', 'V', '3', '0') || codec == fourcc('R', 'V', '4', '0');
	}

	~VideoDecoderImpl() override
	{
		try
		{
			closeDecoder();
		}
		catch (const Poco::Exception& e)
		{
			GST_CAT_ERROR(VLC_CAT, "~VideoDecoderImpl: %s", e.displayText().c_str());
		}
		// These references were taken in frameForPicture and have not been passed to a caller yet.
		for (GstVideoCodecFrame* frame : heldFrames)
			gst_video_codec_frame_unref(frame);
		gst_caps_unref(streamCaps);
	}

	static void fillInputFormat(const GstCaps* caps, es_format_t& format)
	{
		GstVideoInfo info;
		if (gst_video_info_from_caps(&info, caps))
		{
			format.video.i_width = format.video.i_visible_width = static_cast<unsigned>(GST_VIDEO_INFO_WIDTH(&info));
			format.video.i_height = format.video.i_visible_height = static_cast<unsigned>(GST_VIDEO_INFO_HEIGHT(&info));
			format.video.i_sar_num = static_cast<unsigned>(GST_VIDEO_INFO_PAR_N(&info));
			format.video.i_sar_den = static_cast<unsigned>(GST_VIDEO_INFO_PAR_D(&info));
			format.video.i_frame_rate = static_cast<unsigned>(GST_VIDEO_INFO_FPS_N(&info));
			format.video.i_frame_rate_base = static_cast<unsigned>(GST_VIDEO_INFO_FPS_D(&info));
		}
		else
		{
			// Many compressed caps lack a frame rate: take the size alone.
			const GstStructure* structure = gst_caps_get_structure(caps, 0);
			int width = 0;
			int height = 0;
			if (gst_structure_get_int(structure, "width", &width) && gst_structure_get_int(structure, "height", &height)
				&& width > 0 && height > 0)
			{
				format.video.i_width = format.video.i_visible_width = static_cast<unsigned>(width);
				format.video.i_height = format.video.i_visible_height = static_cast<unsigned>(height);
			}
		}
		const GstStructure* structure = gst_caps_get_structure(caps, 0);
		int depth = 0;
		if (gst_structure_get_int(structure, "depth", &depth) && depth > 0)
			format.video.i_bits_per_pixel = static_cast<unsigned>(depth);
		const GValue* codecData = gst_structure_get_value(structure, "codec_data");
		if (codecData && GST_VALUE_HOLDS_BUFFER(codecData))
		{
			GstBuffer* data = gst_value_get_buffer(codecData);
			GstMapInfo map;
			if (data && gst_buffer_map(data, &map, GST_MAP_READ))
			{
				// Allocated with malloc because es_format_Clean releases p_extra with free. Empty
				// codec data or a failed allocation leaves a null pointer with length 0, so the
				// two fields agree.
				std::free(format.p_extra);
				format.p_extra = map.size ? std::malloc(map.size) : nullptr;
				format.i_extra = format.p_extra ? static_cast<int>(map.size) : 0;
				if (format.p_extra)
					std::memcpy(format.p_extra, map.data, map.size);
				gst_buffer_unmap(data, &map);
			}
		}
	}

	std::vector<GstVideoCodecFrame*> decodeFrame(GstVideoCodecFrame* frame) override
	{
		std::vector<GstVideoCodecFrame*> result;
		if (!vlcDecoder)
			return result;
		// Each call sends the frame of the call before and keeps the new one. With frames A and B
		// and then null, the first call decodes nothing, the second decodes A, and the third
		// decodes B with the end flag set. pf_decode takes over the block, so it is not released
		// here.
		GstVideoCodecFrame* toDecode = pendingFrame;
		pendingFrame = frame;
		if (toDecode)
		{
			block_t* block = blockForFrame(toDecode);
			if (block)
			{
				if (!frame)
					block->i_flags |= BLOCK_END_OF_SEQUENCE;
				vlcDecoder->pf_decode(vlcDecoder, block);
			}
		}
		// A null block asks the module for the pictures it still holds back for reordering.
		if (!frame)
			vlcDecoder->pf_decode(vlcDecoder, nullptr);
		// _queueVideo filled this list during the calls above. Swapping it out leaves queued
		// empty, so dropQueued cannot release the same pictures a second time.
		std::vector<picture_t*> pictures;
		pictures.swap(queued);
		std::vector<GstVideoCodecFrame*> added;
		for (picture_t* picture : pictures)
		{
			if (GstVideoCodecFrame* done = output(picture))
				added.push_back(done);
			// A buffer that shows the picture's memory has its own count on the block, so the
			// picture can be let go at once.
			coreMethods.picture_Release(picture);
		}
		if (!isRealVideo)
			return added;
		result = interpolateFramesIfNecessary(added);
		if (!frame)
		{
			// Nothing follows to date the frames still waiting: they go as
			// they are.
			result.insert(result.end(), heldFrames.begin(), heldFrames.end());
			heldFrames.clear();
		}
		return result;
	}

	bool matchesCaps(const GstCaps* caps) override
	{
		// Strict equality: caps that differ only in codec_data do not match, since the module was
		// opened with the old data.
		return streamCaps && caps && gst_caps_is_equal(streamCaps, caps);
	}

	bool isValid() override
	{
		return vlcDecoder != nullptr;
	}

	void flush() override
	{
		// The waiting frame is dropped undecoded. The output configuration, the plane layout and
		// the pool are kept, so decoding can go on at the same size without a new negotiation. If
		// the module does not open again, vlcDecoder stays null and isValid returns false.
		pendingFrame = nullptr;
		// VLC 3.0's own flush of its libavcodec module reaches into the
		// decoder owner of VLC's input thread, which we are not: the module
		// is opened afresh instead.
		if (vlcDecoder)
		{
			closeDecoder();
			openDecoder();
		}
		for (GstVideoCodecFrame* held : heldFrames)
			gst_video_codec_frame_unref(held);
		heldFrames.clear();
		lastInputPts = GST_CLOCK_TIME_NONE;
		lastOutputPts = GST_CLOCK_TIME_NONE;
	}

	// Holds frames back until one with a timestamp arrives, then lets the whole run go in order.
	// References move along from the argument to heldFrames and on to the result; none is added or
	// dropped.
	std::vector<GstVideoCodecFrame*> interpolateFramesIfNecessary(std::vector<GstVideoCodecFrame*> frames)
	{
		std::vector<GstVideoCodecFrame*> result;
		for (GstVideoCodecFrame* frame : frames)
		{
			frame->duration = GST_CLOCK_TIME_NONE;
			heldFrames.push_back(frame);
			if (doInterpolateFrames())
			{
				result.insert(result.end(), heldFrames.begin(), heldFrames.end());
				heldFrames.clear();
			}
		}
		if (!result.empty())
			lastOutputPts = result.back()->pts;
		return result;
	}

	// Spreads the waiting frames evenly between a base and the dated last one, which keeps its
	// time. With a base of 0 and three frames, the last at 120 ms, the first gets 40 ms and the
	// second 80 ms; a single dated frame stays as it is. The base is the timestamp stored by an
	// earlier call, or the segment's start while there is none. heldFrames must not be empty.
	bool doInterpolateFrames()
	{
		GstClockTime base = lastOutputPts;
		if (!GST_CLOCK_TIME_IS_VALID(base))
			base = delegate->getOutputSegment()->start;
		const GstClockTime last = heldFrames.back()->pts;
		if (!GST_CLOCK_TIME_IS_VALID(last))
			return false;
		const std::uint64_t count = heldFrames.size();
		for (std::uint64_t i = 0; i + 1 < count; ++i)
			heldFrames[i]->pts = base + ((last - base) * (i + 1)) / count;
		return true;
	}

private:
	void openDecoder()
	{
		// module_need lets modules open on this object straight away, so the owner, both formats,
		// the callbacks and the options have to be in place before it is called.
		vlcDecoder = static_cast<decoder_t*>(coreMethods.vlc_object_create(parentObject, sizeof(decoder_t)));
		if (!vlcDecoder)
			return;
		vlcDecoder->obj.object_type = "decoder";
		vlcDecoder->p_owner = reinterpret_cast<decoder_owner_sys_t*>(this);
		coreMethods.es_format_Init(&vlcDecoder->fmt_in, VIDEO_ES, entry->codec);
		fillInputFormat(streamCaps, vlcDecoder->fmt_in);
		coreMethods.es_format_Init(&vlcDecoder->fmt_out, VIDEO_ES, 0);
		vlcDecoder->pf_vout_format_update = _voutFormatUpdate;
		vlcDecoder->pf_vout_buffer_new = _voutBufferNew;
		vlcDecoder->pf_queue_video = _queueVideo;
		setModuleOptions();
		// An entry without a module name accepts any module that takes the format. A named module
		// is asked for strictly, so no other one steps in for it.
		vlcDecoder->p_module = coreMethods.module_need(VLC_OBJECT(vlcDecoder), "video decoder",
			entry->module.empty() ? nullptr : entry->module.c_str(), true);
		if (!vlcDecoder->p_module)
		{
			GST_CAT_DEBUG(VLC_CAT, "No VLC video decoder module for %" GST_PTR_FORMAT, streamCaps);
			releaseObject();
		}
	}

	void setModuleOptions()
	{
		// GLib's processor count stands in when the core does not export its own.
		const std::string options = libavcodecOptions(entry->codec,
			optional.vlc_GetCPUCount ? optional.vlc_GetCPUCount() : g_get_num_processors());
		if (options.empty() || !optional.var_Create || !optional.var_SetChecked)
			return;
		// The module inherits the value from its own object first.
		vlc_object_t* object = VLC_OBJECT(vlcDecoder);
		if (optional.var_Create(object, "avcodec-options", VLC_VAR_STRING) != VLC_SUCCESS)
			return;
		typename S::vlc_value_t value;
		value.psz_string = const_cast<char*>(options.c_str());
		optional.var_SetChecked(object, "avcodec-options", VLC_VAR_STRING, value);
	}

	void closeDecoder()
	{
		// The queue is emptied before the module closes and again afterwards, in case the module
		// queued more pictures while closing. The object goes last, because the module works on it
		// until it is unloaded.
		dropQueued();
		if (!vlcDecoder)
			return;
		coreMethods.module_unneed(VLC_OBJECT(vlcDecoder), vlcDecoder->p_module);
		dropQueued();
		releaseObject();
	}

	void releaseObject()
	{
		// Serves a failed open as well as closeDecoder. Setting the pointer to null is what
		// isValid and decodeFrame go by.
		coreMethods.es_format_Clean(&vlcDecoder->fmt_in);
		coreMethods.es_format_Clean(&vlcDecoder->fmt_out);
		coreMethods.vlc_object_release(VLC_OBJECT(vlcDecoder));
		vlcDecoder = nullptr;
	}

	void dropQueued()
	{
		for (picture_t* picture : queued)
			coreMethods.picture_Release(picture);
		queued.clear();
	}

	static int _voutFormatUpdate(decoder_t* decoder)
	{
		// Only formats GStreamer can carry: avcodec then keeps to software
		// decoding instead of a hardware surface.
		const std::uint32_t chroma = decoder->fmt_out.i_codec;
		if (videoFormatFromVLC(chroma, false) == GST_VIDEO_FORMAT_UNKNOWN)
			return -1;
		decoder->fmt_out.video.i_chroma = chroma;
		return 0;
	}

	static picture_t* _voutBufferNew(decoder_t* decoder)
	{
		auto* self = reinterpret_cast<VideoDecoderImpl*>(decoder->p_owner);
		// The module names its format in i_codec, while newPicture and the core read the chroma
		// from the video part.
		decoder->fmt_out.video.i_chroma = decoder->fmt_out.i_codec;
		return self->newPicture(decoder->fmt_out.video);
	}

	static void _destroyPooledPicture(picture_t* picture)
	{
		// This ends the picture's own use of the block. Buffers made by wrapPicture may still hold
		// theirs, and the memory then stays until the last of them is freed.
		static_cast<PictureMemoryPool::Block*>(static_cast<void*>(picture->p_sys))->release();
		// The core allocated the picture with malloc.
		std::free(picture);
	}

	picture_t* newPicture(const typename S::video_format_t& format)
	{
		// The first picture of a format comes from the core and teaches the layout; later ones lay
		// the same planes over a pooled block, which travels in p_sys. When the entry point is
		// missing or the pool has no memory, the core's own picture is used, and wrapPicture then
		// declines it for lack of p_sys, so it is copied.
		if (!optional.picture_NewFromResource)
			return coreMethods.picture_NewFromFormat(&format);
		if (!layout.matches(format))
		{
			// The core's own picture shows the layout it wants (pitch and
			// line margins libavcodec can write into); later pictures of the
			// format get the same layout in pooled memory.
			picture_t* probe = coreMethods.picture_NewFromFormat(&format);
			if (probe)
				layout.learn(format, probe);
			return probe;
		}
		PictureMemoryPool::Block* block = pictureMemory.acquire(layout.size);
		if (!block)
			return coreMethods.picture_NewFromFormat(&format);
		typename S::picture_resource_t resource;
		std::memset(&resource, 0, sizeof(resource));
		resource.p_sys = static_cast<picture_sys_t*>(static_cast<void*>(block));
		resource.pf_destroy = _destroyPooledPicture;
		for (int k = 0; k < layout.planes; ++k)
		{
			resource.p[k].p_pixels = block->data() + layout.offset[k];
			resource.p[k].i_lines = layout.lines[k];
			resource.p[k].i_pitch = layout.pitch[k];
		}
		picture_t* picture = optional.picture_NewFromResource(&format, &resource);
		// acquire counted one user on behalf of the picture. No picture means no destroy callback,
		// so the count is given up here.
		if (!picture)
			block->release();
		return picture;
	}

	static int _queueVideo(decoder_t* decoder, picture_t* picture)
	{
		auto* self = reinterpret_cast<VideoDecoderImpl*>(decoder->p_owner);
		// The queue takes over the module's reference; decodeFrame or dropQueued releases it.
		self->queued.push_back(picture);
		return 0;
	}

	block_t* blockForFrame(GstVideoCodecFrame* frame)
	{
		GstBuffer* buffer = frame->input_buffer;
		if (!buffer)
			return nullptr;
		GstMapInfo map;
		if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
			return nullptr;
		// The data is copied because the input buffer is unmapped before the module gets to read
		// it. A null result, for lack of input or memory, means the frame is not sent to the
		// module.
		block_t* block = coreMethods.block_Alloc(map.size);
		if (block)
		{
			std::memcpy(block->p_buffer, map.data, map.size);
			block->i_pts = toVLCTime(frame->pts);
			block->i_dts = toVLCTime(frame->dts);
		}
		gst_buffer_unmap(buffer, &map);
		return block;
	}

	bool configureOutput(picture_t* picture, GstVideoFormat format)
	{
		const int width = static_cast<int>(picture->format.i_visible_width);
		const int height = static_cast<int>(picture->format.i_visible_height);
		if (width <= 0 || height <= 0)
			return false;
		GstVideoCodecState* state = delegate->getOutputState();
		// Size and format alone decide whether the output is set up again. Frame rate, aspect
		// ratio and interlace mode are taken from the picture that causes the setup.
		const bool same = state && GST_VIDEO_INFO_WIDTH(&state->info) == width
			&& GST_VIDEO_INFO_HEIGHT(&state->info) == height && GST_VIDEO_INFO_FORMAT(&state->info) == format;
		if (state)
			gst_video_codec_state_unref(state);
		if (outputConfigured && same)
			return true;
		state = delegate->setOutputFormat(width, height, format);
		if (!state)
			return false;
		const FrameRate rate = outputFrameRate(vlcDecoder->fmt_out.video.i_frame_rate,
			vlcDecoder->fmt_out.video.i_frame_rate_base, picture->b_progressive, isRealVideo);
		GST_VIDEO_INFO_FPS_N(&state->info) = rate.numerator;
		GST_VIDEO_INFO_FPS_D(&state->info) = rate.denominator;
		// A ratio with a zero in it is unknown, and the state keeps the one it has.
		if (vlcDecoder->fmt_out.video.i_sar_num && vlcDecoder->fmt_out.video.i_sar_den)
		{
			GST_VIDEO_INFO_PAR_N(&state->info) = static_cast<int>(vlcDecoder->fmt_out.video.i_sar_num);
			GST_VIDEO_INFO_PAR_D(&state->info) = static_cast<int>(vlcDecoder->fmt_out.video.i_sar_den);
		}
		GstVideoInfo streamInfo;
		// Mixed mode tells downstream to look at each buffer's flags, which output sets picture by
		// picture. For progressive pictures the mode in the stream's caps applies, if they can be
		// read as video caps.
		if (!picture->b_progressive)
			GST_VIDEO_INFO_INTERLACE_MODE(&state->info) = GST_VIDEO_INTERLACE_MODE_MIXED;
		else if (gst_video_info_from_caps(&streamInfo, streamCaps))
			GST_VIDEO_INFO_INTERLACE_MODE(&state->info) = GST_VIDEO_INFO_INTERLACE_MODE(&streamInfo);
		gst_video_codec_state_unref(state);
		// Now rather than at the first output buffer: whether the picture
		// can go out in its own memory depends on what downstream takes.
		delegate->negotiate();
		outputConfigured = true;
		return true;
	}

	GstVideoCodecFrame* frameForPicture()
	{
		// The oldest frame still without a picture: several pictures can
		// come out of one call.
		GstVideoCodecFrame* found = nullptr;
		GList* frames = delegate->getFrames();
		for (GList* item = frames; item; item = item->next)
		{
			auto* candidate = static_cast<GstVideoCodecFrame*>(item->data);
			const bool held = std::find(heldFrames.begin(), heldFrames.end(), candidate) != heldFrames.end();
			// A frame with a buffer already has its picture, and the data of pendingFrame has not
			// reached the module yet. The reference taken here ends up with the caller of
			// decodeFrame, while those of the list are dropped below.
			if (!held && !candidate->output_buffer && candidate != pendingFrame)
			{
				found = gst_video_codec_frame_ref(candidate);
				break;
			}
		}
		g_list_free_full(frames, reinterpret_cast<GDestroyNotify>(gst_video_codec_frame_unref));
		return found;
	}

	GstBuffer* wrapPicture(picture_t* picture, const GstVideoInfo& info)
		/// The picture's own memory as an output buffer, or null when it
		/// cannot be shown as it lies. The memory is read-only to
		/// GStreamer: libavcodec may still predict from the picture, so an
		/// element that writes gets its own copy.
	{
		if (!picture->p_sys || picture->format.i_x_offset != 0 || picture->format.i_y_offset != 0)
			return nullptr;
		// Only pictures of newPicture carry a system part.
		auto* block = static_cast<PictureMemoryPool::Block*>(static_cast<void*>(picture->p_sys));
		const int planes = static_cast<int>(GST_VIDEO_INFO_N_PLANES(&info));
		if (picture->i_planes != planes)
			return nullptr;
		gsize offset[GST_VIDEO_MAX_PLANES] = {};
		gint stride[GST_VIDEO_MAX_PLANES] = {};
		// An element that ignores GstVideoMeta reads the default size and plane offsets, so the
		// block must hold at least that size. For 1280x720 I420 the second plane is expected at
		// 921600; a picture laid out with 736 lines has it at 942080 and is not in the default
		// layout.
		bool defaultLayout = GST_VIDEO_INFO_SIZE(&info) <= block->size();
		for (int k = 0; k < planes; ++k)
		{
			const std::uint8_t* pixels = picture->p[k].p_pixels;
			// The planes are described as offsets into the block, which only works for pixels that
			// lie inside it.
			if (pixels < block->data() || pixels >= block->data() + block->size())
				return nullptr;
			offset[k] = static_cast<gsize>(pixels - block->data());
			stride[k] = picture->p[k].i_pitch;
			gint components[GST_VIDEO_MAX_COMPONENTS];
			gst_video_format_info_component(info.finfo, static_cast<guint>(k), components);
			// Rows differ by plane: I420 with 1080 lines has 1080 rows of luma and 540 in each
			// chroma plane. A plane that carries no component counts with the full height.
			const int rows = components[0] >= 0 ? GST_VIDEO_INFO_COMP_HEIGHT(&info, components[0])
				: GST_VIDEO_INFO_HEIGHT(&info);
			// Every row downstream may read has to be there in full: a stride no shorter than the
			// default, enough lines, and an end within the block. Otherwise the picture is copied.
			if (stride[k] < GST_VIDEO_INFO_PLANE_STRIDE(&info, k) || picture->p[k].i_lines < rows
				|| offset[k] + static_cast<gsize>(stride[k]) * static_cast<gsize>(rows) > block->size())
				return nullptr;
			defaultLayout = defaultLayout && offset[k] == GST_VIDEO_INFO_PLANE_OFFSET(&info, k)
				&& stride[k] == GST_VIDEO_INFO_PLANE_STRIDE(&info, k);
		}
		// Without the meta, downstream would look for the planes in the wrong places, so an
		// unusual layout is wrapped only if the last negotiation found that the meta is read.
		if (!defaultLayout && !delegate->downstreamTakesVideoMeta())
			return nullptr;
		// This count belongs to the buffer; releaseBlock gives it up when the wrapped memory is
		// freed, which may be long after the picture is gone.
		block->retain();
		GstBuffer* buffer = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, block->data(), block->size(), 0,
			block->size(), block, releaseBlock);
		if (!defaultLayout)
			gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&info),
				static_cast<guint>(GST_VIDEO_INFO_WIDTH(&info)), static_cast<guint>(GST_VIDEO_INFO_HEIGHT(&info)),
				static_cast<guint>(planes), offset, stride);
		return buffer;
	}

	GstBuffer* copyPicture(picture_t* picture, const GstVideoInfo& info)
		/// A new output buffer with the picture copied in, or null.
	{
		GstBuffer* buffer = delegate->allocateOutputBuffer();
		if (!buffer)
			return nullptr;
		GstVideoFrame mapped;
		if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_WRITE))
		{
			GST_CAT_WARNING(VLC_CAT, "Output buffer could not be mapped; picture dropped");
			gst_buffer_unref(buffer);
			return nullptr;
		}
		// The smaller plane count bounds the loop, so neither the picture nor the mapped buffer is
		// read past its planes.
		const int planes = std::min<int>(picture->i_planes, GST_VIDEO_FRAME_N_PLANES(&mapped));
		for (int k = 0; k < planes; ++k)
		{
			gint components[GST_VIDEO_MAX_COMPONENTS];
			gst_video_format_info_component(mapped.info.finfo, static_cast<guint>(k), components);
			const int rows = components[0] >= 0 ? GST_VIDEO_FRAME_COMP_HEIGHT(&mapped, components[0])
				: GST_VIDEO_FRAME_HEIGHT(&mapped);
			copyPlane(static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, k)),
				GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, k), rows, picture->p[k].p_pixels, picture->p[k].i_pitch,
				std::min(picture->p[k].i_visible_lines, picture->p[k].i_lines));
		}
		gst_video_frame_unmap(&mapped);
		return buffer;
	}

	GstVideoCodecFrame* output(picture_t* picture)
	{
		// Each failure from here on returns null and drops this picture alone: no frame is used
		// up, and decodeFrame goes on with the next one.
		const GstVideoFormat format = videoFormatFromVLC(picture->format.i_chroma);
		if (format == GST_VIDEO_FORMAT_UNKNOWN)
		{
			GST_CAT_WARNING(VLC_CAT, "Picture without a GStreamer format dropped");
			return nullptr;
		}
		if (!configureOutput(picture, format))
			return nullptr;
		// Fetched after configureOutput, which may have put a new state in place; wrapping and
		// copying both go by its sizes and strides.
		GstVideoCodecState* state = delegate->getOutputState();
		if (!state)
			return nullptr;
		GstBuffer* buffer = wrapPicture(picture, state->info);
		if (!buffer)
			buffer = copyPicture(picture, state->info);
		if (!buffer)
		{
			gst_video_codec_state_unref(state);
			return nullptr;
		}
		if (!picture->b_progressive)
		{
			if (GST_VIDEO_INFO_INTERLACE_MODE(&state->info) == GST_VIDEO_INTERLACE_MODE_PROGRESSIVE)
				GST_CAT_WARNING(VLC_CAT, "VideoCodecState is in progressive mode, but frame is interlaced");
			GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
		}
		if (picture->b_top_field_first)
			GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_TFF);
		// Three fields mean that the first is shown again; one means that the buffer holds a
		// single field.
		if (picture->i_nb_fields == 3)
			GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_RFF);
		else if (picture->i_nb_fields == 1)
			GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_ONEFIELD);
		gst_video_codec_state_unref(state);

		GstVideoCodecFrame* frame = frameForPicture();
		// No frame is waiting, so the buffer has nowhere to go; dropping it also gives up its
		// count on a pooled block.
		if (!frame)
		{
			gst_buffer_unref(buffer);
			return nullptr;
		}
		if (!isRealVideo)
		{
			// The frame is merely the oldest one waiting, so the date comes from the picture. If
			// frames arrive in the order 0, 3, 1, 2, the picture dated 1 goes out on the frame
			// that brought 3, whose own times would not fit.
			frame->pts = fromVLCTime(picture->date);
			frame->dts = GST_CLOCK_TIME_NONE;
		}
		else
		{
			// RealVideo demuxers date the frames by their decoding time only.
			if (!GST_CLOCK_TIME_IS_VALID(frame->pts))
				frame->pts = frame->dts;
			const GstClockTime original = frame->pts;
			// A frame at 101 ms after one at 100 ms loses its timestamp and waits in heldFrames
			// for the next dated one. The difference is unsigned, so a step backwards becomes a
			// huge number and the frame keeps its time.
			if (GST_CLOCK_TIME_IS_VALID(lastInputPts) && GST_CLOCK_TIME_IS_VALID(original)
				&& static_cast<std::uint64_t>(original - lastInputPts) <= REAL_VIDEO_REPEAT_WINDOW)
				frame->pts = GST_CLOCK_TIME_NONE;
			// The time before clearing is stored, so a run of close timestamps is compared from
			// frame to frame.
			lastInputPts = original;
		}
		// gst_buffer_replace takes a reference of its own, so the one from wrapping or copying is
		// given up next.
		gst_buffer_replace(&frame->output_buffer, buffer);
		gst_buffer_unref(buffer);
		return frame;
	}

	Methods<S> coreMethods; // first: constructed before, destroyed after all the rest
	OptionalMethods<S> optional; // resolved while coreMethods holds the libraries
	InstanceUse instanceUse;
	GstCaps* streamCaps;
	vlc_object_t* parentObject;
	const DecoderMap::Entry* entry = nullptr;
	decoder_t* vlcDecoder = nullptr;
	bool outputConfigured = false;
	// The frame of the latest decodeFrame call, not yet sent to the module; null before the first
	// call and after a drain or flush.
	GstVideoCodecFrame* pendingFrame = nullptr;
	bool isRealVideo = false;
	GstClockTime lastInputPts = GST_CLOCK_TIME_NONE;
	GstClockTime lastOutputPts = GST_CLOCK_TIME_NONE;
	// RealVideo frames that have their buffer but still wait for a timestamp, each with a
	// reference owned here.
	std::vector<GstVideoCodecFrame*> heldFrames;
	std::vector<picture_t*> queued;
	PictureLayout<S> layout;
	// Buffers downstream may outlive the decoder: their blocks hold the pool's shared state and
	// free themselves once the pool is gone.
	PictureMemoryPool pictureMemory;
};

} // namespace

VideoDecoder* Structures_3_0::newVideoDecoderForCaps(const GstCaps* caps, VideoDecoder::Delegate* delegate,
	LibVLC::libvlc_instance_t* instance)
{
	try
	{
		// A result that is not null may still have no module behind it: caps that no entry or
		// module accepts show up only in isValid. The decoder owns the delegate and deletes it in
		// its base destructor.
		return new VideoDecoderImpl<Structures_3_0_Set>(caps, delegate,
			static_cast<Structures_3_0::vlc_object_t*>(LibVLC::coreObject(instance)));
	}
	catch (const Poco::Exception& e)
	{
		GST_CAT_WARNING(VLC_CAT, "Exception during decoder initialization: %s", e.displayText().c_str());
		return nullptr;
	}
}

} // namespace VLC
