#ifndef Vornex_Tindral_Subtitles_AttributedTextPayload_INCLUDED
#define Vornex_Tindral_Subtitles_AttributedTextPayload_INCLUDED

#include "Vornex/Tindral/Subtitles/AttributedText.h"

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

// The payload of "application/x-attributed-text" buffers: an int32 run
// count, then per run the set mask, the twenty attribute values in bit
// order and the text. Little-endian; strings are a uint32 byte count and
// the bytes; colours three bytes; booleans one byte.

GstBuffer* attributedTextToBuffer(const AttributedText& text);
	/// A new buffer holding the payload; the caller owns it. No timestamps.

AttributedText attributedTextFromBuffer(GstBuffer* buffer);
	/// The text a payload describes. Never reads past the data: a record
	/// that the end cuts off is dropped and ends the reading, and a run
	/// count larger than the bytes can hold is not believed.

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_AttributedTextPayload_INCLUDED
