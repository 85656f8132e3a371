#ifndef Subtitles_assrenderer_INCLUDED
#define Subtitles_assrenderer_INCLUDED

#include "Subtitles/assblitters.h"
#include "Subtitles/basesubrenderer.h"

#include <ass/ass.h>

// "assrenderer" (ASSSubRenderer): burns ASS/SSA subtitles into raw video
// with libass. The subtitle input is "application/x-ass" or
// "application/x-ssa" with the script header as "codec_data" and one event
// per buffer in libass's chunk layout (ReadOrder, Layer, Style, Name,
// MarginL, MarginR, MarginV, Effect, Text). Fonts come from the system
// through fontconfig; fonts attached to the media arrive in tag events.
// Property "embedded-fonts" (boolean, TRUE).

#define TYPE_ASS_SUB_RENDERER (ass_sub_renderer_get_type())
#define ASS_SUB_RENDERER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), TYPE_ASS_SUB_RENDERER, ASSSubRenderer))

struct ASSSubRenderer
{
	BaseSubRenderer parent;

	gboolean embedded_fonts;
	Vornex::Tindral::Subtitles::AssBlitFunction blit;

	GMutex ass_lock; // guards the libass objects below
	ASS_Library* ass_library;
	ASS_Renderer* ass_renderer;
	ASS_Track* ass_track;
	gboolean fonts_set;
	GSList* font_names; // owned file names of the attached fonts given to libass

	gboolean font_warning_posted;
};

struct ASSSubRendererClass
{
	BaseSubRendererClass parent_class;
};

GType ass_sub_renderer_get_type(void);

void ass_sub_renderer_register();
	/// Registers the static plug-in "assrenderer".

double ass_sub_renderer_font_scale(int width, int height, int par_n, int par_d);
	/// 1.2, times the display aspect ratio relative to 16:9 when that is
	/// wider.

#endif // Subtitles_assrenderer_INCLUDED
