/*
 * Encodes PCM with a VLC 3.0 encoder module and returns each coded frame with the number of input
 * samples it stands for. The constructor opens the module named by the codec map entry and then
 * learns which sample format it wants. For each input buffer the samples are copied into a VLC
 * block in the module's channel order, encoded, and the resulting chain of blocks is split into
 * GStreamer buffers. A running count of samples taken in but not yet accounted for links the
 * calls, so draining belongs after the last input.
 */
#include "VLC/Codecs/AudioUtil.h"
#include "VLC/Elements/ConsoleFilters.h"
#include "VLC/Library/Factories.h"
#include "VLC/Library/Instance.h"
#include "VLC/Library/Methods.h"
#include "VLC/Codecs/SampleFormats.h"
#include "VLC/Library/VLCDebug.h"

#include "VLC/Library/Structures_3_0.h"

#include <cstring>

namespace VLC {

namespace {

// Upper bound on drain calls, so that a module that keeps returning blocks can't hold the loop
// forever.
const unsigned DRAIN_CALLS = 64;

template <class S>
class AudioEncoderImpl: public AudioEncoder
	/// The "ffmpeg" encoder module of VLC behind AudioEncoder.
{
public:
	typedef typename S::encoder_t encoder_t;
	typedef typename S::block_t block_t;
	typedef typename S::vlc_object_t vlc_object_t;

	// The configuration is copied but its entry pointer is not followed, so the map entry has to
	// outlive the encoder. When the object or module can't be had, vlcEncoder is null and
	// newForConfig() discards the encoder.
	AudioEncoderImpl(const Config& config, vlc_object_t* parent): parentObject(parent), config(config)
	{
		// Paired with the unregister call in the destructor, which also runs for an encoder that
		// failed to open.
		registerAudioEncoderConsolePostprocessCallback();
		vlcEncoder = static_cast<encoder_t*>(coreMethods.vlc_object_create(parentObject, sizeof(encoder_t)));
		if (!vlcEncoder)
			return;
		vlcEncoder->obj.object_type = "encoder";
		const int channels = GST_AUDIO_INFO_CHANNELS(&config.info);
		// 16-bit is only the proposal: the module may replace this codec while opening, which is
		// why inputFormat is read back afterwards.
		coreMethods.es_format_Init(&vlcEncoder->fmt_in, AUDIO_ES, fourcc('s', '1', '6', 'l'));
		vlcEncoder->fmt_in.audio.i_channels = static_cast<std::uint8_t>(channels);
		vlcEncoder->fmt_in.audio.i_rate = static_cast<unsigned>(GST_AUDIO_INFO_RATE(&config.info));
		// The samples arrive in VLC's own order for the count; the module
		// reorders them for libavcodec by this mask.
		vlcEncoder->fmt_in.audio.i_physical_channels =
			AudioUtil::vlcMaskOf(AudioUtil::getEncodeChannelConfigurationVLC(channels));
		coreMethods.es_format_Init(&vlcEncoder->fmt_out, AUDIO_ES, config.entry->codec);
		vlcEncoder->fmt_out.i_bitrate = static_cast<unsigned>(config.bitrate);
		vlcEncoder->fmt_out.audio.i_channels = vlcEncoder->fmt_in.audio.i_channels;
		vlcEncoder->fmt_out.audio.i_rate = vlcEncoder->fmt_in.audio.i_rate;
		vlcEncoder->fmt_out.audio.i_physical_channels = vlcEncoder->fmt_in.audio.i_physical_channels;
		// The last argument makes the name strict: no other encoder module may stand in for the
		// one the entry names.
		vlcEncoder->p_module = coreMethods.module_need(VLC_OBJECT(vlcEncoder), "encoder",
			config.entry->module.c_str(), true);
		if (!vlcEncoder->p_module)
		{
			coreMethods.vlc_object_release(VLC_OBJECT(vlcEncoder));
			vlcEncoder = nullptr;
			return;
		}
		inputFormat = audioFormatFromVLC(vlcEncoder->fmt_in.i_codec);
		// Both layouts hold the same speakers, once in VLC's order and once in GStreamer's.
		// encodeFrame() copies from the second to the first.
		moduleLayout = AudioUtil::getEncodeChannelConfigurationVLC(channels);
		canonicalLayout = AudioUtil::getValidChannelConfiguration(moduleLayout);
	}

	~AudioEncoderImpl() override
	{
		try
		{
			if (vlcEncoder)
			{
				coreMethods.module_unneed(VLC_OBJECT(vlcEncoder), vlcEncoder->p_module);
				coreMethods.es_format_Clean(&vlcEncoder->fmt_out);
				coreMethods.vlc_object_release(VLC_OBJECT(vlcEncoder));
			}
		}
		catch (const Poco::Exception& e)
		{
			GST_CAT_ERROR(VLC_CAT, "~AudioEncoderImpl: %s", e.displayText().c_str());
		}
		// Outside the try block, so a caught exception above doesn't skip it.
		unregisterAudioEncoderConsolePostprocessCallback();
	}

	bool isValid() const { return vlcEncoder != nullptr; }

	GstAudioFormat getInputFormat() override
	{
		return inputFormat;
	}

	// Works on a copy, so the entry's own caps stay unchanged. Needs an open module, because the
	// extra data, channel count and rate come from its fmt_out.
	GstCaps* getOutputFormat() override
	{
		GstCaps* caps = gst_caps_copy(config.entry->caps);
		GstStructure* structure = gst_caps_get_structure(caps, 0);
		if (vlcEncoder->fmt_out.i_extra > 0 && vlcEncoder->fmt_out.p_extra)
		{
			GstBuffer* codecData = gst_buffer_new_memdup(vlcEncoder->fmt_out.p_extra,
				static_cast<gsize>(vlcEncoder->fmt_out.i_extra));
			gst_structure_set(structure, "codec_data", GST_TYPE_BUFFER, codecData, nullptr);
			// The structure holds its own reference by now, so the local one is dropped.
			gst_buffer_unref(codecData);
		}
		gst_structure_set(structure, "channels", G_TYPE_INT, static_cast<int>(vlcEncoder->fmt_out.audio.i_channels),
			"rate", G_TYPE_INT, static_cast<int>(vlcEncoder->fmt_out.audio.i_rate), nullptr);
		return caps;
	}

	// An empty result is no error in itself: the encoder may be collecting samples for a full
	// frame. A failed map or allocation gives an empty result as well.
	std::vector<Output> encodeFrame(GstBuffer* buffer) override
	{
		std::vector<Output> outputs;
		if (!buffer)
		{
			// The module drains on a call without a block.
			for (unsigned call = 0; call < DRAIN_CALLS; ++call)
			{
				block_t* chain = vlcEncoder->pf_encode_audio(vlcEncoder, nullptr);
				if (!chain)
					break;
				collect(chain, outputs);
			}
			return outputs;
		}
		GstMapInfo map;
		if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
			return outputs;
		block_t* block = coreMethods.block_Alloc(map.size);
		if (!block)
		{
			gst_buffer_unmap(buffer, &map);
			return outputs;
		}
		// One pass: the samples go into the block already in the order
		// the module wants them.
		AudioUtil::copyReordered(block->p_buffer, map.data, map.size, inputFormat, canonicalLayout, moduleLayout);
		gst_buffer_unmap(buffer, &map);
		// Nanoseconds to VLC's microseconds.
		if (GST_BUFFER_PTS_IS_VALID(buffer))
			block->i_pts = static_cast<mtime_t>(GST_BUFFER_PTS(buffer) / 1000);
		if (GST_BUFFER_DTS_IS_VALID(buffer))
			block->i_dts = static_cast<mtime_t>(GST_BUFFER_DTS(buffer) / 1000);
		if (GST_BUFFER_DURATION_IS_VALID(buffer))
			block->i_length = static_cast<mtime_t>(GST_BUFFER_DURATION(buffer) / 1000);
		const int channels = GST_AUDIO_INFO_CHANNELS(&config.info);
		const int bytesPerSample = GST_AUDIO_INFO_WIDTH(&config.info) / 8;
		// Samples per channel: 4096 bytes of 16-bit stereo give 4096 / 2 / 2 = 1024. The tests
		// avoid a division by zero when the audio info is not filled in.
		block->i_nb_samples = channels > 0 && bytesPerSample > 0 ? map.size / channels / bytesPerSample : 0;
		// Added before encoding, so that frames returned by this very call can draw on it.
		pendingSamples += static_cast<int>(block->i_nb_samples);
		block_t* chain = vlcEncoder->pf_encode_audio(vlcEncoder, block);
		// Unlike a decoder, a VLC audio encoder doesn't take over its input block, so it is
		// released here.
		block->pf_release(block);
		collect(chain, outputs);
		return outputs;
	}

private:
	// Splits a chain into outputs and releases its blocks; a null chain adds nothing.
	void collect(block_t* chain, std::vector<Output>& outputs)
	{
		while (chain)
		{
			// The link is read before the release, which frees the block, and cleared so that the
			// block stands alone.
			block_t* next = chain->p_next;
			chain->p_next = nullptr;
			// 3.0 leaves i_nb_samples 0 on coded blocks: each is one frame.
			int samples = chain->i_nb_samples > 0 ? static_cast<int>(chain->i_nb_samples) : config.entry->frameSize;
			// Coded frames never claim more than was put in. With a frame size of 1024 and 1500
			// samples pending, the first frame gets 1024, the second the remaining 476 and later
			// ones 0, so padding in the last frames doesn't lengthen the stream.
			if (samples > pendingSamples)
				samples = pendingSamples;
			pendingSamples -= samples;
			outputs.push_back(Output{gst_buffer_new_memdup(chain->p_buffer, chain->i_buffer), samples});
			chain->pf_release(chain);
			chain = next;
		}
	}

	Methods<S> coreMethods; // first: constructed before, destroyed after all the rest
	InstanceUse instanceUse;
	vlc_object_t* parentObject;
	encoder_t* vlcEncoder = nullptr;
	Config config;
	// Input samples per channel not yet assigned to a coded frame.
	int pendingSamples = 0;
	GstAudioFormat inputFormat = GST_AUDIO_FORMAT_UNKNOWN; /// the module's, known once it is open
	AudioUtil::Layout moduleLayout;    /// the sample order the module wants
	AudioUtil::Layout canonicalLayout; /// the same positions in GStreamer's order
};

// Hands out only encoders with an open module, which the other methods rely on as they use
// vlcEncoder unchecked. The caller owns the result; null means no module or an exception.
template <class S>
AudioEncoder* newForConfig(const AudioEncoder::Config& config, LibVLC::libvlc_instance_t* instance)
{
	try
	{
		auto* encoder = new AudioEncoderImpl<S>(config,
			static_cast<typename S::vlc_object_t*>(LibVLC::coreObject(instance)));
		if (encoder->isValid())
			return encoder;
		delete encoder;
	}
	catch (const Poco::Exception& e)
	{
		GST_CAT_WARNING(VLC_CAT, "Exception during encoder initialization: %s", e.displayText().c_str());
	}
	return nullptr;
}

} // namespace

AudioEncoder* Structures_3_0::newAudioEncoderForConfig(const AudioEncoder::Config& config,
	LibVLC::libvlc_instance_t* instance)
{
	return newForConfig<Structures_3_0_Set>(config, instance);
}

} // namespace VLC
