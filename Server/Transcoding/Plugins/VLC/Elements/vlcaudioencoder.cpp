/*
 * Registers one GStreamer audio encoder type for each audio entry of the encoder map whose module
 * opens in a probe. The probe's result travels as ClassData into the class structure, where
 * getcaps and set_format read it. set_format takes one acquisition of the shared VLC instance and
 * builds an encoder under it, handle_frame feeds that encoder and hands its outputs to the base
 * class, and stop deletes the encoder before scheduling the release of the acquisition. set_format
 * and finalize go through stop as well, so acquisitions stay balanced.
 */
#include "VLC/Elements/vlcaudioencoder.h"

#include "VLC/Codecs/AudioUtil.h"
#include "VLC/Codecs/CodecMaps.h"
#include "VLC/Elements/ElementRegistration.h"
#include "VLC/Library/VLCDebug.h"

#include <gst/audio/gstaudioencoder.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// GST_RANK_PRIMARY is 256, so the rank is 100256, and automatic element selection tries these
// encoders before others of primary rank.
const guint ENCODER_RANK = GST_RANK_PRIMARY + 100000;
// The probe values matter to probeInputFormat alone; a running element takes rate and channels
// from its caps and the bitrate from its property.
const int PROBE_CHANNELS = 2;
const int PROBE_RATE = 44100;
const int PROBE_BITRATE = 96000;

enum
{
	PROP_0,
	PROP_BITRATE
};

const int DEFAULT_BITRATE = 128000;
const int MIN_BITRATE = 8000;
const int MAX_BITRATE = 1536000;

// What one registered type needs in its class_init. GLib keeps only the pointer and runs
// class_init when the class is first used, which can be long after registration.
struct ClassData
{
	const VLC::EncoderMap::Entry* entry;
	GstAudioFormat inputFormat;
};

// GObject fills instance memory with zeros, so the pointers start null and the counters at 0
// without any work in the init function. The parent must stay the first member, because the casts
// rely on both sharing one address.
struct VLCAudioEncoder
{
	GstAudioEncoder parent;
	VLC::Instance* instance;
	VLC::AudioEncoder* encoder;
	// Cache of the caps getcaps offers; built on the first call and dropped by stop.
	GstCaps* sinkCaps;
	// Rate and channels of the running encoder, 0 when there is none; set_format compares them to
	// decide whether it can keep the encoder.
	int rate;
	int channels;
	int bitrate;
	bool outputFormatSet;
};

struct VLCAudioEncoderClass
{
	GstAudioEncoderClass parent_class;
	const VLC::EncoderMap::Entry* entry;
	GstAudioFormat inputFormat;
};

// Only a broad promise for the registry; the channel counts, masks and sample format really
// accepted come from getcaps.
GstStaticPadTemplate sink_template =
	GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));

// One variable serves all types registered here. They share GST_TYPE_AUDIO_ENCODER as parent, so
// each class_init stores the same pointer.
GstElementClass* parent_class = nullptr;

VLCAudioEncoder* self(gpointer object)
{
	return reinterpret_cast<VLCAudioEncoder*>(object);
}

VLCAudioEncoderClass* classOf(gpointer object)
{
	return reinterpret_cast<VLCAudioEncoderClass*>(G_OBJECT_GET_CLASS(object));
}

// Lists the channel counts of the first structure in the caps, which must therefore hold at least
// one. The field may be a single int, a list, of which items other than ints are skipped, or a
// range: 2 to 6 in steps of 2 gives 2, 4, 6.
std::vector<int> channelCounts(const GstCaps* caps)
{
	std::vector<int> counts;
	const GValue* value = gst_structure_get_value(gst_caps_get_structure(caps, 0), "channels");
	if (value && G_VALUE_HOLDS_INT(value))
		counts.push_back(g_value_get_int(value));
	else if (value && GST_VALUE_HOLDS_LIST(value))
	{
		for (guint i = 0; i < gst_value_list_get_size(value); ++i)
		{
			const GValue* item = gst_value_list_get_value(value, i);
			if (G_VALUE_HOLDS_INT(item))
				counts.push_back(g_value_get_int(item));
		}
	}
	else if (value && GST_VALUE_HOLDS_INT_RANGE(value))
	{
		// A step of at least 1 makes sure the loop advances.
		const int step = std::max(1, gst_value_get_int_range_step(value));
		for (int n = gst_value_get_int_range_min(value); n <= gst_value_get_int_range_max(value); n += step)
			counts.push_back(n);
	}
	// A missing field, or one of another type, falls back to mono and stereo.
	if (counts.empty())
		counts = {1, 2};
	return counts;
}

// Mono gets no channel-mask. The mask must be passed as a 64-bit value, since gst_structure_set
// reads it as such from its variable arguments.
GstStructure* rawStructure(GstAudioFormat format, int channels, guint64 mask)
{
	GstStructure* structure = gst_structure_new("audio/x-raw", "format", G_TYPE_STRING,
		gst_audio_format_to_string(format), "layout", G_TYPE_STRING, "interleaved", "channels", G_TYPE_INT, channels,
		nullptr);
	if (channels >= 2)
		gst_structure_set(structure, "channel-mask", GST_TYPE_BITMASK, mask, nullptr);
	return structure;
}

// Builds the accepted caps once from the entry's channel counts and the probed sample format, then
// answers from the cache. The caller owns the returned reference in both cases: the intersection
// is a new object, the cache gets an extra reference.
GstCaps* vlc_audio_encoder_getcaps(GstAudioEncoder* base, GstCaps* filter)
{
	VLCAudioEncoder* encoder = self(base);
	VLCAudioEncoderClass* klass = classOf(base);
	if (!encoder->sinkCaps)
	{
		GstCaps* caps = gst_caps_new_empty();
		for (int count : channelCounts(klass->entry->caps))
		{
			const guint64 mask = VLC::AudioUtil::maskOf(VLC::AudioUtil::getEncodeChannelConfigurationVLC(count));
			gst_caps_append_structure(caps, rawStructure(klass->inputFormat, count, mask));
			// Sources name the surround pair of a layout either side or rear, so a layout with
			// sides is offered a second time with rears. Front left, right, centre, LFE and both
			// sides make mask 0xC0F; clearing the sides leaves 0x00F, and adding the rears gives
			// 0x3F.
			const guint64 sides = (G_GUINT64_CONSTANT(1) << GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT)
				| (G_GUINT64_CONSTANT(1) << GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT);
			if (count >= 2 && (mask & sides))
			{
				guint64 rears = mask & ~sides;
				if (mask & (G_GUINT64_CONSTANT(1) << GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT))
					rears |= G_GUINT64_CONSTANT(1) << GST_AUDIO_CHANNEL_POSITION_REAR_LEFT;
				if (mask & (G_GUINT64_CONSTANT(1) << GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT))
					rears |= G_GUINT64_CONSTANT(1) << GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT;
				gst_caps_append_structure(caps, rawStructure(klass->inputFormat, count, rears));
			}
		}
		encoder->sinkCaps = caps;
	}
	// FIRST keeps the order of the filter, so the preference of the asking element decides.
	if (filter)
		return gst_caps_intersect_full(filter, encoder->sinkCaps, GST_CAPS_INTERSECT_FIRST);
	return gst_caps_ref(encoder->sinkCaps);
}

// Can run repeatedly, since each pointer is cleared after use. A set instance pointer stands for
// exactly one acquisition to give back.
gboolean vlc_audio_encoder_stop(GstAudioEncoder* base)
{
	VLCAudioEncoder* encoder = self(base);
	// The encoder lives under the libvlc instance, so it goes before the acquisition does.
	delete encoder->encoder;
	encoder->encoder = nullptr;
	if (encoder->instance)
	{
		VLC::Instance::scheduleRelease();
		encoder->instance = nullptr;
	}
	encoder->rate = 0;
	encoder->channels = 0;
	gst_caps_replace(&encoder->sinkCaps, nullptr);
	return TRUE;
}

gboolean vlc_audio_encoder_set_format(GstAudioEncoder* base, GstAudioInfo* info)
{
	VLCAudioEncoder* encoder = self(base);
	VLCAudioEncoderClass* klass = classOf(base);
	// A frame size of -1 leaves the buffer size to the base class. With any other value, minimum
	// and maximum are equal and one frame is passed at a time, so handle_frame gets exactly that
	// many samples, except for a shorter remainder at the end.
	if (klass->entry->frameSize != -1)
	{
		gst_audio_encoder_set_frame_samples_min(base, klass->entry->frameSize);
		gst_audio_encoder_set_frame_samples_max(base, klass->entry->frameSize);
		gst_audio_encoder_set_frame_max(base, 1);
	}
	// The same rate and channel count keep the running encoder. The bitrate is not compared: it is
	// read only when an encoder is built, so a changed property waits for the next one.
	if (encoder->encoder && GST_AUDIO_INFO_RATE(info) == encoder->rate
		&& GST_AUDIO_INFO_CHANNELS(info) == encoder->channels)
		return TRUE;
	// The old acquisition is given back by a timer and still counts meanwhile, so the shared
	// instance normally survives the change from one encoder to the next.
	vlc_audio_encoder_stop(base);
	encoder->instance = VLC::Instance::getInstance();
	if (!encoder->instance)
		return FALSE;
	const VLC::AudioEncoder::Config config{*info, klass->entry, encoder->bitrate};
	encoder->encoder = encoder->instance->newAudioEncoderForConfig(config);
	// Without an encoder the acquisition is returned at once; handle_frame then refuses data as
	// not negotiated.
	if (!encoder->encoder)
	{
		VLC::Instance::scheduleRelease();
		encoder->instance = nullptr;
		return FALSE;
	}
	encoder->rate = GST_AUDIO_INFO_RATE(info);
	encoder->channels = GST_AUDIO_INFO_CHANNELS(info);
	// Every new encoder describes its own output: a renegotiated element
	// must not keep announcing the old rate or channel count.
	GstCaps* output = encoder->encoder->getOutputFormat();
	// The base class takes its own reference to the caps, so the one from getOutputFormat is
	// dropped here.
	encoder->outputFormatSet = gst_audio_encoder_set_output_format(base, output);
	gst_caps_unref(output);
	return encoder->outputFormatSet;
}

// A null buffer is the base class asking for what is still held back; it is passed on to
// encodeFrame, and with no encoder there is nothing to drain, which counts as success.
GstFlowReturn vlc_audio_encoder_handle_frame(GstAudioEncoder* base, GstBuffer* buffer)
{
	VLCAudioEncoder* encoder = self(base);
	if (!encoder->encoder)
		return buffer ? GST_FLOW_NOT_NEGOTIATED : GST_FLOW_OK;
	GstFlowReturn result = GST_FLOW_OK;
	for (const VLC::AudioEncoder::Output& output : encoder->encoder->encodeFrame(buffer))
	{
		// finish_frame takes ownership of the buffer, so the loop goes on after a failure instead
		// of leaking the remaining outputs. The last flow other than OK is returned: OK, EOS, OK
		// gives EOS.
		const GstFlowReturn flow = gst_audio_encoder_finish_frame(base, output.buffer, output.samples);
		if (flow != GST_FLOW_OK)
			result = flow;
	}
	return result;
}

void vlc_audio_encoder_flush(GstAudioEncoder*)
{
}

// Covers an element destroyed without a stop. The parent's finalize comes last because it ends in
// freeing the object.
void vlc_audio_encoder_finalize(GObject* object)
{
	vlc_audio_encoder_stop(GST_AUDIO_ENCODER(object));
	G_OBJECT_CLASS(parent_class)->finalize(object);
}

void vlc_audio_encoder_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
	switch (id)
	{
	case PROP_BITRATE:
		self(object)->bitrate = g_value_get_int(value);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
	}
}

void vlc_audio_encoder_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
	switch (id)
	{
	case PROP_BITRATE:
		g_value_set_int(value, self(object)->bitrate);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
	}
}

// Runs once per registered type, which is how one set of functions serves several codecs: whatever
// differs is copied from the ClassData into the class.
void vlc_audio_encoder_class_init(gpointer klass, gpointer data)
{
	auto* classData = static_cast<const ClassData*>(data);
	GObjectClass* objectClass = G_OBJECT_CLASS(klass);
	GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
	GstAudioEncoderClass* encoderClass = GST_AUDIO_ENCODER_CLASS(klass);
	parent_class = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
	auto* own = reinterpret_cast<VLCAudioEncoderClass*>(klass);
	own->entry = classData->entry;
	own->inputFormat = classData->inputFormat;

	objectClass->finalize = vlc_audio_encoder_finalize;
	objectClass->set_property = vlc_audio_encoder_set_property;
	objectClass->get_property = vlc_audio_encoder_get_property;
	// G_PARAM_CONSTRUCT makes GObject set the default during construction, so bitrate is 128000
	// before any caller touches it.
	g_object_class_install_property(objectClass, PROP_BITRATE,
		g_param_spec_int("bitrate", "Bitrate (bps)", "Average Bitrate (ABR) in bits/sec", MIN_BITRATE, MAX_BITRATE,
			DEFAULT_BITRATE,
			static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS)));

	gst_element_class_set_static_metadata(elementClass, "VLCAudioEncoder", "Codec/Encoder/Audio",
		"Encode Audio using VLC", "Quillon developers <dev@quillon.invalid>");
	gst_element_class_add_static_pad_template(elementClass, &sink_template);
	// The source caps are those of the map entry, so every type announces its own codec.
	gst_element_class_add_pad_template(elementClass,
		gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, classData->entry->caps));

	encoderClass->getcaps = vlc_audio_encoder_getcaps;
	encoderClass->stop = vlc_audio_encoder_stop;
	encoderClass->set_format = vlc_audio_encoder_set_format;
	encoderClass->handle_frame = vlc_audio_encoder_handle_frame;
	encoderClass->flush = vlc_audio_encoder_flush;
}

void vlc_audio_encoder_init(GTypeInstance*, gpointer)
{
}

// Opens a real encoder with S16LE stereo input and asks which sample format the module wants
// instead. The encoder is closed again on return; UNKNOWN means it could not be created.
GstAudioFormat probeInputFormat(VLC::Instance* instance, const VLC::EncoderMap::Entry* entry)
{
	VLC::AudioEncoder::Config config;
	gst_audio_info_init(&config.info);
	gst_audio_info_set_format(&config.info, GST_AUDIO_FORMAT_S16LE, PROBE_RATE, PROBE_CHANNELS, nullptr);
	config.entry = entry;
	config.bitrate = PROBE_BITRATE;
	std::unique_ptr<VLC::AudioEncoder> encoder(instance->newAudioEncoderForConfig(config));
	return encoder ? encoder->getInputFormat() : GST_AUDIO_FORMAT_UNKNOWN;
}

} // namespace

namespace VLC {

// The instance is borrowed for the probes and not stored; each element acquires its own use later
// in set_format.
void audio_encoders_register(GstPlugin* plugin, Instance* instance)
{
	for (const EncoderMap::Entry* entry : EncoderMap::instance().entries())
	{
		if (entry->type != EncoderMap::Entry::AUDIO_ENCODER)
			continue;
		const std::string name = "vlcaudioencoder_" + entry->name;
		const GstAudioFormat format = probeInputFormat(instance, entry);
		if (format == GST_AUDIO_FORMAT_UNKNOWN)
		{
			GST_CAT_WARNING(VLC_CAT, "VLC encoder module \"%s\" does not open for %s: %s not registered",
				entry->module.c_str(), entry->name.c_str(), name.c_str());
			continue;
		}
		// Class data lives for the process, as the registered type does.
		std::unique_ptr<ClassData> data(new ClassData{entry, format});
		// Ownership moves to the registered type only on success; otherwise the unique_ptr frees
		// the data.
		if (registerElementType(plugin, name, GST_TYPE_AUDIO_ENCODER, sizeof(VLCAudioEncoderClass),
				vlc_audio_encoder_class_init, sizeof(VLCAudioEncoder), vlc_audio_encoder_init, data.get(),
				ENCODER_RANK))
			data.release();
	}
}

} // namespace VLC
