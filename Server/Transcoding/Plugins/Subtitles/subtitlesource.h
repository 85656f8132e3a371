#ifndef Subtitles_subtitlesource_INCLUDED
#define Subtitles_subtitlesource_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {
class SubtitleData;
} } }

// "subtitlesource" (SubtitleSource): turns a loaded subtitle track into a
// subtitle stream in step with a video stream. Video passes unchanged from
// "video_sink" to "video_src"; a task on "subtitle_src" pushes the track's
// buffers clipped to the video's segment, with gaps of at most 500 ms
// between them, at most about 5 s of running time ahead of the video.
// Property "subtitle": the track (a SubtitleData*, retained by the element),
// set before the element leaves READY. Property "delay" (ns): the shift that
// is applied to the subtitle stream downstream; the lead is kept on the
// shifted timeline, so that a stream moved earlier still keeps up with the
// video it is drawn on.

#define TYPE_SUBTITLE_SOURCE (subtitle_source_get_type())
#define SUBTITLE_SOURCE(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), TYPE_SUBTITLE_SOURCE, SubtitleSource))

struct SubtitleSource
{
	GstElement element;

	GstPad* video_sinkpad;
	GstPad* video_srcpad;
	GstPad* subtitle_srcpad;
	Vornex::Tindral::Subtitles::SubtitleData* subtitle;
	gint64 delay;

	// Guarded by the element's object lock.
	GstSegment video_segment;
	GstSegment subtitle_segment;
	gboolean restart;              // a new video segment: the task starts over
	gboolean flush_stop_pending;   // the task passes a video flush stop on
	gboolean flush_stop_reset_time;
	GCond cond;                    // wakes the task
	GstClockTime video_running_time;
	GstClockTime video_end_running_time; // end of the latest video buffer
	gboolean eos;
};

struct SubtitleSourceClass
{
	GstElementClass parent_class;
};

GType subtitle_source_get_type(void);

void subtitle_source_register();
	/// Registers the static plug-in "subtitlesource".

#endif // Subtitles_subtitlesource_INCLUDED
