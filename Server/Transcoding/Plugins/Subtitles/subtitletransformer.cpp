/*
 * Negotiates, clips and rewrites timed subtitle buffers one at a time. Incoming caps and segment
 * events are not forwarded but remembered: the next buffer or gap runs the negotiation, which
 * picks the mode and sends the output caps, and the held segment follows. Downstream thus sees
 * caps, segment and data in the order GStreamer requires. A buffer that overlaps the segment is
 * then either pushed on in its own format or read into attributed text and written out again for
 * the chosen mode. The reconfigure flag can be set from a downstream thread, hence its atomic
 * access.
 */
#include "Subtitles/subtitletransformer.h"

#include "Vornex/Tindral/Subtitles/ASSExporter.h"
#include "Vornex/Tindral/Subtitles/ASSParser.h"
#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/MarkupReader.h"
#include "Vornex/Tindral/Subtitles/WebVTTExporter.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include <cstring>

GST_DEBUG_CATEGORY_STATIC(subtitle_transformer_debug);
#define GST_CAT_DEFAULT subtitle_transformer_debug

using Vornex::Foundation::String;
using Vornex::Tindral::Subtitles::ASSExporter;
using Vornex::Tindral::Subtitles::ASSParser;
using Vornex::Tindral::Subtitles::ASSStyle;
using Vornex::Tindral::Subtitles::AttributedText;
using Vornex::Tindral::Subtitles::WebVTTExporter;

enum
{
	// GObject reserves property id 0, so real ids start at 1.
	PROP_0,
	PROP_ASS_STYLE
};

static GstStaticPadTemplate sink_factory = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS,
	GST_STATIC_CAPS("text/x-raw,format=(string)pango-markup;text/x-raw,format=(string)utf8;application/x-ass;"
		"application/x-ssa;subpicture/x-pgs;subpicture/x-dvd;application/x-attributed-text;text/x-web-vtt"));
// The bitmap formats are listed for pass-through only; no conversion mode produces them.
static GstStaticPadTemplate src_factory = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
	GST_STATIC_CAPS("text/x-raw,format=(string)utf8;application/x-ass;text/x-web-vtt;subpicture/x-dvd;"
		"subpicture/x-pgs"));

// G_DEFINE_TYPE generates subtitle_transformer_parent_class; finalize chains up through this
// shorter name.
#define parent_class subtitle_transformer_parent_class
G_DEFINE_TYPE(SubtitleTransformer, subtitle_transformer, GST_TYPE_ELEMENT);

static void subtitle_transformer_finalize(GObject* object);
static void subtitle_transformer_set_property(GObject* object, guint prop_id, const GValue* value,
	GParamSpec* pspec);
static void subtitle_transformer_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec);
static GstFlowReturn subtitle_transformer_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer);
static gboolean subtitle_transformer_sink_event(GstPad* pad, GstObject* parent, GstEvent* event);
static gboolean subtitle_transformer_src_event(GstPad* pad, GstObject* parent, GstEvent* event);

static void subtitle_transformer_class_init(SubtitleTransformerClass* klass)
{
	GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
	GstElementClass* element_class = GST_ELEMENT_CLASS(klass);

	gobject_class->finalize = subtitle_transformer_finalize;
	gobject_class->set_property = subtitle_transformer_set_property;
	gobject_class->get_property = subtitle_transformer_get_property;

	g_object_class_install_property(gobject_class, PROP_ASS_STYLE,
		g_param_spec_pointer("ass-style", "Custom ASS Style",
			"Const Pointer to ASSStyle instance; The instance is copied, original ownership does not change",
			static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));

	gst_element_class_add_static_pad_template(element_class, &sink_factory);
	gst_element_class_add_static_pad_template(element_class, &src_factory);
	gst_element_class_set_static_metadata(element_class, "SubtitleTransformer", "Parser/Depayloader/Converter",
		"Converts between subtitle formats", "Quillon");
}

static void subtitle_transformer_init(SubtitleTransformer* self)
{
	self->sinkpad = gst_pad_new_from_static_template(&sink_factory, "sink");
	gst_pad_set_chain_function(self->sinkpad, GST_DEBUG_FUNCPTR(subtitle_transformer_chain));
	gst_pad_set_event_function(self->sinkpad, GST_DEBUG_FUNCPTR(subtitle_transformer_sink_event));
	GST_PAD_SET_PROXY_ALLOCATION(self->sinkpad);
	gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

	self->srcpad = gst_pad_new_from_static_template(&src_factory, "src");
	gst_pad_set_event_function(self->srcpad, GST_DEBUG_FUNCPTR(subtitle_transformer_src_event));
	GST_PAD_SET_PROXY_ALLOCATION(self->srcpad);
	gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

	// Until a segment event arrives, clipping runs against an open-ended time segment starting at
	// 0. The flags need no setup, since GObject zero-fills the instance.
	gst_segment_init(&self->segment, GST_FORMAT_TIME);
	// The converters exist from construction on, because "ass-style" can be set or read before any
	// caps have chosen a mode.
	self->ass_exporter = new ASSExporter;
	self->ass_parser = new ASSParser;
	self->webvtt_exporter = new WebVTTExporter;
	self->mode = SUBTITLE_TRANSFORMER_PASS_THROUGH;
}

static void subtitle_transformer_finalize(GObject* object)
{
	SubtitleTransformer* self = SUBTITLE_TRANSFORMER(object);
	delete self->ass_exporter;
	delete self->ass_parser;
	delete self->webvtt_exporter;
	// Chaining up comes last: the parent's finalize ends the object's life, and self must not be
	// touched after it.
	G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void subtitle_transformer_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec)
{
	SubtitleTransformer* self = SUBTITLE_TRANSFORMER(object);
	switch (prop_id)
	{
	case PROP_ASS_STYLE:
	{
		const ASSStyle* style = static_cast<const ASSStyle*>(g_value_get_pointer(value));
		// A null pointer leaves the current style in place. The script header is built only during
		// negotiation, so a style set later does not reach the header until the next one.
		if (style)
			self->ass_exporter->setStyle(*style);
		break;
	}
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
		break;
	}
}

static void subtitle_transformer_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec)
{
	SubtitleTransformer* self = SUBTITLE_TRANSFORMER(object);
	switch (prop_id)
	{
	case PROP_ASS_STYLE:
		// Hands out the exporter's own style, not a copy: the caller must not free it or use it
		// after the element is gone.
		g_value_set_pointer(value, const_cast<ASSStyle*>(&self->ass_exporter->style()));
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
		break;
	}
}

// Asks about one format at a time. GStreamer answers TRUE for a pad without a peer, so the result
// means something only once "src" is linked, which the caller checks first.
static gboolean peer_accepts(SubtitleTransformer* self, const char* caps_text)
{
	GstCaps* caps = gst_caps_from_string(caps_text);
	const gboolean accepted = gst_pad_peer_query_accept_caps(self->srcpad, caps);
	gst_caps_unref(caps);
	return accepted;
}

static gboolean push_caps(SubtitleTransformer* self, GstCaps* caps)
{
	GST_DEBUG_OBJECT(self, "output caps %" GST_PTR_FORMAT ", mode %d", caps, self->mode);
	return gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
}

// Chooses the output and sends its caps.
static gboolean subtitle_transformer_reconfigure(SubtitleTransformer* self)
{
	// While "src" is unlinked or no caps have arrived, the flag stays set, so the choice is put
	// off to a later buffer or gap instead of being lost.
	if (!g_atomic_int_get(&self->need_reconfigure) || !gst_pad_is_linked(self->srcpad))
		return TRUE;
	GstCaps* input = gst_pad_get_current_caps(self->sinkpad);
	if (!input)
		return TRUE;
	// Cleared before the peer is queried, so that a reconfigure request arriving during the
	// negotiation sets it again and causes another round. Clearing it at the end would swallow
	// that request.
	g_atomic_int_set(&self->need_reconfigure, FALSE);

	gboolean result = FALSE;
	const gchar* name = gst_structure_get_name(gst_caps_get_structure(input, 0));
	// Pass-through is tried first because it loses nothing and is the only way out for bitmaps and
	// WebVTT.
	if (gst_pad_peer_query_accept_caps(self->srcpad, input))
	{
		self->mode = SUBTITLE_TRANSFORMER_PASS_THROUGH;
		result = push_caps(self, gst_caps_ref(input));
	}
	else if (g_str_equal(name, "subpicture/x-pgs") || g_str_equal(name, "subpicture/x-dvd"))
	{
		GST_WARNING_OBJECT(self, "Can't transform bitmapped subtitles (%s)", name);
		g_atomic_int_set(&self->need_reconfigure, TRUE); // every later buffer and gap is refused too
	}
	else if (g_str_equal(name, "text/x-web-vtt"))
	{
		// WebVTT cue text cannot be read back as attributed text.
		g_atomic_int_set(&self->need_reconfigure, TRUE);
		// The flag stays set, so each later buffer comes back here; error_posted limits the
		// message to one until new caps arrive.
		if (!self->error_posted)
		{
			self->error_posted = TRUE;
			GST_ELEMENT_ERROR(self, STREAM, FORMAT, ("Cannot convert WebVTT subtitles for the next element"),
				("the peer of \"src\" does not accept text/x-web-vtt"));
		}
	}
	else
	{
		// Order of preference: ASS keeps styling, plain text comes next, and WebVTT is the
		// fallback, taken without asking the peer.
		const gboolean ass = peer_accepts(self, "application/x-ass");
		const gboolean ssa = peer_accepts(self, "application/x-ssa");
		GstCaps* caps = nullptr;
		if (ass || ssa)
		{
			self->mode = SUBTITLE_TRANSFORMER_ASS;
			const String header = self->ass_exporter->getPrefix();
			// The header travels in the caps, including its terminating NUL, hence size + 1.
			GstBuffer* codec_data = gst_buffer_new_allocate(nullptr, header.size() + 1, nullptr);
			gst_buffer_fill(codec_data, 0, header.c_str(), header.size() + 1);
			caps = gst_caps_new_simple("application/x-ass", "codec_data", GST_TYPE_BUFFER, codec_data, nullptr);
			gst_buffer_unref(codec_data);
		}
		else if (peer_accepts(self, "text/x-raw,format=(string)utf8"))
		{
			self->mode = SUBTITLE_TRANSFORMER_UTF8;
			caps = gst_caps_from_string("text/x-raw,format=(string)utf8");
		}
		else
		{
			self->mode = SUBTITLE_TRANSFORMER_WEBVTT;
			caps = gst_caps_new_empty_simple("text/x-web-vtt");
		}
		result = push_caps(self, caps);
	}
	gst_caps_unref(input);
	return result;
}

// Reads the buffer according to the current input caps. Missing caps, a failed mapping or an
// unhandled format give a text without runs, which the chain function turns into a gap.
static AttributedText subtitle_transformer_get_text_from_buffer(SubtitleTransformer* self, GstBuffer* buffer)
{
	GstCaps* caps = gst_pad_get_current_caps(self->sinkpad);
	if (!caps)
		return AttributedText();
	const GstStructure* structure = gst_caps_get_structure(caps, 0);
	// Both strings belong to the caps, so they are taken into String objects before the caps
	// reference is dropped.
	const String name = gst_structure_get_name(structure);
	const gchar* format = gst_structure_get_string(structure, "format");
	const String format_text = format ? format : "";
	gst_caps_unref(caps);

	if (name == "application/x-attributed-text")
		return Vornex::Tindral::Subtitles::attributedTextFromBuffer(buffer);

	GstMapInfo map;
	if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
		return AttributedText();
	const char* data = reinterpret_cast<const char*>(map.data);
	// The payload may or may not end in NUL, so the text stops at the first one or at the buffer's
	// end. The six bytes "Hi", NUL, "abc" give "Hi"; an empty buffer gives an empty string.
	const void* zero = map.size > 0 ? std::memchr(data, 0, map.size) : nullptr;
	const String text = map.size > 0 ? String(data, zero ? static_cast<const char*>(zero) - data : map.size) : String();
	gst_buffer_unmap(buffer, &map);

	if (name == "text/x-raw")
	{
		if (format_text == "pango-markup")
			return Vornex::Tindral::Subtitles::pangoParkupToAttributedText(text);
		return Vornex::Tindral::Subtitles::plainToAttributedText(text);
	}
	if (name == "application/x-ass" || name == "application/x-ssa")
		return self->ass_parser->parseEntry(text);
	return AttributedText();
}

// Sends the held segment once. It must run after the caps are out and before a buffer or gap.
// Segments that arrive before anything is sent replace each other, and only the last goes
// downstream.
static void push_pending_segment(SubtitleTransformer* self)
{
	if (!self->segment_pending)
		return;
	self->segment_pending = FALSE;
	gst_pad_push_event(self->srcpad, gst_event_new_segment(&self->segment));
}

static GstFlowReturn subtitle_transformer_chain(GstPad*, GstObject* parent, GstBuffer* buffer)
{
	SubtitleTransformer* self = SUBTITLE_TRANSFORMER(parent);

	if (!subtitle_transformer_reconfigure(self))
	{
		gst_buffer_unref(buffer);
		return GST_FLOW_ERROR;
	}

	const GstClockTime pts = GST_BUFFER_PTS(buffer);
	const GstClockTime duration = GST_BUFFER_DURATION(buffer);
	guint64 start = pts;
	guint64 stop = GST_CLOCK_TIME_NONE;
	if (GST_CLOCK_TIME_IS_VALID(pts))
	{
		// A cue without a duration is open-ended; clipping then gives it the segment's stop, if
		// there is one. A buffer without a timestamp cannot be clipped and keeps its times.
		const GstClockTime end = GST_CLOCK_TIME_IS_VALID(duration) ? pts + duration : GST_CLOCK_TIME_NONE;
		if (!gst_segment_clip(&self->segment, GST_FORMAT_TIME, pts, end, &start, &stop))
		{
			// A cue wholly outside the segment is no error. It is dropped before the pending
			// segment is sent, which therefore waits for the next buffer or gap.
			gst_buffer_unref(buffer);
			return GST_FLOW_OK;
		}
	}

	push_pending_segment(self);

	const GstClockTime out_duration =
		GST_CLOCK_TIME_IS_VALID(stop) && GST_CLOCK_TIME_IS_VALID(start) ? stop - start : duration;
	// Example: a cue at 10 s lasting 5 s, in a segment starting at 12 s, leaves with PTS 12 s and
	// duration 3 s, while its offsets hold 10 s and 15 s. An unclipped buffer skips this and needs
	// no writable copy.
	if (start != pts || out_duration != duration)
	{
		buffer = gst_buffer_make_writable(buffer);
		// The cue's own times stay in the offsets (unless it was clipped
		// before and they hold them already).
		if (!GST_BUFFER_OFFSET_IS_VALID(buffer) || !GST_BUFFER_OFFSET_END_IS_VALID(buffer))
		{
			GST_BUFFER_OFFSET(buffer) = pts;
			GST_BUFFER_OFFSET_END(buffer) = GST_CLOCK_TIME_IS_VALID(duration) ? pts + duration : GST_BUFFER_OFFSET_NONE;
		}
		GST_BUFFER_PTS(buffer) = start;
		GST_BUFFER_DURATION(buffer) = out_duration;
	}

	if (self->mode == SUBTITLE_TRANSFORMER_PASS_THROUGH)
		return gst_pad_push(self->srcpad, buffer);

	const AttributedText text = subtitle_transformer_get_text_from_buffer(self, buffer);
	String output;
	if (!text.runs.empty())
	{
		switch (self->mode)
		{
		case SUBTITLE_TRANSFORMER_ASS:
			output = self->ass_exporter->getBlockData(text);
			break;
		case SUBTITLE_TRANSFORMER_WEBVTT:
			output = self->webvtt_exporter->attributedTextToString(text);
			break;
		default:
			// Plain text joins the runs and drops their styling: "Hello " and "world" become
			// "Hello world".
			for (const AttributedText::Run& run : text.runs)
				output += run.text;
			break;
		}
	}

	// Read before the unref, since the buffer may be freed there.
	const GstClockTime out_pts = GST_BUFFER_PTS(buffer);
	const guint64 own_start = GST_BUFFER_OFFSET(buffer);
	const guint64 own_end = GST_BUFFER_OFFSET_END(buffer);
	gst_buffer_unref(buffer);
	if (output.empty())
	{
		// A cue with no text still moves the stream's time forward, so that downstream does not
		// wait for it. A gap event needs a valid timestamp, so without one nothing is sent.
		if (GST_CLOCK_TIME_IS_VALID(out_pts))
			gst_pad_push_event(self->srcpad, gst_event_new_gap(out_pts, out_duration));
		return GST_FLOW_OK;
	}
	// The terminating NUL is part of the buffer: "Hi" makes 3 bytes.
	GstBuffer* out = gst_buffer_new_allocate(nullptr, output.size() + 1, nullptr);
	gst_buffer_fill(out, 0, output.c_str(), output.size() + 1);
	GST_BUFFER_PTS(out) = out_pts;
	GST_BUFFER_DURATION(out) = out_duration;
	GST_BUFFER_OFFSET(out) = own_start;
	GST_BUFFER_OFFSET_END(out) = own_end;
	return gst_pad_push(self->srcpad, out);
}

static gboolean subtitle_transformer_sink_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
	SubtitleTransformer* self = SUBTITLE_TRANSFORMER(parent);
	switch (GST_EVENT_TYPE(event))
	{
	case GST_EVENT_CAPS:
		// Input caps are not forwarded, as the output may differ. Negotiation cannot run here: the
		// pad stores the new caps only after this handler has returned TRUE.
		g_atomic_int_set(&self->need_reconfigure, TRUE);
		self->error_posted = FALSE;
		gst_event_unref(event);
		return TRUE;
	case GST_EVENT_SEGMENT:
		gst_event_copy_segment(event, &self->segment);
		self->segment_pending = TRUE;
		gst_event_unref(event);
		return TRUE;
	case GST_EVENT_GAP:
		// A gap can be the first thing after caps and segment, so it has to send both before it is
		// forwarded itself.
		if (!subtitle_transformer_reconfigure(self))
		{
			gst_event_unref(event);
			return FALSE;
		}
		push_pending_segment(self);
		break;
	default:
		break;
	}
	return gst_pad_event_default(pad, parent, event);
}

static gboolean subtitle_transformer_src_event(GstPad* pad, GstObject* parent, GstEvent* event)
{
	SubtitleTransformer* self = SUBTITLE_TRANSFORMER(parent);
	// Sent by a downstream thread: only the flag is touched.
	if (GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE)
		g_atomic_int_set(&self->need_reconfigure, TRUE);
	return gst_pad_event_default(pad, parent, event);
}

static gboolean subtitle_transformer_plugin_init(GstPlugin* plugin)
{
	// Keeps a repeated call from initialising the debug category again.
	if (!subtitle_transformer_debug)
		GST_DEBUG_CATEGORY_INIT(subtitle_transformer_debug, "subtitletransformer", 0, "Subtitle Transformer");
	return gst_element_register(plugin, "subtitletransformer", GST_RANK_PRIMARY, TYPE_SUBTITLE_TRANSFORMER);
}

void subtitle_transformer_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("subtitletransformer",
		"Subtitle Transformer", subtitle_transformer_plugin_init);
}
