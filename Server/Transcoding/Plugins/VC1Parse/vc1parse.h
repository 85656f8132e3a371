/* vc1parse2: frames a VC-1 advanced-profile elementary stream with start
 * codes into access units with codec data, sizes, rate and timestamps. */
#ifndef QUILLON_VC1PARSE_H
#define QUILLON_VC1PARSE_H

#include "vc1packetizer.h"

#include <gst/gst.h>

G_BEGIN_DECLS

#define VC1_TYPE_PARSE (vc1_parse_get_type ())
#define VC1_PARSE(obj) (G_TYPE_CHECK_INSTANCE_CAST ((obj), VC1_TYPE_PARSE, VC1Parse))

typedef struct _VC1Parse VC1Parse;
typedef struct _VC1ParseClass VC1ParseClass;

struct _VC1Parse {
  GstElement element;

  GstPad *sinkpad;
  GstPad *srcpad;
  gboolean silent;
  vc1_packetizer_t *packetizer;
  gboolean segment_pending;
  gboolean start_codes_seen;
  gboolean dts_seeded;
};

struct _VC1ParseClass {
  GstElementClass parent_class;
};

GType vc1_parse_get_type (void);
gboolean vc1_parse_plugin_init (GstPlugin * plugin);
/* registers the static plug-in "vc1parse2" (VC1ParseRegistration.cpp) */
void vc1_parse_register (void);

G_END_DECLS

#endif
