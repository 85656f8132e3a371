/* audiotimestampcorrector: makes an audio timeline continuous, each buffer
 * starting where the previous one ended, and follows real jumps once the
 * mean drift over the last 128 buffers exceeds 20 ms. */
#ifndef QUILLON_AUDIOTIMESTAMPCORRECTOR_H
#define QUILLON_AUDIOTIMESTAMPCORRECTOR_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_AUDIO_TIMESTAMP_CORRECTOR (audio_timestamp_corrector_get_type ())
#define GST_AUDIO_TIMESTAMP_CORRECTOR(obj) \
  (G_TYPE_CHECK_INSTANCE_CAST ((obj), GST_TYPE_AUDIO_TIMESTAMP_CORRECTOR, AudioTimestampCorrector))

#define AUDIO_TIMESTAMP_CORRECTOR_WINDOW 128
/* Mean drift beyond which the timeline follows the input, in ns. */
#define AUDIO_TIMESTAMP_CORRECTOR_RESYNC_THRESHOLD 20000000

typedef struct _AudioTimestampCorrector AudioTimestampCorrector;
typedef struct _AudioTimestampCorrectorClass AudioTimestampCorrectorClass;

struct _AudioTimestampCorrector
{
  GstElement element;

  GstPad *sinkpad, *srcpad;

  gboolean silent;
  GstClockTime next_ts;
  gint64 drift[AUDIO_TIMESTAMP_CORRECTOR_WINDOW];
  gint drift_filled;
  gint drift_index;
  gint64 ts_offset;
};

struct _AudioTimestampCorrectorClass
{
  GstElementClass parent_class;
};

GType audio_timestamp_corrector_get_type (void);

gboolean audio_timestamp_corrector_plugin_init (GstPlugin * plugin);

/* registers the static plug-in "audiotimestampcorrector" (AudioTimingRegistration.cpp) */
void audio_timestamp_corrector_register (void);

G_END_DECLS

#endif
