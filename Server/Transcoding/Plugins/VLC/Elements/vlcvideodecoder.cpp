/*
 * Registers one GStreamer video decoder type for each video entry of the decoder map. An
 * accept-caps query is answered by building a decoder for the caps, the probe, and set_format
 * makes a matching probe the active decoder. handle_frame and finish run the active decoder and
 * pass the finished frames to the base class, while the decoder reaches back to the element
 * through its Delegate. The object lock guards the changes to both decoder pointers and to the
 * instance pointer, and stop and finalize free all three.
 */
#include "VLC/Elements/vlcvideodecoder.h"

#include "VLC/Codecs/CodecMaps.h"
#include "VLC/Elements/ElementRegistration.h"
#include "VLC/Library/Instance.h"
#include "VLC/Library/VLCDebug.h"
#include "VLC/Codecs/VideoDecoder.h"

#include <gst/video/gstvideodecoder.h>

#include <vector>

namespace {

// GObject zero-fills this memory, so there is no decoder, no instance and no video meta at the
// start. The parent has to remain the first member for the casts to hold.
struct VLCVideoDecoder
{
	GstVideoDecoder parent;
	// At most one acquisition per element, shared by the probe and the active decoder.
	VLC::Instance* vlcInstance;
	// Built by an accept-caps query; later either promoted by set_format, replaced by a query for
	// other caps, or deleted in the clean-up.
	VLC::VideoDecoder* probeDecoder;
	VLC::VideoDecoder* activeDecoder;
	// The base class's own handler, which still answers all queries except accept-caps.
	GstPadQueryFunction savedSinkQuery;
	gint videoMeta; /// downstream reads GstVideoMeta (atomic: a negotiation may run on another thread)
};

} // namespace

namespace VLC {

class Delegate: public VideoDecoder::Delegate
	/// A VLC video decoder's link back to its element's base class.
{
public:
	explicit Delegate(GstVideoDecoder* element): decoderElement(element) {}

	GstBuffer* allocateOutputBuffer() override
	{
		return gst_video_decoder_allocate_output_buffer(decoderElement);
	}

	// GStreamer returns a new reference here, which passes to the caller to drop; the same holds
	// for the frames in the list and for the output states below.
	GstVideoCodecFrame* getOldestFrame() override
	{
		return gst_video_decoder_get_oldest_frame(decoderElement);
	}

	GList* getFrames() override
	{
		return gst_video_decoder_get_frames(decoderElement);
	}

	// Records the new format; the caps go downstream with a later negotiation. No reference state
	// is given, so fields such as framerate and pixel aspect ratio start at GStreamer's defaults.
	GstVideoCodecState* setOutputFormat(int width, int height, GstVideoFormat format) override
	{
		return gst_video_decoder_set_output_state(decoderElement, format, static_cast<guint>(width),
			static_cast<guint>(height), nullptr);
	}

	GstVideoCodecState* getOutputState() override
	{
		return gst_video_decoder_get_output_state(decoderElement);
	}

	// Points into the element rather than at a copy, so its contents follow later segment events.
	GstSegment* getOutputSegment() override
	{
		return &decoderElement->output_segment;
	}

	bool negotiate() override
	{
		return gst_video_decoder_negotiate(decoderElement);
	}

	// Reports what decide_allocation saw last; 0 until an allocation query has been answered.
	bool downstreamTakesVideoMeta() override
	{
		return g_atomic_int_get(&reinterpret_cast<VLCVideoDecoder*>(decoderElement)->videoMeta) != 0;
	}

private:
	// A plain pointer without a reference: the element owns the decoders that use this delegate
	// and deletes them before its own memory goes.
	GstVideoDecoder* decoderElement;
};

} // namespace VLC

namespace {

// One below GST_RANK_PRIMARY, which is 256, so decoders of primary rank are preferred in automatic
// selection.
const guint DECODER_RANK = 255;

struct VLCVideoDecoderClass
{
	GstVideoDecoderClass parent_class;
	const VLC::DecoderMap::Entry* entry;
};

GstStaticPadTemplate src_template =
	GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));

// Shared by all types registered here; they have the same parent class, so each class_init writes
// the same pointer.
GstElementClass* parent_class = nullptr;

VLCVideoDecoder* self(gpointer object)
{
	return reinterpret_cast<VLCVideoDecoder*>(object);
}

// Acquires the instance on first need and keeps it for later decoders. Both callers hold the
// object lock, which is not recursive, so nothing run from here may take that lock on this element
// again. Null means no instance or no decoder for the caps.
VLC::VideoDecoder* vlc_video_decoder_new_decoder(VLCVideoDecoder* decoder, GstCaps* caps)
{
	if (!decoder->vlcInstance)
		decoder->vlcInstance = VLC::Instance::getInstance();
	if (!decoder->vlcInstance)
		return nullptr;
	return decoder->vlcInstance->newVideoDecoderForCaps(caps, new VLC::Delegate(GST_VIDEO_DECODER(decoder)));
}

// Deletes both decoders before giving the instance back, as they live under it. Cleared pointers
// make a second call, such as finalize after stop, do nothing.
void vlc_video_decoder_clean_up(VLCVideoDecoder* decoder)
{
	GST_OBJECT_LOCK(decoder);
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

// Answers accept-caps by trying: caps outside the pad template are refused without building
// anything, known caps get the answer of the decoder already made for them, and others get a new
// probe.
gboolean vlc_video_decoder_sink_query(GstPad* pad, GstObject* parent, GstQuery* query)
{
	VLCVideoDecoder* decoder = self(parent);
	if (GST_QUERY_TYPE(query) != GST_QUERY_ACCEPT_CAPS)
		return decoder->savedSinkQuery(pad, parent, query);
	GstCaps* caps = nullptr;
	gst_query_parse_accept_caps(query, &caps);
	gboolean accepted = FALSE;
	GST_OBJECT_LOCK(decoder);
	GstCaps* templateCaps = gst_pad_get_pad_template_caps(pad);
	const bool inTemplate = caps && gst_caps_is_subset(caps, templateCaps);
	gst_caps_unref(templateCaps);
	if (inTemplate)
	{
		// An invalid probe is kept as well, so a repeated question about the same bad caps is
		// refused without opening VLC modules again.
		if (decoder->probeDecoder && decoder->probeDecoder->matchesCaps(caps))
			accepted = decoder->probeDecoder->isValid();
		else if (decoder->activeDecoder && decoder->activeDecoder->matchesCaps(caps))
			accepted = decoder->activeDecoder->isValid();
		else
		{
			// There is room for one probe only. With no active decoder, queries for caps A, B and
			// A again build three decoders, each replacing the one before.
			delete decoder->probeDecoder;
			decoder->probeDecoder = vlc_video_decoder_new_decoder(decoder, caps);
			accepted = decoder->probeDecoder && decoder->probeDecoder->isValid();
		}
	}
	gst_query_set_accept_caps_result(query, accepted);
	GST_OBJECT_UNLOCK(decoder);
	// TRUE says that the query was handled; whether the caps are accepted is in the query's
	// result.
	return TRUE;
}

GstFlowReturn vlc_video_decoder_finish_frames(GstVideoDecoder* base, const std::vector<GstVideoCodecFrame*>& frames);

// Unchanged caps keep the running decoder and its state. For new caps the old decoder is drained
// and deleted first, and then the probe is promoted if it matches, which saves opening the decoder
// twice.
gboolean vlc_video_decoder_set_format(GstVideoDecoder* base, GstVideoCodecState* state)
{
	VLCVideoDecoder* decoder = self(base);
	GstCaps* caps = state->caps;
	GST_OBJECT_LOCK(decoder);
	gboolean result = FALSE;
	if (decoder->activeDecoder && decoder->activeDecoder->matchesCaps(caps))
		result = decoder->activeDecoder->isValid();
	else
	{
		// Detached under the lock, so that a query or clean-up running during the unlocked drain
		// cannot reach the decoder about to be deleted.
		VLC::VideoDecoder* previous = decoder->activeDecoder;
		decoder->activeDecoder = nullptr;
		if (previous)
		{
			// The old stream's last pictures go out before its decoder;
			// pushing them must not hold the object lock.
			GST_OBJECT_UNLOCK(decoder);
			if (previous->isValid())
				vlc_video_decoder_finish_frames(base, previous->decodeFrame(nullptr));
			delete previous;
			GST_OBJECT_LOCK(decoder);
		}
		// Looked at only after the lock is held again, because a query may have replaced the probe
		// in the meantime.
		if (decoder->probeDecoder && decoder->probeDecoder->matchesCaps(caps))
		{
			// Ownership moves; with the probe pointer left set, the clean-up would delete the
			// decoder twice.
			decoder->activeDecoder = decoder->probeDecoder;
			decoder->probeDecoder = nullptr;
		}
		else
			decoder->activeDecoder = vlc_video_decoder_new_decoder(decoder, caps);
		result = decoder->activeDecoder && decoder->activeDecoder->isValid();
	}
	GST_OBJECT_UNLOCK(decoder);
	return result;
}

// finish_frame consumes one reference per frame, so the loop carries on after a failure to hand
// over the rest. FLUSHING followed by OK still returns FLUSHING; an empty list, as when the
// decoder needs more input, returns OK.
GstFlowReturn vlc_video_decoder_finish_frames(GstVideoDecoder* base, const std::vector<GstVideoCodecFrame*>& frames)
{
	GstFlowReturn result = GST_FLOW_OK;
	for (GstVideoCodecFrame* frame : frames)
	{
		const GstFlowReturn flow = gst_video_decoder_finish_frame(base, frame);
		if (flow != GST_FLOW_OK)
			result = flow;
	}
	return result;
}

// The base class calls this and set_format under its stream lock, so the active decoder is not
// exchanged while a frame is being decoded.
GstFlowReturn vlc_video_decoder_handle_frame(GstVideoDecoder* base, GstVideoCodecFrame* frame)
{
	VLCVideoDecoder* decoder = self(base);
	VLC::VideoDecoder* active = decoder->activeDecoder;
	if (!active || !active->isValid())
	{
		gst_video_codec_frame_unref(frame);
		return GST_FLOW_ERROR;
	}
	const std::vector<GstVideoCodecFrame*> frames = active->decodeFrame(frame);
	// Drops the reference that came with the call, as the error path above does too. The base
	// class keeps its own until the frame is finished, and the frames in the list need references
	// of their own.
	gst_video_codec_frame_unref(frame);
	return vlc_video_decoder_finish_frames(base, frames);
}

// Called when the stream ends; the null frame makes the decoder give out the pictures it still
// holds.
GstFlowReturn vlc_video_decoder_finish(GstVideoDecoder* base)
{
	VLCVideoDecoder* decoder = self(base);
	VLC::VideoDecoder* active = decoder->activeDecoder;
	if (!active || !active->isValid())
		return GST_FLOW_ERROR;
	return vlc_video_decoder_finish_frames(base, active->decodeFrame(nullptr));
}

// Pushes nothing and keeps the active decoder, so decoding can go on with the same caps.
gboolean vlc_video_decoder_flush(GstVideoDecoder* base)
{
	VLCVideoDecoder* decoder = self(base);
	if (decoder->activeDecoder)
		decoder->activeDecoder->flush();
	return TRUE;
}

gboolean vlc_video_decoder_stop(GstVideoDecoder* base)
{
	vlc_video_decoder_clean_up(self(base));
	// A later run may have another element downstream, so the old answer must not carry over.
	g_atomic_int_set(&self(base)->videoMeta, 0);
	return TRUE;
}

// The parent goes first, since it settles the buffer pool and allocator. Afterwards the query is
// searched for GstVideoMeta support, which the decoder reads through its Delegate, possibly from
// another thread.
gboolean vlc_video_decoder_decide_allocation(GstVideoDecoder* base, GstQuery* query)
{
	if (!GST_VIDEO_DECODER_CLASS(parent_class)->decide_allocation(base, query))
		return FALSE;
	const bool videoMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
	g_atomic_int_set(&self(base)->videoMeta, videoMeta ? 1 : 0);
	return TRUE;
}

// Repeats the clean-up for elements that were not stopped, before the parent's finalize ends in
// freeing the object.
void vlc_video_decoder_finalize(GObject* object)
{
	vlc_video_decoder_clean_up(self(object));
	G_OBJECT_CLASS(parent_class)->finalize(object);
}

void vlc_video_decoder_set_property(GObject* object, guint id, const GValue*, GParamSpec* pspec)
{
	G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

void vlc_video_decoder_get_property(GObject* object, guint id, GValue*, GParamSpec* pspec)
{
	G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
}

// The data is the map entry itself, not a copy. It is read when the class is first used, after
// registration, so the entries must stay alive as long as the types.
void vlc_video_decoder_class_init(gpointer klass, gpointer data)
{
	auto* entry = static_cast<const VLC::DecoderMap::Entry*>(data);
	GObjectClass* objectClass = G_OBJECT_CLASS(klass);
	GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
	GstVideoDecoderClass* decoderClass = GST_VIDEO_DECODER_CLASS(klass);
	parent_class = GST_ELEMENT_CLASS(g_type_class_peek_parent(klass));
	reinterpret_cast<VLCVideoDecoderClass*>(klass)->entry = entry;

	objectClass->finalize = vlc_video_decoder_finalize;
	objectClass->set_property = vlc_video_decoder_set_property;
	objectClass->get_property = vlc_video_decoder_get_property;

	gst_element_class_set_static_metadata(elementClass, "VLCVideoDecoder", "Codec/Decoder/Video",
		"Decode Video using VLC", "Quillon developers <dev@quillon.invalid>");
	gst_element_class_add_static_pad_template(elementClass, &src_template);
	gst_element_class_add_pad_template(elementClass,
		gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, entry->caps));

	decoderClass->set_format = vlc_video_decoder_set_format;
	decoderClass->handle_frame = vlc_video_decoder_handle_frame;
	decoderClass->finish = vlc_video_decoder_finish;
	decoderClass->flush = vlc_video_decoder_flush;
	decoderClass->stop = vlc_video_decoder_stop;
	decoderClass->decide_allocation = vlc_video_decoder_decide_allocation;
}

void vlc_video_decoder_init(GTypeInstance* instance, gpointer)
{
	VLCVideoDecoder* decoder = self(instance);
	GstPad* sink = GST_VIDEO_DECODER_SINK_PAD(decoder);
	// The base class's instance init has already run and created the sink pad, so its handler can
	// be saved before being replaced.
	decoder->savedSinkQuery = GST_PAD_QUERYFUNC(sink);
	gst_pad_set_query_function(sink, vlc_video_decoder_sink_query);
}

} // namespace

namespace VLC {

// Registers without opening any decoder, unlike the audio encoders; whether a stream can be
// decoded is found out by the accept-caps query.
void video_decoders_register(GstPlugin* plugin)
{
	const std::vector<DecoderMap::Entry*> entries = DecoderMap::instance().entries();
	for (const DecoderMap::Entry* entry : entries)
	{
		if (entry->type != DecoderMap::Entry::VIDEO)
			continue;
		registerElementType(plugin, "vlcvideodecoder_" + entry->shortName, GST_TYPE_VIDEO_DECODER,
			sizeof(VLCVideoDecoderClass), vlc_video_decoder_class_init, sizeof(VLCVideoDecoder),
			vlc_video_decoder_init, entry, DECODER_RANK);
	}
}

} // namespace VLC
