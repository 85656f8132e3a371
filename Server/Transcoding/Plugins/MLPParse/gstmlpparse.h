/* mlpparse: frames TrueHD/MLP byte streams into access units with rate
 * and channels, skipping the AC-3 frames interleaved with them. */
#ifndef QUILLON_GSTMLPPARSE_H
#define QUILLON_GSTMLPPARSE_H

#include <gst/gst.h>
#include <gst/base/gstbaseparse.h>

G_BEGIN_DECLS

#define GST_TYPE_MLP_PARSE (gst_mlp_parse_get_type ())
#define GST_MLP_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_MLP_PARSE, GstMlpParse))

typedef struct _GstMlpParse GstMlpParse;
typedef struct _GstMlpParseClass GstMlpParseClass;

struct _GstMlpParse {
  GstBaseParse parent;

  gboolean need_sync;
  gint num_substreams;
  gboolean is_truehd;
  gint channels;
  gint rate;
  gint samples_per_frame;

  gboolean continuous;          /* a unit went out and nothing was lost since */
  gboolean skipped_ac3;         /* AC-3 frames were skipped since that unit */
};

struct _GstMlpParseClass {
  GstBaseParseClass parent_class;
};

GType gst_mlp_parse_get_type (void);
gboolean gst_mlp_parse_plugin_init (GstPlugin * plugin);
/* registers the static plug-in "mlpparse" (MlpParseRegistration.cpp) */
void gst_mlp_parse_register (void);

G_END_DECLS

#endif
