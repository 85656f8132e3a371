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

/* Gives a group of buffers in output order (an anchor and the B frames
 * shown before it) their decoding timestamps: each follows the previous
 * DTS by the previous duration (the first from the buffer's own DTS or
 * PTS, caught up when more than a second behind its PTS), but lies below
 * every later PTS of the group and below the next DTS, so that DTS rise
 * strictly and never pass the PTS. A muxer counts a repeated DTS as a frame
 * of no length. */
static inline void
mpeg_video_assign_dts (GstBuffer ** buffers, guint count, GstClockTime * next_dts, GstClockTime * last_dts)
{
  GstClockTime running = *next_dts, bound = GST_CLOCK_TIME_NONE;
  guint i;

  for (i = 0; i < count; i++) {
    GstBuffer *b = buffers[i];
    GstClockTime pts = GST_BUFFER_PTS (b);
    GstClockTime dts = running;

    if (!GST_CLOCK_TIME_IS_VALID (dts))
      dts = GST_BUFFER_DTS_IS_VALID (b) ? GST_BUFFER_DTS (b) : pts;
    if (GST_CLOCK_TIME_IS_VALID (pts) && GST_CLOCK_TIME_IS_VALID (dts) && pts > dts + GST_SECOND)
      dts = pts;
    GST_BUFFER_DTS (b) = dts;
    running = GST_CLOCK_TIME_IS_VALID (dts) && GST_BUFFER_DURATION_IS_VALID (b)
        ? dts + GST_BUFFER_DURATION (b) : GST_CLOCK_TIME_NONE;
  }
  for (i = count; i-- > 0;) {
    GstBuffer *b = buffers[i];
    GstClockTime dts = GST_BUFFER_DTS (b);

    if (GST_BUFFER_PTS_IS_VALID (b) && (!GST_CLOCK_TIME_IS_VALID (bound) || GST_BUFFER_PTS (b) < bound))
      bound = GST_BUFFER_PTS (b);
    if (!GST_CLOCK_TIME_IS_VALID (dts))
      continue;
    if (GST_CLOCK_TIME_IS_VALID (bound) && dts > bound)
      dts = bound;
    if (i + 1 < count && GST_BUFFER_DTS_IS_VALID (buffers[i + 1]) && dts >= GST_BUFFER_DTS (buffers[i + 1])) {
      GstClockTime next = GST_BUFFER_DTS (buffers[i + 1]);
      GstClockTime step = GST_BUFFER_DURATION_IS_VALID (b) ? GST_BUFFER_DURATION (b) / 2 : GST_MSECOND;

      dts = next > step ? next - step : 0;
    }
    GST_BUFFER_DTS (b) = dts;
  }
  for (i = 0; i < count; i++)
    mpeg_video_clamp_dts (buffers[i], last_dts);
  if (count > 0) {
    GstBuffer *b = buffers[count - 1];
    *next_dts = GST_BUFFER_DTS_IS_VALID (b) && GST_BUFFER_DURATION_IS_VALID (b)
        ? GST_BUFFER_DTS (b) + GST_BUFFER_DURATION (b) : GST_CLOCK_TIME_NONE;
  }
}

G_END_DECLS

#endif
