#ifndef Common_padpair_INCLUDED
#define Common_padpair_INCLUDED

#include <gst/gst.h>

G_BEGIN_DECLS

/* The internal-links iterator of an element that links two of its pads
 * both ways and leaves its other pads unlinked: a single-pad iterator over
 * the other pad of the pair; none for a pad outside it. */
GstIterator *vx_pad_pair_iterate_other (GstPad * pad, GstPad * first, GstPad * second);

G_END_DECLS

#endif /* Common_padpair_INCLUDED */
