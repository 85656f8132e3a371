/*
 * Decodes compressed audio with VLC 3.0 modules and hands back interleaved PCM in GStreamer's
 * channel order. The constructor turns caps into a VLC decoder object, opens a module on it and,
 * when the module leaves its input format unchanged, adds a filter that produces 32-bit float.
 * Each buffer is copied into a VLC block for the module, which answers through static callbacks
 * that find their object by p_owner and collect blocks in a queue. Decoding then empties that
 * queue, converts, drops the first AAC outputs and reorders the channels. The queue has no lock,
 * so calls and callbacks must not overlap.
 */
#include "VLC/Codecs/AudioUtil.h"
#include "VLC/Codecs/CodecMaps.h"
#include "VLC/Library/Factories.h"
#include "VLC/Library/Instance.h"
#include "VLC/Library/Methods.h"
#include "VLC/Codecs/SampleFormats.h"
#include "VLC/Library/VLCDebug.h"
#include "VLC/Codecs/XiphHeaders.h"

#include "VLC/Library/Structures_3_0.h"

#include <cstring>

#include <dlfcn.h>
#include <vector>

namespace VLC {

namespace {

// Number of non-empty outputs dropped for mp4a after opening and again after a flush.
const int AAC_SKIPPED_OUTPUTS = 2;

// dladdr maps the module's activate function back to the shared object it lives in, so the plug-in
// is recognised by its file name. An address that can't be resolved counts as not pass-through.
bool isPassThroughModule(void* activate)
{
	Dl_info info;
	return ::dladdr(activate, &info) && info.dli_fname && std::strstr(info.dli_fname, "/libspdif_plugin.so");
}

// Callback for vlc_module_load, run for a candidate module. The variadic argument is the decoder
// object given at the end of the load call, and an error result makes VLC go on to the next
// candidate.
int probeDecoderModule(void* activate, va_list arguments)
{
	vlc_object_t* object = va_arg(arguments, vlc_object_t*);
	if (isPassThroughModule(activate))
		return VLC_EGENERIC;
	return reinterpret_cast<int (*)(vlc_object_t*)>(activate)(object);
}
const unsigned DRAIN_CALLS = 64;

// S supplies the VLC structure layouts, which have to match the ABI of the loaded library because
// fields are read and written directly.
template <class S>
class AudioDecoderImpl: public AudioDecoder
	/// An "audio decoder" module of VLC, with a converter to 32-bit float
	/// for modules that pass their input format through.
{
public:
	typedef typename S::decoder_t decoder_t;
	typedef typename S::filter_t filter_t;
	typedef typename S::block_t block_t;
	typedef typename S::es_format_t es_format_t;
	typedef typename S::vlc_object_t vlc_object_t;

	// A missing map entry or module doesn't throw: vlcDecoder is then null and isValid() tells the
	// caller. Null caps become empty caps, so the lookup below gets a real object.
	AudioDecoderImpl(const GstCaps* caps, vlc_object_t* parent):
		streamCaps(caps ? gst_caps_copy(caps) : gst_caps_new_empty()),
		parentObject(parent)
	{
		const DecoderMap::Entry* entry = DecoderMap::instance().entryForCaps(streamCaps);
		if (!entry || gst_caps_is_empty(streamCaps))
			return;
		GstStructure* structure = gst_caps_get_structure(streamCaps, 0);
		vlcDecoder = static_cast<decoder_t*>(coreMethods.vlc_object_create(parentObject, sizeof(decoder_t)));
		if (!vlcDecoder)
			return;
		vlcDecoder->obj.object_type = "decoder";
		// The callbacks return to this object through p_owner. It and both callbacks are set
		// before the module is loaded, because a module may report its output format while it
		// opens.
		vlcDecoder->p_owner = reinterpret_cast<decoder_owner_sys_t*>(this);
		coreMethods.es_format_Init(&vlcDecoder->fmt_in, AUDIO_ES, entry->codec);
		fillInputFormat(structure, vlcDecoder->fmt_in);
		coreMethods.es_format_Init(&vlcDecoder->fmt_out, AUDIO_ES, 0);
		// Modules read codec headers from fmt_in when they open, so the headers must be in place
		// before the load.
		setExtra(structure);
		vlcDecoder->pf_aout_format_update = _aoutFormatUpdate;
		vlcDecoder->pf_queue_audio = _queueAudio;
		// Loaded as module_need does, but passing over S/PDIF pass-through,
		// which 3.0 offers as an "audio decoder" of the highest score.
		vlcDecoder->p_module = coreMethods.vlc_module_load(VLC_OBJECT(vlcDecoder), "audio decoder",
			entry->module.empty() ? nullptr : entry->module.c_str(), true, probeDecoderModule, VLC_OBJECT(vlcDecoder));
		if (!vlcDecoder->p_module)
		{
			GST_CAT_DEBUG(VLC_CAT, "No VLC audio decoder module for %" GST_PTR_FORMAT, streamCaps);
			freeExtra();
			coreMethods.es_format_Clean(&vlcDecoder->fmt_out);
			coreMethods.vlc_object_release(VLC_OBJECT(vlcDecoder));
			vlcDecoder = nullptr;
			return;
		}
		// Equal codecs on both sides mean the module hands its input format through, so a filter
		// has to make the float samples.
		if (vlcDecoder->fmt_out.i_codec == vlcDecoder->fmt_in.i_codec)
			createConverter(entry, structure);
		// createConverter() releases the decoder when it finds no filter, hence the second test.
		if (vlcDecoder)
			resetSkipCount();
	}

	~AudioDecoderImpl() override
	{
		// Destructors are noexcept by default: an exception leaving this one would end the
		// process.
		try
		{
			releaseDecoder();
		}
		catch (const Poco::Exception& e)
		{
			GST_CAT_ERROR(VLC_CAT, "~AudioDecoderImpl: %s", e.displayText().c_str());
		}
		if (streamCaps)
			gst_caps_unref(streamCaps);
	}

	// Fields missing from the caps stay 0, which leaves the module to find the value in the
	// stream, and negative values are clamped to 0 before the unsigned casts. The converter's
	// input is filled by the same function, so both sides start from the same description.
	static void fillInputFormat(const GstStructure* structure, es_format_t& format)
	{
		int rate = 0;
		int channels = 0;
		int bitrate = 0;
		int blockAlign = 0;
		int depth = 0;
		gst_structure_get_int(structure, "rate", &rate);
		gst_structure_get_int(structure, "channels", &channels);
		gst_structure_get_int(structure, "bitrate", &bitrate);
		gst_structure_get_int(structure, "block_align", &blockAlign);
		gst_structure_get_int(structure, "depth", &depth);
		// Some caps carry the block size as leaf_size; it is used only when block_align is missing
		// or 0.
		if (blockAlign == 0)
			gst_structure_get_int(structure, "leaf_size", &blockAlign);
		format.audio.i_rate = static_cast<unsigned>(rate > 0 ? rate : 0);
		format.audio.i_channels = static_cast<std::uint8_t>(channels > 0 ? channels : 0);
		format.audio.i_blockalign = static_cast<unsigned>(blockAlign > 0 ? blockAlign : 0);
		format.audio.i_bitspersample = static_cast<unsigned>(depth > 0 ? depth : 0);
		format.i_bitrate = static_cast<unsigned>(bitrate > 0 ? bitrate : 0);
	}

	// Describes what decodeBuffer() returns: the filter's output if there is one, otherwise the
	// decoder's. It fails while format, channel count or rate is still unknown, so a caller may
	// have to decode some input first.
	bool getAudioInfo(GstAudioInfo& info) override
	{
		if (!vlcDecoder)
		{
			GST_CAT_ERROR(VLC_CAT, "Decoder not initialized");
			return false;
		}
		try
		{
			const es_format_t& described = vlcFilter ? vlcFilter->fmt_out : vlcDecoder->fmt_out;
			const GstAudioFormat format = audioFormatFromVLC(described.i_codec);
			if (format == GST_AUDIO_FORMAT_UNKNOWN)
			{
				GST_CAT_WARNING(VLC_CAT, "getAudioInfo: Unknown audio format");
				return false;
			}
			const int channels = described.audio.i_channels;
			// The same sorting is applied to the samples in decode(), so positions and data agree.
			// Changing one without the other would swap speakers.
			const AudioUtil::Layout layout = AudioUtil::getValidChannelConfiguration(
				AudioUtil::channelConfigurationFromVLC(described.audio.i_physical_channels, channels));
			// The rate is taken from the decoder even with a filter, as the filter is set up to
			// keep the rate.
			const int rate = static_cast<int>(vlcDecoder->fmt_out.audio.i_rate);
			if (channels <= 0 || rate <= 0)
				return false;
			// A layout that names other than one position per channel would
			// misdescribe the samples: such output is described unpositioned.
			const bool positioned = static_cast<int>(layout.size()) == channels;
			gst_audio_info_set_format(&info, format, rate, channels, positioned ? layout.data() : nullptr);
			return true;
		}
		catch (const Poco::Exception& e)
		{
			GST_CAT_ERROR(VLC_CAT, "GetAudioInfo: %s", e.displayText().c_str());
			return false;
		}
	}

	GByteArray* decodeBuffer(GstBuffer* buffer) override
	{
		if (!vlcDecoder)
		{
			GST_CAT_ERROR(VLC_CAT, "Can't decode buffer with uninitialized decoder");
			return nullptr;
		}
		try
		{
			return decode(buffer);
		}
		catch (const Poco::Exception& e)
		{
			GST_CAT_ERROR(VLC_CAT, "DecodeBuffer: %s", e.displayText().c_str());
			return nullptr;
		}
	}

	void flush() override
	{
		if (vlcDecoder)
		{
			// The module is flushed first and the queue afterwards, so blocks it hands over during
			// its flush are dropped too.
			if (vlcDecoder->pf_flush)
				vlcDecoder->pf_flush(vlcDecoder);
			dropQueued();
		}
		// Decoding restarts after a flush, so the AAC outputs are skipped anew.
		resetSkipCount();
	}

	// Compares with the copy taken at construction. The caps must be equal as a whole: a new
	// codec_data alone is enough to make them differ.
	bool matchesCaps(const GstCaps* caps) override
	{
		return streamCaps && caps && gst_caps_is_equal(streamCaps, caps);
	}

	bool isValid() override
	{
		return vlcDecoder != nullptr;
	}

private:
	// Called when the module announces its output format; fills in only what it left at 0. The
	// order matters, since the sample width comes from the format and the frame size from the
	// width: 16-bit stereo gives 2 * (16 / 8) = 4 bytes per frame. Returning 0 tells the module
	// that the format is accepted.
	static int _aoutFormatUpdate(decoder_t* decoder)
	{
		auto& audio = decoder->fmt_out.audio;
		if (audio.i_format == 0)
			audio.i_format = decoder->fmt_out.i_codec;
		if (audio.i_bitspersample == 0)
			audio.i_bitspersample = static_cast<unsigned>(bitsOfVLCFormat(audio.i_format));
		if (audio.i_bitspersample != 0)
			audio.i_bytes_per_frame = audio.i_channels * (audio.i_bitspersample / 8);
		if (audio.i_frame_length == 0)
			audio.i_frame_length = 1;
		return 0;
	}

	// The block now belongs to the queue, until append() consumes it or dropQueued() releases it.
	static int _queueAudio(decoder_t* decoder, block_t* block)
	{
		auto* self = reinterpret_cast<AudioDecoderImpl*>(decoder->p_owner);
		self->queued.push_back(block);
		return 0;
	}

	void dropQueued()
	{
		for (block_t* block : queued)
			block->pf_release(block);
		queued.clear();
	}

	// Both sources are tried in turn and copyExtra() replaces what was there, so a usable
	// streamheader wins over codec_data.
	void setExtra(const GstStructure* structure)
	{
		const GValue* codecData = gst_structure_get_value(structure, "codec_data");
		if (codecData && GST_VALUE_HOLDS_BUFFER(codecData))
		{
			GstBuffer* data = gst_value_get_buffer(codecData);
			GstMapInfo map;
			if (data && gst_buffer_map(data, &map, GST_MAP_READ))
			{
				copyExtra(map.data, map.size);
				gst_buffer_unmap(data, &map);
			}
		}
		const GValue* headers = gst_structure_get_value(structure, "streamheader");
		if (headers && GST_VALUE_HOLDS_ARRAY(headers))
		{
			const guint count = gst_value_array_get_size(headers);
			// Three headers are the Xiph case and are packed into one block; with any other count
			// only the first buffer is used.
			if (count == 3)
			{
				GByteArray* packed = packXiphHeaders(headers);
				copyExtra(packed->data, packed->len);
				g_byte_array_unref(packed);
			}
			else if (count > 0 && GST_VALUE_HOLDS_BUFFER(gst_value_array_get_value(headers, 0)))
			{
				GstBuffer* first = gst_value_get_buffer(gst_value_array_get_value(headers, 0));
				GstMapInfo map;
				if (first && gst_buffer_map(first, &map, GST_MAP_READ))
				{
					copyExtra(map.data, map.size);
					gst_buffer_unmap(first, &map);
				}
			}
		}
	}

	// The copy comes from malloc because freeExtra() and VLC's es_format_Clean release it with
	// free. With size 0 or a failed allocation the format is left without extra data, pointer and
	// size both zero.
	void copyExtra(const void* data, std::size_t size)
	{
		freeExtra();
		if (size == 0)
			return;
		vlcDecoder->fmt_in.p_extra = std::malloc(size);
		if (!vlcDecoder->fmt_in.p_extra)
			return;
		std::memcpy(vlcDecoder->fmt_in.p_extra, data, size);
		vlcDecoder->fmt_in.i_extra = static_cast<int>(size);
	}

	// Clearing the pointer makes a repeated call harmless and keeps es_format_Clean from freeing
	// the data a second time.
	void freeExtra()
	{
		std::free(vlcDecoder->fmt_in.p_extra);
		vlcDecoder->fmt_in.p_extra = nullptr;
		vlcDecoder->fmt_in.i_extra = 0;
	}

	// The filter changes the sample format only: rate, channel count and channel mask are copied
	// from its input to its output. If neither module kind fits, the decoder goes as well, since
	// its output couldn't be described or used, and the object becomes invalid.
	void createConverter(const DecoderMap::Entry* entry, const GstStructure* structure)
	{
		vlcFilter = static_cast<filter_t*>(coreMethods.vlc_object_create(parentObject, sizeof(filter_t)));
		if (vlcFilter)
		{
			vlcFilter->obj.object_type = "audio filter";
			coreMethods.es_format_Init(&vlcFilter->fmt_in, AUDIO_ES, entry->codec);
			fillInputFormat(structure, vlcFilter->fmt_in);
			vlcFilter->fmt_in.audio.i_format = vlcFilter->fmt_in.i_codec;
			vlcFilter->fmt_in.audio.i_physical_channels = AudioUtil::converterMask(vlcFilter->fmt_in.audio.i_channels);
			coreMethods.es_format_Init(&vlcFilter->fmt_out, AUDIO_ES, fourcc('f', '3', '2', 'l'));
			vlcFilter->fmt_out.audio.i_format = fourcc('f', '3', '2', 'l');
			vlcFilter->fmt_out.audio.i_bitspersample = 32;
			vlcFilter->fmt_out.audio.i_rate = vlcFilter->fmt_in.audio.i_rate;
			vlcFilter->fmt_out.audio.i_channels = vlcFilter->fmt_in.audio.i_channels;
			vlcFilter->fmt_out.audio.i_physical_channels = vlcFilter->fmt_in.audio.i_physical_channels;
			vlcFilter->p_module = coreMethods.module_need(VLC_OBJECT(vlcFilter), "audio filter", nullptr, false);
			if (!vlcFilter->p_module)
				vlcFilter->p_module = coreMethods.module_need(VLC_OBJECT(vlcFilter), "audio converter", nullptr, false);
			if (vlcFilter->p_module)
				return;
			coreMethods.vlc_object_release(VLC_OBJECT(vlcFilter));
			vlcFilter = nullptr;
		}
		releaseDecoder();
	}

	// Codecs other than mp4a keep the count at 0 and lose no output.
	void resetSkipCount()
	{
		const DecoderMap::Entry* entry = DecoderMap::instance().entryForCaps(streamCaps);
		if (entry && entry->codec == fourcc('m', 'p', '4', 'a'))
			skipCount = AAC_SKIPPED_OUTPUTS;
	}

	// Safe to repeat, as both pointers are nulled: the constructor may have come here through
	// createConverter() before the destructor does.
	void releaseDecoder()
	{
		dropQueued();
		if (vlcDecoder)
		{
			freeExtra();
			// The module closes while its object and formats still exist; only then are the
			// formats cleaned and the object released.
			coreMethods.module_unneed(VLC_OBJECT(vlcDecoder), vlcDecoder->p_module);
			coreMethods.es_format_Clean(&vlcDecoder->fmt_in);
			coreMethods.es_format_Clean(&vlcDecoder->fmt_out);
			coreMethods.vlc_object_release(VLC_OBJECT(vlcDecoder));
			vlcDecoder = nullptr;
		}
		if (vlcFilter)
		{
			coreMethods.module_unneed(VLC_OBJECT(vlcFilter), vlcFilter->p_module);
			coreMethods.vlc_object_release(VLC_OBJECT(vlcFilter));
			vlcFilter = nullptr;
		}
	}

	// Consumes the block on each path. Without a filter it is released here; with one, the filter
	// takes it over and may return a different block or null.
	void append(GByteArray* bytes, block_t* block)
	{
		if (!vlcFilter)
		{
			g_byte_array_append(bytes, block->p_buffer, static_cast<guint>(block->i_buffer));
			block->pf_release(block);
			return;
		}
		block_t* result = vlcFilter->pf_audio_filter(vlcFilter, block);
		if (!result)
			return;
		// The block may be larger than its samples need, so it is cut to the real size: 2 channels
		// * 1024 samples * 32 bits / 8 = 8192 bytes. An expected size of 0 means the count or
		// width is unknown, and the size is left alone.
		const std::size_t expected = static_cast<std::size_t>(vlcFilter->fmt_out.audio.i_channels)
			* result->i_nb_samples * static_cast<std::size_t>(bitsOfVLCFormat(vlcFilter->fmt_out.i_codec)) / 8;
		if (expected != 0 && expected < result->i_buffer)
			result->i_buffer = expected;
		g_byte_array_append(bytes, result->p_buffer, static_cast<guint>(result->i_buffer));
		result->pf_release(result);
	}

	GByteArray* decode(GstBuffer* buffer)
	{
		if (buffer)
		{
			GstMapInfo map;
			if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
				return nullptr;
			// The input is copied because the module takes ownership of the block and may keep it
			// after the GstBuffer is unmapped.
			block_t* block = coreMethods.block_Alloc(map.size);
			if (!block)
			{
				gst_buffer_unmap(buffer, &map);
				return nullptr;
			}
			std::memcpy(block->p_buffer, map.data, map.size);
			gst_buffer_unmap(buffer, &map);
			// GStreamer counts nanoseconds and VLC 3.0 microseconds: 40000000 becomes 40000.
			if (GST_BUFFER_PTS_IS_VALID(buffer))
				block->i_pts = static_cast<mtime_t>(GST_BUFFER_PTS(buffer) / 1000);
			if (GST_BUFFER_DTS_IS_VALID(buffer))
				block->i_dts = static_cast<mtime_t>(GST_BUFFER_DTS(buffer) / 1000);
			if (GST_BUFFER_DURATION_IS_VALID(buffer))
				block->i_length = static_cast<mtime_t>(GST_BUFFER_DURATION(buffer) / 1000);
			// VLC 3.0 reads 0 as "no timestamp", so a stream starting at 0 starts at 1
			// microsecond. Buffers without a PTS get 1 as well.
			if (block->i_pts == 0)
				block->i_pts = 1;
			vlcDecoder->pf_decode(vlcDecoder, block);
		}
		else
		{
			// End of stream: the module hands over what it still holds.
			vlcDecoder->pf_decode(vlcDecoder, nullptr);
		}
		GByteArray* bytes = g_byte_array_new();
		std::vector<block_t*> blocks;
		// Swapping leaves the member queue empty for the next call while the blocks are consumed
		// here.
		blocks.swap(queued);
		for (block_t* block : blocks)
			append(bytes, block);
		const es_format_t& described = vlcFilter ? vlcFilter->fmt_out : vlcDecoder->fmt_out;
		// Only a call that gave data uses up a skip: with a count of 2, the first two non-empty
		// results are dropped and the third is returned. The blocks themselves were already
		// consumed by append().
		if (skipCount > 0)
		{
			if (bytes->len > 0)
				--skipCount;
			g_byte_array_unref(bytes);
			return nullptr;
		}
		if (bytes->len == 0)
		{
			g_byte_array_unref(bytes);
			return nullptr;
		}
		// For 5.1 with side speakers this turns FL FR SL SR FC LFE into FL FR FC LFE SL SR.
		// Layouts already in order are left untouched.
		const AudioUtil::Layout from =
			AudioUtil::channelConfigurationFromVLC(described.audio.i_physical_channels, described.audio.i_channels);
		AudioUtil::reorder(bytes->data, bytes->len, audioFormatFromVLC(described.i_codec), from,
			AudioUtil::getValidChannelConfiguration(from));
		return bytes;
	}

	Methods<S> coreMethods; // first: constructed before, destroyed after all the rest
	InstanceUse instanceUse;
	GstCaps* streamCaps;
	vlc_object_t* parentObject;
	decoder_t* vlcDecoder = nullptr;
	filter_t* vlcFilter = nullptr;
	// Non-empty outputs still to be dropped.
	int skipCount = 0;
	std::vector<block_t*> queued;
};

} // namespace

// Null comes back only after an exception. A decoder that found no module is returned too, so the
// caller has to ask isValid(), and it owns the object.
AudioDecoder* Structures_3_0::newAudioDecoderForCaps(const GstCaps* caps, LibVLC::libvlc_instance_t* instance)
{
	try
	{
		return new AudioDecoderImpl<Structures_3_0_Set>(caps,
			static_cast<Structures_3_0::vlc_object_t*>(LibVLC::coreObject(instance)));
	}
	catch (const Poco::Exception& e)
	{
		GST_CAT_WARNING(VLC_CAT, "Exception during decoder initialization: %s", e.displayText().c_str());
		return nullptr;
	}
}

} // namespace VLC
