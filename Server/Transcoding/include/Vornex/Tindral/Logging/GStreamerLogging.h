#ifndef Vornex_Tindral_Logging_GStreamerLogging_INCLUDED
#define Vornex_Tindral_Logging_GStreamerLogging_INCLUDED

namespace Vornex {
namespace Tindral {
namespace Logging {

class LoggingProfilesSink;

// The bridge from GStreamer's debug log and GLib's critical messages into
// our logging, installed around GStreamer's initialisation:
//
//     initGStreamerLoggingPre(sink);
//     gst_init(&argc, &argv);
//     gst_debug_remove_log_function(nullptr);
//     initGStreamerLoggingPost(sink);
//
// GStreamer messages go to the category "gst.<GStreamer category>" with the
// log tag of the pipeline they belong to; the profiles' "gst" thresholds
// become GStreamer's own thresholds, so GStreamer only produces what some
// profile wants.

void initGStreamerLoggingPre(LoggingProfilesSink* sink);
	/// Registers the threshold listener with the sink and adds our GStreamer
	/// log function. May run before gst_init.

void initGStreamerLoggingPost(LoggingProfilesSink* sink);
	/// After gst_init: GLib's error and critical messages of "GLib",
	/// "GStreamer" and the default domain are printed in short form on
	/// standard error, and GStreamer's pool threads carry the tag of the
	/// pipeline whose job they run.

} } } // namespace Vornex::Tindral::Logging

#endif // Vornex_Tindral_Logging_GStreamerLogging_INCLUDED
