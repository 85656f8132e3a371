/* Shared by the MPEG video timestamp parsers. */
#ifndef QUILLON_MPEG_VIDEO_TIMESTAMPS_H
#define QUILLON_MPEG_VIDEO_TIMESTAMPS_H

#include <gst/gst.h>

G_BEGIN_DECLS

/* B frames held behind one anchor before the group is let go anyway; real
 * streams have a handful, a broken one must not grow the list for ever. */
#define MPEG_VIDEO_MAX_HELD_B_FRAMES 32

/* Keeps the decoding timestamps that leave an element usable by muxers: a
 * DTS never lies above its buffer's PTS and never below the DTS before. */
static inline void
mpeg_video_clamp_dts (GstBuffer * buffer, GstClockTime * last_dts)
{
  GstClockTime dts = GST_BUFFER_DTS (buffer);

  if (!GST_CLOCK_TIME_IS_VALID (dts))
    return;
  if (GST_BUFFER_PTS_IS_VALID (buffer) && dts > GST_BUFFER_PTS (buffer))
    dts = GST_BUFFER_PTS (buffer);
  if (GST_CLOCK_TIME_IS_VALID (*last_dts) && dts < *last_dts)
    dts = *last_dts;
  GST_BUFFER_DTS (buffer) = dts;
  *last_dts = dts;
}

/* Gives a buffer its decoding timestamp in output order: the previous DTS
 * plus the previous duration (the first from the buffer's own DTS or PTS),
 * caught up when it lags the PTS by more than a second, then clamped. */
static inline void
mpeg_video_assign_dts (GstBuffer * buffer, GstClockTime * next_dts, GstClockTime * last_dts)
{
  GstClockTime pts = GST_BUFFER_PTS (buffer);
  GstClockTime dts = *next_dts;

  if (!GST_CLOCK_TIME_IS_VALID (dts))
    dts = GST_BUFFER_DTS_IS_VALID (buffer) ? GST_BUFFER_DTS (buffer) : pts;
  if (GST_CLOCK_TIME_IS_VALID (pts) && GST_CLOCK_TIME_IS_VALID (dts) && pts > dts + GST_SECOND)
    dts = pts;
  GST_BUFFER_DTS (buffer) = dts;
  mpeg_video_clamp_dts (buffer, last_dts);
  *next_dts = GST_BUFFER_DTS_IS_VALID (buffer) && GST_BUFFER_DURATION_IS_VALID (buffer)
      ? GST_BUFFER_DTS (buffer) + GST_BUFFER_DURATION (buffer) : GST_CLOCK_TIME_NONE;
}

G_END_DECLS

#endif
