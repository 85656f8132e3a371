#ifndef Vornex_Tindral_Subtitles_SubtitleData_INCLUDED
#define Vornex_Tindral_Subtitles_SubtitleData_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Subtitles {

class SubtitleData: public Foundation::RefCountedObject
	/// A subtitle track read from a file: one buffer per subtitle event,
	/// timed by its PTS and duration, the payloads' media type and optional
	/// codec data (the ASS script header). Built on one thread, then shared
	/// read-only through AutoPtr.
{
public:
	typedef Foundation::AutoPtr<SubtitleData> Ptr;

	enum TimestampUnit
	{
		FRAMES = 0,      /// video frame numbers and counts
		NANOSECONDS = 1  /// clock times
	};

	SubtitleData(const Foundation::String& mimeType, GstBuffer* codecData, TimestampUnit timestampUnit);
		/// Takes over the caller's reference to codecData (may be null).

	Ptr copy() const;
		/// A track of its own with the same events: its times may change
		/// (convertToTime) without touching this one. The payload bytes are
		/// shared, so a copy costs far less than reading the file again.

	void sanitize();
		/// Orders the buffers by time, completes their durations (a subtitle
		/// shorter than a second lasts until the next one, at most a second;
		/// one without duration ends just before the next; the last gets
		/// five seconds) and drops empty or untimed ones.

	void convertToTime(int frameRateNumerator, int frameRateDenominator);
		/// Turns a FRAMES track into a NANOSECONDS track for a video of that
		/// frame rate. A numerator of 0 (no frame rate) changes nothing.

	Foundation::String mimeType;
	GstBuffer* codecData;
	Foundation::List<GstBuffer*> buffers;
		/// Owned: one reference per buffer.
	TimestampUnit timestampUnit;

protected:
	~SubtitleData() override;
};

Foundation::String subtitleTypesConcatenated();
	/// The fourteen recognised subtitle media types joined with ";".

Foundation::String supportedSubtitleTypesConcatenated();
	/// The ten supported ones joined with ";".

bool isSubtitleType(const Foundation::String& mimeType);
	/// Exactly one of the fourteen types.

bool isSupportedType(const Foundation::String& mimeType);
	/// Exactly one of the ten supported types.

} } } // namespace Vornex::Tindral::Subtitles

#endif // Vornex_Tindral_Subtitles_SubtitleData_INCLUDED
