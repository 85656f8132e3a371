#ifndef Vornex_Tindral_Transcoding_SegmentQueueDelegate_INCLUDED
#define Vornex_Tindral_Transcoding_SegmentQueueDelegate_INCLUDED

#include "Vornex/Tindral/Logging/Tag.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SegmentQueueDelegate
	/// The owner of a SegmentQueue: moves its transcoder for the queue.
{
public:
	virtual void seekToSegment(int index) = 0;
		/// Output from this segment index on. Called with the pipeline
		/// lock held; must return quickly.
	virtual void disableOutputUntilSeekIsComplete() = 0;
		/// No output until the coming seek has taken effect. Called with
		/// the pipeline lock released.
	virtual Logging::Tag getLoggingTag() const = 0;

protected:
	~SegmentQueueDelegate() = default;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_SegmentQueueDelegate_INCLUDED
