#ifndef Subtitles_subtitletransformer_INCLUDED
#define Subtitles_subtitletransformer_INCLUDED

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {
class ASSExporter;
class ASSParser;
class WebVTTExporter;
} } }

// "subtitletransformer" (SubtitleTransformer): converts a subtitle stream
// into what the next element takes. Passes it through when the peer accepts
// the input caps; otherwise reads each buffer as attributed text and writes
// ASS events (with a script header from the "ass-style"), WebVTT cue text or
// plain UTF-8 text. Bitmap subtitles are never converted.

#define TYPE_SUBTITLE_TRANSFORMER (subtitle_transformer_get_type())
#define SUBTITLE_TRANSFORMER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), TYPE_SUBTITLE_TRANSFORMER, SubtitleTransformer))

enum SubtitleTransformerMode
{
	SUBTITLE_TRANSFORMER_PASS_THROUGH = 0,
	SUBTITLE_TRANSFORMER_ASS = 1,
	SUBTITLE_TRANSFORMER_WEBVTT = 2,
	SUBTITLE_TRANSFORMER_UTF8 = 3
};

struct SubtitleTransformer
{
	GstElement element;

	gboolean need_reconfigure; // new input caps or a reconfigure request
	gboolean segment_pending;  // received, not yet sent downstream
	GstPad* sinkpad;
	GstPad* srcpad;
	GstSegment segment;
	Vornex::Tindral::Subtitles::ASSExporter* ass_exporter;
	Vornex::Tindral::Subtitles::ASSParser* ass_parser;
	Vornex::Tindral::Subtitles::WebVTTExporter* webvtt_exporter;
	gint32 mode;
	gboolean error_posted; // the refusal of the current input was reported
};

struct SubtitleTransformerClass
{
	GstElementClass parent_class;
};

GType subtitle_transformer_get_type(void);

void subtitle_transformer_register();
	/// Registers the static plug-in "subtitletransformer".

#endif // Subtitles_subtitletransformer_INCLUDED
