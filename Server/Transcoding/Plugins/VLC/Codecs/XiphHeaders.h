#ifndef VLC_XiphHeaders_INCLUDED
#define VLC_XiphHeaders_INCLUDED

#include <gst/gst.h>

namespace VLC {

GByteArray* packXiphHeaders(const GValue* headers);
	/// The header buffers of a GStreamer array packed with Xiph lacing: the
	/// count minus one, the sizes of all but the last, then all bytes.
	/// An empty array for a value that is not an array of buffers.

} // namespace VLC

#endif // VLC_XiphHeaders_INCLUDED
