#ifndef Subtitles_basesubrenderer_INCLUDED
#define Subtitles_basesubrenderer_INCLUDED

#include <gst/gst.h>
#include <gst/video/video.h>

// BaseSubRenderer: abstract element that burns subtitles into raw video.
// It owns the timing: it keeps at most one subtitle buffer queued, matches
// every frame against the subtitle stream by running time and holds the
// video back until the subtitle input has covered the frame. Subclasses
// say what a subtitle buffer means and how it is drawn.
//
// Pads (templates installed by the subclass): "video_sink" and
// "subtitle_sink" in, "src" out. Property "enabled" (boolean, TRUE).

#define TYPE_BASE_SUB_RENDERER (base_sub_renderer_get_type())
#define BASE_SUB_RENDERER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), TYPE_BASE_SUB_RENDERER, BaseSubRenderer))
#define BASE_SUB_RENDERER_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), TYPE_BASE_SUB_RENDERER, BaseSubRendererClass))
#define BASE_SUB_RENDERER_GET_CLASS(obj) \
	(G_TYPE_INSTANCE_GET_CLASS((obj), TYPE_BASE_SUB_RENDERER, BaseSubRendererClass))
#define IS_BASE_SUB_RENDERER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), TYPE_BASE_SUB_RENDERER))

struct BaseSubRenderer
{
	GstElement element;

	GstPad* video_sinkpad;
	GstPad* subtitle_sinkpad;
	GstPad* srcpad;

	// Everything below is guarded by the element's object lock.
	GstSegment video_segment;
	gboolean video_flushing;
	gboolean video_eos;

	GstSegment subtitle_segment;
	GstClockTime subtitle_position; // how far the subtitle input is covered
	gboolean subtitle_flushing;
	gboolean subtitle_eos;

	GstBuffer* subtitle_buffer; // the one queued subtitle buffer
	GCond subtitle_cond;        // waited on with the object lock

	GstVideoInfo video_info;
	gboolean enabled;
	gboolean subtitle_waiting; // the subtitle thread waits for the queue
};

struct BaseSubRendererClass
{
	GstElementClass parent_class;

	// Any may be left unset. The process operations and flush run with the
	// object lock held: a subclass lock is taken inside it, never around it.
	gboolean (*init_sub_renderer)(BaseSubRenderer* renderer);
		// After NULL to READY; FALSE fails the state change.
	void (*close_sub_renderer)(BaseSubRenderer* renderer);
	gboolean (*set_video_caps)(BaseSubRenderer* renderer, GstCaps* caps, GstVideoInfo* info);
	gboolean (*set_subtitle_caps)(BaseSubRenderer* renderer, GstCaps* caps);
	gboolean (*video_event)(BaseSubRenderer* renderer, GstEvent* event);
		// TRUE: the subclass took the event over.
	gboolean (*subtitle_event)(BaseSubRenderer* renderer, GstEvent* event);
	void (*flush)(BaseSubRenderer* renderer);
	GstBuffer* (*process_video_buffer)(BaseSubRenderer* renderer, GstBuffer* buffer, GstClockTime start,
		GstClockTime end);
	void (*process_subtitle_buffer)(BaseSubRenderer* renderer, GstBuffer* buffer, GstClockTime start,
		GstClockTime end);
};

GType base_sub_renderer_get_type(void);

void base_sub_renderer_pop_subtitle(BaseSubRenderer* renderer);
	/// Releases the queued subtitle buffer and wakes the waiting threads.
	/// Called with the object lock held.

#endif // Subtitles_basesubrenderer_INCLUDED
