/*
 * Overlays ASS/SSA subtitles on raw video as a GStreamer element, with libass doing the layout and
 * a blitter the drawing. The base class drives it through virtual methods: init creates library
 * and renderer, subtitle caps create the track and feed its header, subtitle buffers add events,
 * and each video buffer is rendered at its start time and blended. Tag events add attached fonts
 * to the library. ass_lock guards the libass objects and the font name list. Init must come before
 * subtitle caps, since a track needs the library, and video caps must choose a blitter before
 * anything is drawn.
 */
#include "Subtitles/assrenderer.h"

#include "Vornex/Platform/FontList.h"
#include "Vornex/Tindral/Transcoding/PluginRegistration.h"

#include <cstdarg>
#include <cstring>

// Both categories are null until ass_renderer_plugin_init has run.
GST_DEBUG_CATEGORY_STATIC(ass_sub_renderer_debug);
GST_DEBUG_CATEGORY_STATIC(libass_debug);
#define GST_CAT_DEFAULT ass_sub_renderer_debug

using Vornex::Platform::FontList;

enum
{
	PROP_0,
	PROP_EMBEDDED_FONTS
};

#define DEFAULT_EMBEDDED_FONTS TRUE

// Keep the format list in step with ass_renderer_blit_function_for_format: a format listed here
// without a blitter could be negotiated and then refused in ass_sub_renderer_set_video_caps.
#define VIDEO_CAPS \
	"video/x-raw, format = (string) {I420, YV12, RGB, BGR, xRGB, xBGR, RGBx, BGRx}, " \
	"width = (int) [ 1, max ], height = (int) [ 1, max ], framerate = (fraction) [ 0, max ]"

static GstStaticPadTemplate src_factory = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
	GST_STATIC_CAPS(VIDEO_CAPS));
static GstStaticPadTemplate video_sink_factory = GST_STATIC_PAD_TEMPLATE("video_sink", GST_PAD_SINK, GST_PAD_ALWAYS,
	GST_STATIC_CAPS(VIDEO_CAPS));
static GstStaticPadTemplate subtitle_sink_factory = GST_STATIC_PAD_TEMPLATE("subtitle_sink", GST_PAD_SINK,
	GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-ass;application/x-ssa"));

// G_DEFINE_TYPE generates a variable with the long name; this alias lets finalize chain up under
// the usual short one.
#define parent_class ass_sub_renderer_parent_class
G_DEFINE_TYPE(ASSSubRenderer, ass_sub_renderer, TYPE_BASE_SUB_RENDERER);

static void ass_sub_renderer_finalize(GObject* object);
static void ass_sub_renderer_finalize_libass(ASSSubRenderer* self);
static void ass_sub_renderer_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec);
static void ass_sub_renderer_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec);
static gboolean ass_sub_renderer_init_sub_renderer(BaseSubRenderer* base);
static void ass_sub_renderer_close_sub_renderer(BaseSubRenderer* base);
static gboolean ass_sub_renderer_set_video_caps(BaseSubRenderer* base, GstCaps* caps, GstVideoInfo* info);
static gboolean ass_sub_renderer_set_subtitle_caps(BaseSubRenderer* base, GstCaps* caps);
static gboolean ass_sub_renderer_event(BaseSubRenderer* base, GstEvent* event);
static void ass_sub_renderer_flush(BaseSubRenderer* base);
static GstBuffer* ass_sub_renderer_process_video_buffer(BaseSubRenderer* base, GstBuffer* buffer, GstClockTime start,
	GstClockTime end);
static void ass_sub_renderer_process_subtitle_buffer(BaseSubRenderer* base, GstBuffer* buffer, GstClockTime start,
	GstClockTime end);

static void ass_sub_renderer_class_init(ASSSubRendererClass* klass)
{
	GObjectClass* gobject_class = G_OBJECT_CLASS(klass);
	GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
	BaseSubRendererClass* base_class = BASE_SUB_RENDERER_CLASS(klass);

	gobject_class->finalize = ass_sub_renderer_finalize;
	gobject_class->set_property = ass_sub_renderer_set_property;
	gobject_class->get_property = ass_sub_renderer_get_property;

	// G_PARAM_CONSTRUCT makes GObject apply the default during construction, so embedded_fonts
	// starts as TRUE although ass_sub_renderer_init does not set it.
	g_object_class_install_property(gobject_class, PROP_EMBEDDED_FONTS,
		g_param_spec_boolean("embedded-fonts", "Embedded Fonts", "Whether embedded fonts should be processed",
			DEFAULT_EMBEDDED_FONTS,
			static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_CONSTRUCT | G_PARAM_STATIC_STRINGS)));

	gst_element_class_add_static_pad_template(element_class, &src_factory);
	gst_element_class_add_static_pad_template(element_class, &video_sink_factory);
	gst_element_class_add_static_pad_template(element_class, &subtitle_sink_factory);
	gst_element_class_set_static_metadata(element_class, "ASSSubRenderer", "Overlay", "ASS Subtitle Renderer",
		"Quillon");

	base_class->init_sub_renderer = ass_sub_renderer_init_sub_renderer;
	base_class->close_sub_renderer = ass_sub_renderer_close_sub_renderer;
	base_class->set_video_caps = ass_sub_renderer_set_video_caps;
	base_class->set_subtitle_caps = ass_sub_renderer_set_subtitle_caps;
	// One handler serves both inputs, so attached fonts are found whichever stream carries the
	// tags.
	base_class->video_event = ass_sub_renderer_event;
	base_class->subtitle_event = ass_sub_renderer_event;
	base_class->flush = ass_sub_renderer_flush;
	base_class->process_video_buffer = ass_sub_renderer_process_video_buffer;
	base_class->process_subtitle_buffer = ass_sub_renderer_process_subtitle_buffer;
}

// GObject zero-fills the instance, so the libass pointers, the blitter and the flags start as null
// or FALSE; only the mutex needs explicit setup.
static void ass_sub_renderer_init(ASSSubRenderer* self)
{
	g_mutex_init(&self->ass_lock);
}

static void ass_sub_renderer_finalize(GObject* object)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(object);
	// An element finalized without going back to NULL still frees libass.
	ass_sub_renderer_finalize_libass(self);
	// The mutex goes after the libass cleanup, and the parent's finalize comes last because self
	// is used up to here.
	g_mutex_clear(&self->ass_lock);
	G_OBJECT_CLASS(parent_class)->finalize(object);
}

// Frees in reverse order of creation, as the track and the renderer both belong to the library.
// Each pointer is nulled, so a second call, such as finalize after close, does nothing. It takes
// no lock itself: init and close hold ass_lock around it, while at finalize no other reference to
// the element is left.
static void ass_sub_renderer_finalize_libass(ASSSubRenderer* self)
{
	if (self->ass_track)
		ass_free_track(self->ass_track);
	self->ass_track = nullptr;
	if (self->ass_renderer)
		ass_renderer_done(self->ass_renderer);
	self->ass_renderer = nullptr;
	if (self->ass_library)
		ass_library_done(self->ass_library);
	self->ass_library = nullptr;
	// The names describe fonts held by the library just freed. Keeping them would make
	// ass_sub_renderer_event skip those fonts for the next library.
	g_slist_free_full(self->font_names, g_free);
	self->font_names = nullptr;
}

static void ass_sub_renderer_set_property(GObject* object, guint prop_id, const GValue* value, GParamSpec* pspec)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(object);
	switch (prop_id)
	{
	case PROP_EMBEDDED_FONTS:
		self->embedded_fonts = g_value_get_boolean(value);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
		break;
	}
}

static void ass_sub_renderer_get_property(GObject* object, guint prop_id, GValue* value, GParamSpec* pspec)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(object);
	switch (prop_id)
	{
	case PROP_EMBEDDED_FONTS:
		g_value_set_boolean(value, self->embedded_fonts);
		break;
	default:
		G_OBJECT_WARN_INVALID_PROPERTY_ID(object, prop_id, pspec);
		break;
	}
}

// Maps libass levels, where lower is more severe, to GStreamer ones: 0 and 1 are errors, 2 and 3
// warnings, 4 to 7 info, debug, log and trace. Anything higher is dropped.
static void _libass_message_cb(int level, const char* format, va_list args, void*)
{
	GstDebugLevel gst_level;
	if (level <= 1)
		gst_level = GST_LEVEL_ERROR;
	else if (level <= 3)
		gst_level = GST_LEVEL_WARNING;
	else if (level == 4)
		gst_level = GST_LEVEL_INFO;
	else if (level == 5)
		gst_level = GST_LEVEL_DEBUG;
	else if (level == 6)
		gst_level = GST_LEVEL_LOG;
	else if (level == 7)
		gst_level = GST_LEVEL_TRACE;
	else
		return;
	// GStreamer levels grow with verbosity, so one above the threshold is discarded before any
	// formatting is done.
	if (!libass_debug || gst_level > gst_debug_category_get_threshold(libass_debug))
		return;
	gst_debug_log_valist(libass_debug, gst_level, __FILE__, GST_FUNCTION, __LINE__, nullptr, format, args);
}

static gboolean ass_sub_renderer_init_sub_renderer(BaseSubRenderer* base)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(base);
	g_mutex_lock(&self->ass_lock);
	// A new renderer has no font setup yet; clearing the flag makes the next video buffer call
	// ass_set_fonts on it.
	self->fonts_set = FALSE;
	self->ass_library = ass_library_init();
	if (self->ass_library)
	{
		// Installed before the renderer is created, so that messages from its creation also reach
		// the GStreamer log.
		ass_set_message_cb(self->ass_library, _libass_message_cb, self);
		// Fonts inside an ASS script are used too.
		ass_set_extract_fonts(self->ass_library, 1);
		self->ass_renderer = ass_renderer_init(self->ass_library);
	}
	// Covers both failures: without a library the renderer was never created. If only the renderer
	// failed, the cleanup below releases the library.
	const gboolean created = self->ass_renderer != nullptr;
	if (!created)
		ass_sub_renderer_finalize_libass(self);
	self->ass_track = nullptr;
	g_mutex_unlock(&self->ass_lock);

	if (!created)
	{
		// A renderer libass cannot create fails this element only.
		GST_WARNING_OBJECT(self, "cannot create renderer instance");
		// Posted after unlocking, because a synchronous bus handler runs in this thread and
		// ass_lock is not recursive.
		GST_ELEMENT_ERROR(self, LIBRARY, INIT, ("cannot create renderer instance"),
			("libass could not create its library or renderer"));
	}
	return created;
}

static void ass_sub_renderer_close_sub_renderer(BaseSubRenderer* base)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(base);
	// Taking the lock makes closing wait for a libass call in progress in another thread. Calls
	// that come later find null pointers and skip their libass work.
	g_mutex_lock(&self->ass_lock);
	ass_sub_renderer_finalize_libass(self);
	g_mutex_unlock(&self->ass_lock);
}

double ass_sub_renderer_font_scale(int width, int height, int par_n, int par_d)
{
	// Both values are divisors below, so unusable sizes fall back to the minimum scale.
	if (height <= 0 || par_d == 0)
		return 1.2;
	const double ratio = par_n * (static_cast<double>(width) / height) / par_d / 1.7777777777777777;
	return ratio < 1 ? 1.2 : ratio * 1.2;
}

static gboolean ass_sub_renderer_set_video_caps(BaseSubRenderer* base, GstCaps*, GstVideoInfo* info)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(base);
	const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(info);
	self->blit = Vornex::Tindral::Subtitles::ass_renderer_blit_function_for_format(format);
	// Returning FALSE here refuses the caps before any renderer setting has changed.
	if (!self->blit)
	{
		GST_ERROR_OBJECT(self, "Unsupported video format %i\n", static_cast<int>(format));
		return FALSE;
	}

	// Listing the fonts is slow the first time; done here, outside the
	// streaming locks, so that a missing font can be reported on the bus.
	if (FontList::instance().defaultFontFile().empty() && !self->font_warning_posted)
	{
		// Caps can be set repeatedly; the flag keeps the warning from being posted again each
		// time.
		self->font_warning_posted = TRUE;
		GST_ELEMENT_WARNING(self, RESOURCE, NOT_FOUND,
			("No usable font found: subtitles cannot be drawn"),
			("fontconfig lists no TrueType font for \"Arial\" or \"sans-serif\"; video passes without subtitles"));
	}

	const int width = GST_VIDEO_INFO_WIDTH(info);
	const int height = GST_VIDEO_INFO_HEIGHT(info);
	const int par_n = GST_VIDEO_INFO_PAR_N(info);
	const int par_d = GST_VIDEO_INFO_PAR_D(info);
	g_mutex_lock(&self->ass_lock);
	if (self->ass_renderer)
	{
		// These settings depend on the picture size and pixel aspect, so they are applied again on
		// every caps change. Without a renderer they are skipped and the caps are still accepted;
		// frames then pass through undrawn.
		ass_set_frame_size(self->ass_renderer, width, height);
		// Display aspect 1 over storage aspect par_n / par_d.
		const double storage_aspect = par_d != 0 ? static_cast<double>(par_n) / par_d : 1.0;
		ass_set_pixel_aspect(self->ass_renderer, storage_aspect != 0 ? 1.0 / storage_aspect : 1.0);
		ass_set_font_scale(self->ass_renderer, ass_sub_renderer_font_scale(width, height, par_n, par_d));
		ass_set_hinting(self->ass_renderer, ASS_HINTING_LIGHT);
		ass_set_margins(self->ass_renderer, 0, 0, 0, 0);
		ass_set_use_margins(self->ass_renderer, 0);
	}
	g_mutex_unlock(&self->ass_lock);
	return TRUE;
}

// Creates the track on the first caps and reuses it on later ones, so events already added survive
// a caps change. Succeeds even without a track or a header.
static gboolean ass_sub_renderer_set_subtitle_caps(BaseSubRenderer* base, GstCaps* caps)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(base);
	g_mutex_lock(&self->ass_lock);
	if (!self->ass_track && self->ass_library)
		self->ass_track = ass_new_track(self->ass_library);
	const GstStructure* structure = gst_caps_get_structure(caps, 0);
	const GValue* value = structure ? gst_structure_get_value(structure, "codec_data") : nullptr;
	// codec_data carries the script header with its styles and is optional. The type check comes
	// first because gst_value_get_buffer is only valid on a value holding a buffer.
	if (self->ass_track && value && G_VALUE_HOLDS(value, GST_TYPE_BUFFER))
	{
		GstBuffer* codec_data = gst_value_get_buffer(value);
		GstMapInfo map;
		if (codec_data && gst_buffer_map(codec_data, &map, GST_MAP_READ))
		{
			ass_process_codec_private(self->ass_track, reinterpret_cast<char*>(map.data),
				static_cast<int>(map.size));
			gst_buffer_unmap(codec_data, &map);
		}
	}
	g_mutex_unlock(&self->ass_lock);
	return TRUE;
}

// Accepts an attachment by its MIME type, stored as the structure's name, or else by file
// extension, so a font with a generic type still counts.
static gboolean is_font_attachment(const GstStructure* info, const gchar* filename)
{
	static const char* const font_types[] = {"application/x-font-ttf", "application/x-font-otf",
		"application/x-truetype-font", nullptr};
	for (const char* const* type = font_types; *type; ++type)
	{
		if (gst_structure_has_name(info, *type))
			return TRUE;
	}
	const size_t length = std::strlen(filename);
	// Keeps the pointer below from starting before the string: "ttf" is rejected here, while
	// "Arial.TTF" yields ".TTF" and matches regardless of case.
	if (length < 4)
		return FALSE;
	const char* extension = filename + length - 4;
	return g_ascii_strcasecmp(extension, ".otf") == 0 || g_ascii_strcasecmp(extension, ".ttf") == 0;
}

// Picks fonts out of tag events and returns FALSE on every path, including after fonts were added.
static gboolean ass_sub_renderer_event(BaseSubRenderer* base, GstEvent* event)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(base);
	if (GST_EVENT_TYPE(event) != GST_EVENT_TAG)
		return FALSE;
	GstTagList* tags = nullptr;
	// The tag list still belongs to the event and is not freed here, unlike the samples fetched
	// from it, which are references this method must drop.
	gst_event_parse_tag(event, &tags);
	const guint count = tags ? gst_tag_list_get_tag_size(tags, GST_TAG_ATTACHMENT) : 0;
	if (count == 0 || !self->embedded_fonts)
		return FALSE;
	GST_DEBUG_OBJECT(self, "TAG event has attachments");

	for (guint i = 0; i < count; ++i)
	{
		GstSample* sample = nullptr;
		if (!gst_tag_list_get_sample_index(tags, GST_TAG_ATTACHMENT, i, &sample))
			continue;
		GstBuffer* buffer = gst_sample_get_buffer(sample);
		const GstStructure* info = gst_sample_get_info(sample);
		// An attachment without info or file name is skipped: the name is needed both to register
		// the font and to recognise it later.
		const gchar* filename = info ? gst_structure_get_string(info, "filename") : nullptr;
		if (buffer && filename && is_font_attachment(info, filename))
		{
			g_mutex_lock(&self->ass_lock);
			// The same tags can arrive more than once or on both inputs. The file name alone
			// decides, case-sensitively, so the first font under a name wins even if a later one
			// has different data.
			const gboolean known = g_slist_find_custom(self->font_names, filename,
				reinterpret_cast<GCompareFunc>(g_strcmp0)) != nullptr;
			GstMapInfo map;
			if (!known && self->ass_library && gst_buffer_map(buffer, &map, GST_MAP_READ))
			{
				// libass copies the font data, so the buffer can be unmapped straight away.
				ass_add_font(self->ass_library, filename, reinterpret_cast<const char*>(map.data),
					static_cast<int>(map.size));
				gst_buffer_unmap(buffer, &map);
				GST_DEBUG_OBJECT(self, "registered new font %s", filename);
				// The name is duplicated because the original goes away with the sample. It is
				// recorded only after the font was added, so an attachment that arrives without a
				// library, or cannot be mapped, is tried again when its tags come round.
				self->font_names = g_slist_append(self->font_names, g_strdup(filename));
			}
			g_mutex_unlock(&self->ass_lock);
		}
		gst_sample_unref(sample);
	}
	return FALSE;
}

// Drops queued lines, for example after a seek, while keeping the track, so new events can follow
// without the subtitle caps being sent again.
static void ass_sub_renderer_flush(BaseSubRenderer* base)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(base);
	g_mutex_lock(&self->ass_lock);
	// Events go; the header and styles stay.
	if (self->ass_track)
		ass_flush_events(self->ass_track);
	g_mutex_unlock(&self->ass_lock);
}

static void ass_sub_renderer_process_subtitle_buffer(BaseSubRenderer* base, GstBuffer* buffer, GstClockTime start,
	GstClockTime end)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(base);
	GST_DEBUG_OBJECT(self, "Processing subtitles with running time %" GST_TIME_FORMAT " and duration %" GST_TIME_FORMAT,
		GST_TIME_ARGS(start), GST_TIME_ARGS(end - start));
	// libass counts in milliseconds and GStreamer in nanoseconds; fractions are cut off, so a
	// start of 1234567890 ns becomes 1234. Rendering converts its time to the same unit, which is
	// what makes events and frames line up.
	const long long time = static_cast<long long>(start / 1000000.0);
	const long long duration = static_cast<long long>((end - start) / 1000000.0);

	GstMapInfo map;
	// A buffer that cannot be mapped loses only its own lines. Mapping happens before locking, so
	// this early return has no lock to release.
	if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
		return;
	g_mutex_lock(&self->ass_lock);
	// Without subtitle caps there is no track to add to.
	if (self->ass_track)
		ass_process_chunk(self->ass_track, reinterpret_cast<char*>(map.data), static_cast<int>(map.size), time,
			duration);
	g_mutex_unlock(&self->ass_lock);
	gst_buffer_unmap(buffer, &map);
}

// Returns a buffer in every case: the one passed in when there is nothing to draw, otherwise one
// that may be a copy.
static GstBuffer* ass_sub_renderer_process_video_buffer(BaseSubRenderer* base, GstBuffer* buffer, GstClockTime start,
	GstClockTime)
{
	ASSSubRenderer* self = ASS_SUB_RENDERER(base);
	g_mutex_lock(&self->ass_lock);
	// Done on the first frame rather than at init, so fonts attached to tags that came before it
	// are already in the library. It runs once per renderer, as fonts_set is cleared only by init.
	if (!self->fonts_set && self->ass_renderer)
	{
		const std::string& font = FontList::instance().defaultFontFile();
		// With no default font file null is passed, and libass is left to find a font through the
		// "sans-serif" family and its autodetected provider.
		ass_set_fonts(self->ass_renderer, font.empty() ? nullptr : font.c_str(), "sans-serif",
			ASS_FONTPROVIDER_AUTODETECT, nullptr, 1);
		self->fonts_set = TRUE;
	}
	// Video without subtitles, or before the subtitle caps arrive, passes through unchanged
	// instead of failing.
	if (!self->ass_renderer || !self->ass_track || !self->blit)
	{
		g_mutex_unlock(&self->ass_lock);
		return buffer;
	}
	// The result is null when no event is visible at this time; the frame then goes out without
	// being copied or mapped.
	ASS_Image* images = ass_render_frame(self->ass_renderer, self->ass_track,
		static_cast<long long>(start / GST_MSECOND), nullptr);
	g_mutex_unlock(&self->ass_lock);

	if (images)
	{
		// Consumes the reference passed in and copies the buffer if others share it. Only the
		// returned pointer may be used from here on, which is why it replaces buffer and is what
		// the method returns.
		buffer = gst_buffer_make_writable(buffer);
		GstVideoFrame frame;
		// If mapping fails, the frame is still returned, only without its subtitles, so video
		// keeps flowing.
		if (gst_video_frame_map(&frame, &base->video_info, buffer, GST_MAP_WRITE))
		{
			self->blit(images, &frame);
			gst_video_frame_unmap(&frame);
		}
		else
			GST_WARNING_OBJECT(self, "Cannot map the video frame for writing");
	}
	return buffer;
}

static gboolean ass_renderer_plugin_init(GstPlugin* plugin)
{
	// The null check keeps a category that already exists, so running this function again does not
	// create it twice.
	if (!ass_sub_renderer_debug)
		GST_DEBUG_CATEGORY_INIT(ass_sub_renderer_debug, "assrenderer", 0, "ASS Subtitle Renderer");
	if (!libass_debug)
		GST_DEBUG_CATEGORY_INIT(libass_debug, "libass", 0, "ASS Subtitle Renderer");
	// GST_RANK_NONE keeps autoplugging from choosing this element; a pipeline must ask for
	// "assrenderer" by name.
	return gst_element_register(plugin, "assrenderer", GST_RANK_NONE, TYPE_ASS_SUB_RENDERER);
}

// The plugin is registered from within the program, so this must run before a pipeline can create
// the element.
void ass_sub_renderer_register()
{
	Vornex::Tindral::Transcoding::PluginRegistration::registerStaticPlugin("assrenderer", "ASS Subtitle Renderer",
		ass_renderer_plugin_init);
}
