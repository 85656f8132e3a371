/*
 * Wraps VLC's audio decoders as GStreamer elements, one element type per audio entry of the
 * decoder map. An accept-caps query builds a trial decoder; set_format takes it over when the caps
 * match, and handle_frame then feeds it and pushes the decoded samples. The object lock guards the
 * swapping of the two decoders and the VLC instance between queries and format changes. Closing or
 * finalizing deletes the decoders and gives the instance back.
 */
#include "VLC/Elements/vlcaudiodecoder.h"

#include "VLC/Codecs/AudioDecoder.h"
#include "VLC/Codecs/CodecMaps.h"
#include "VLC/Elements/ElementRegistration.h"
#include "VLC/Library/Instance.h"
#include "VLC/Library/VLCDebug.h"

#include <gst/audio/gstaudiodecoder.h>

#include <cstring>
#include <vector>

namespace {

// One below GST_RANK_PRIMARY (256), so automatic selection tries primary-rank decoders first.
const guint DECODER_RANK = 255;
const gint MAX_ERRORS = 500;

// The parent structure has to stay the first member, because GObject and self() cast between the
// two. GObject zero-fills new instances, so the pointers start null and outputInfoSet starts
// false.
struct VLCAudioDecoder
{
	GstAudioDecoder parent;
	VLC::Instance* vlcInstance;
	// Owned here, built by a caps query and kept until set_format takes it or other caps replace
	// it.
	VLC::AudioDecoder* probeDecoder;
	VLC::AudioDecoder* activeDecoder;
	// The base class's handler, which still answers the queries not handled here.
	GstPadQueryFunction savedSinkQuery;
	GstAudioInfo outputInfo;
	bool outputInfoSet;
};

struct VLCAudioDecoderClass
{
	GstAudioDecoderClass parent_class;
	const VLC::DecoderMap::Entry* entry;
};

GstStaticPadTemplate src_template =
	GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));

// Shared by the whole element family; the subtypes have the same parent, so each class_init stores
// the same value.
GstElementClass* parent_class = nullptr;
gboolean (*vlc_audio_decoder_original_sink_event)(GstAudioDecoder*, GstEvent*) = nullptr;

VLCAudioDecoder* self(gpointer object)
{
	return reinterpret_cast<VLCAudioDecoder*>(object);
}

// Under the object lock: the shared instance, acquired on first need.
bool vlc_audio_decoder_ensure_instance(VLCAudioDecoder* decoder)
{
	// A failed attempt leaves the pointer null, so the next caller tries again.
	if (!decoder->vlcInstance)
		decoder->vlcInstance = VLC::Instance::getInstance();
	return decoder->vlcInstance != nullptr;
}

void vlc_audio_decoder_clean_up(VLCAudioDecoder* decoder)
{
	GST_OBJECT_LOCK(decoder);
	// The decoders were made by the instance, so they go before it is released. Clearing the
	// pointers makes a second run harmless: finalize after close finds nothing to delete and
	// schedules no second release.
	delete decoder->activeDecoder;
	decoder->activeDecoder = nullptr;
	delete decoder->probeDecoder;
	decoder->probeDecoder = nullptr;
	if (decoder->vlcInstance)
	{
		VLC::Instance::scheduleRelease();
		decoder->vlcInstance = nullptr;
	}
	GST_OBJECT_UNLOCK(decoder);
}

// Answers accept-caps by really opening a VLC decoder, since matching the template does not prove
// that VLC can decode the stream.
gboolean vlc_audio_decoder_sink_query(GstPad* pad, GstObject* parent, GstQuery* query)
{
	VLCAudioDecoder* decoder = self(parent);
	if (GST_QUERY_TYPE(query) != GST_QUERY_ACCEPT_CAPS)
		return decoder->savedSinkQuery(pad, parent, query);
	GstCaps* caps = nullptr;
	gst_query_parse_accept_caps(query, &caps);
	gboolean accepted = FALSE;
	GST_OBJECT_LOCK(decoder);
	// Caps outside the template are refused before any VLC work.
	GstCaps* templateCaps = gst_pad_get_pad_template_caps(pad);
	const bool inTemplate = caps && gst_caps_is_subset(caps, templateCaps);
	gst_caps_unref(templateCaps);
	if (inTemplate && vlc_audio_decoder_ensure_instance(decoder))
	{
		// An invalid trial decoder is kept as well, so repeated queries with the same caps are
		// refused without opening VLC's decoder again. The active decoder is looked at next, which
		// avoids a second one for caps already playing.
		if (decoder->probeDecoder && decoder->probeDecoder->matchesCaps(caps))
			accepted = decoder->probeDecoder->isValid();
		else if (decoder->activeDecoder && decoder->activeDecoder->matchesCaps(caps))
			accepted = decoder->activeDecoder->isValid();
		else
		{
			delete decoder->probeDecoder;
			decoder->probeDecoder = decoder->vlcInstance->newAudioDecoderForCaps(caps);
			accepted = decoder->probeDecoder && decoder->probeDecoder->isValid();
		}
	}
	gst_query_set_accept_caps_result(query, accepted);
	GST_OBJECT_UNLOCK(decoder);
	// TRUE says that the query was answered; the verdict itself, even a refusal, is in the query.
	return TRUE;
}

gboolean vlc_audio_decoder_set_format(GstAudioDecoder* base, GstCaps* caps)
{
	VLCAudioDecoder* decoder = self(base);
	GST_OBJECT_LOCK(decoder);
	gboolean result = FALSE;
	// Unchanged caps keep the running decoder and whatever it has buffered.
	if (decoder->activeDecoder && decoder->activeDecoder->matchesCaps(caps))
		result = decoder->activeDecoder->isValid();
	else
	{
		delete decoder->activeDecoder;
		decoder->activeDecoder = nullptr;
		if (decoder->probeDecoder && decoder->probeDecoder->matchesCaps(caps))
		{
			// Ownership moves, so the trial pointer must be cleared, or both fields would delete
			// the same decoder.
			decoder->activeDecoder = decoder->probeDecoder;
			decoder->probeDecoder = nullptr;
		}
		else if (vlc_audio_decoder_ensure_instance(decoder))
			decoder->activeDecoder = decoder->vlcInstance->newAudioDecoderForCaps(caps);
		result = decoder->activeDecoder && decoder->activeDecoder->isValid();
	}
	GST_OBJECT_UNLOCK(decoder);
	return result;
}

gboolean vlc_audio_decoder_start(GstAudioDecoder* base)
{
	gst_audio_decoder_set_tolerance(base, 0);
	gst_audio_decoder_set_max_errors(base, MAX_ERRORS);
	// VLC 3.0's modules give up what they hold when asked without a block.
	gst_audio_decoder_set_drainable(base, TRUE);
	return TRUE;
}

gboolean vlc_audio_decoder_sink_event(GstAudioDecoder* base, GstEvent* event)
{
	VLCAudioDecoder* decoder = self(base);
	// Until a first output format is set, a gap has no format to be filled in. The event is owned
	// by this handler, so swallowing it means releasing it.
	if (GST_EVENT_TYPE(event) == GST_EVENT_GAP && !decoder->outputInfoSet)
	{
		gst_event_unref(event);
		return TRUE;
	}
	return vlc_audio_decoder_original_sink_event(base, event);
}

GstFlowReturn vlc_audio_decoder_handle_frame(GstAudioDecoder* base, GstBuffer* buffer)
{
	VLCAudioDecoder* decoder = self(base);
	VLC::AudioDecoder* active = decoder->activeDecoder;
	// A null buffer is the base class's request to drain. With no usable decoder there is nothing
	// to drain, which is no error, whereas real data cannot be decoded.
	if (!active || !active->isValid())
		return buffer ? GST_FLOW_ERROR : GST_FLOW_OK;
	GByteArray* bytes = active->decodeBuffer(buffer);
	GstBuffer* output = nullptr;
	if (bytes)
	{
		GstAudioInfo info;
		std::memset(&info, 0, sizeof(info));
		gst_audio_info_init(&info);
		// Asked after decoding and compared on each output, so a change of rate or channels in
		// mid-stream is announced before the samples it applies to. The stored copy changes only
		// once the base class has accepted the format.
		if (active->getAudioInfo(info)
			&& (!decoder->outputInfoSet || !gst_audio_info_is_equal(&info, &decoder->outputInfo)))
		{
			if (gst_audio_decoder_set_output_format(base, &info))
			{
				decoder->outputInfo = info;
				decoder->outputInfoSet = true;
			}
		}
		// Samples that arrive before any format was accepted are dropped.
		if (decoder->outputInfoSet)
		{
			output = gst_audio_decoder_allocate_output_buffer(base, bytes->len);
			if (output)
				gst_buffer_fill(output, 0, bytes->data, bytes->len);
		}
		g_byte_array_unref(bytes);
	}
	// A drain that yields nothing has no input frame to account for. For real input the call below
	// runs even with a null output, which tells the base class that this frame is done without
	// sound.
	if (!buffer && !output)
		return GST_FLOW_OK;
	// While draining the base class takes output beyond the frames it holds.
	return gst_audio_decoder_finish_frame(base, output, 1);
}

void vlc_audio_decoder_flush(GstAudioDecoder* base, gboolean hard)
{
	VLCAudioDecoder* decoder = self(base);
	// A soft flush leaves the decoder's state alone.
	if (hard && decoder->activeDecoder)
		decoder->activeDecoder->flush();
}

gboolean vlc_audio_decoder_close(GstAudioDecoder* base)
{
	vlc_audio_decoder_clean_up(self(base));
	return TRUE;
}

void vlc_audio_decoder_finalize(GObject* object)
{
	vlc_audio_decoder_clean_up(self(object));
	// Chained last, because the clean-up still needs the object and its lock.
	G_OBJECT_CLASS(parent_class)->finalize(object);
}

void vlc_audio_decoder_set_property(GObject* object, guint id, const GValue*, GParamSpec* pspec)
{
	G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void vlc_audio_decoder_get_property(GObject* object, guint id, GValue*, GParamSpec* pspec)
{
	G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

// Runs once per subtype, with the map entry given at registration as data.
void vlc_audio_decoder_class_init(gpointer klass, gpointer data)
{
	auto* entry = static_cast<const VLC::DecoderMap::Entry*>(data);
	GObjectClass* objectClass = G_OBJECT_CLASS(klass);
	GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
	GstAudioDecoderClass* decoderClass = GST_AUDIO_DECODER_CLASS(klass);
	parent_class = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
	reinterpret_cast<VLCAudioDecoderClass*>(klass)->entry = entry;

	objectClass->finalize = vlc_audio_decoder_finalize;
	objectClass->set_property = vlc_audio_decoder_set_property;
	objectClass->get_property = vlc_audio_decoder_get_property;

	gst_element_class_set_static_metadata(elementClass, "VLCAudioDecoder", "Codec/Decoder/Audio",
		"Decode Audio using VLC", "Quillon developers <dev@quillon.invalid>");
	gst_element_class_add_static_pad_template(elementClass, &src_template);
	// The sink template differs per subtype and comes from the entry's caps. The base class looks
	// up the "sink" template when an instance is built, so it has to be added here.
	gst_element_class_add_pad_template(elementClass,
		gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, entry->caps));

	// Saved before sink_event is overwritten below, since the replacement forwards to it.
	if (!vlc_audio_decoder_original_sink_event)
		vlc_audio_decoder_original_sink_event = decoderClass->sink_event;
	decoderClass->start = vlc_audio_decoder_start;
	decoderClass->set_format = vlc_audio_decoder_set_format;
	decoderClass->handle_frame = vlc_audio_decoder_handle_frame;
	decoderClass->flush = vlc_audio_decoder_flush;
	decoderClass->sink_event = vlc_audio_decoder_sink_event;
	decoderClass->close = vlc_audio_decoder_close;
}

void vlc_audio_decoder_init(GTypeInstance* instance, gpointer)
{
	VLCAudioDecoder* decoder = self(instance);
	GstPad* sink = GST_AUDIO_DECODER_SINK_PAD(decoder);
	// The base class's instance init has already run and created the sink pad, so its query
	// function can be saved and then replaced.
	decoder->savedSinkQuery = GST_PAD_QUERYFUNC(sink);
	gst_pad_set_query_function(sink, vlc_audio_decoder_sink_query);
}

} // namespace

namespace VLC {

void audio_decoders_register(GstPlugin* plugin)
{
	// The vector holds pointers to the map's entries. Those become class data read when a class is
	// first used, so the entries must outlive this function; the vector need not.
	const std::vector<DecoderMap::Entry*> entries = DecoderMap::instance().entries();
	for (const DecoderMap::Entry* entry : entries)
	{
		if (entry->type != DecoderMap::Entry::AUDIO)
			continue;
		registerElementType(plugin, "vlcaudiodecoder_" + entry->shortName, GST_TYPE_AUDIO_DECODER,
			sizeof(VLCAudioDecoderClass), vlc_audio_decoder_class_init, sizeof(VLCAudioDecoder),
			vlc_audio_decoder_init, entry, DECODER_RANK);
	}
}

} // namespace VLC
