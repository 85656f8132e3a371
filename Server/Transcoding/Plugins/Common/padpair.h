#ifndef Subtitles_padlinks_INCLUDED
#define Subtitles_padlinks_INCLUDED

#include <gst/gst.h>

// The internal-links iterator of an element that links two of its pads
// both ways and leaves its other pads unlinked.
GstIterator* subtitle_pads_iterate_link(GstPad* pad, GstPad* first, GstPad* second);
	/// A single-pad iterator over the other pad of the pair; none for a pad
	/// outside it.

#endif // Subtitles_padlinks_INCLUDED
