#ifndef Vornex_Tindral_Transcoding_TranscodingState_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingState_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Platform/Memory.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Transcoding/Segment.h"
#include "Vornex/Tindral/Transcoding/Transcoder.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingState: public Transcoder::Delegate
	/// Base of the segment states of a live session: the delegate of one
	/// live transcoder towards the pipeline, the source of the session's
	/// segments towards the HTTP side.
	///
	/// The last reference may go on a streaming thread that holds the
	/// pipeline lock, which the states' destructors take: destruction
	/// therefore runs later on the default executor.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.state")

public:
	typedef Vornex::Foundation::Set<Vornex::Foundation::String> PlaylistNames;

	TranscodingState(const Logging::Tag& tag, const Vornex::Foundation::AutoPtr<Transcoder>& transcoder,
		double segmentDuration);
		/// Attaches itself as the transcoder's delegate.

	using Transcoder::Delegate::error;

	virtual Segment::Ptr getSegment(const Vornex::Foundation::String& playlist, int index, bool create) = 0;
		/// The segment of that playlist and index; create marks a prepare
		/// request. Empty after a transcoder error (regular state).
	virtual bool error() const = 0;
	virtual Vornex::Foundation::String errorMessage() const = 0;
	virtual void shutDown() = 0;
		/// Cancels every queued segment and releases every blocked producer.

	void deleteInstance() override;
		/// Queues the destruction on the default executor.

	Logging::Tag vxf_getLoggingTag() const { return _tag; }

protected:
	~TranscodingState() override;

	void attachToTranscoder();

	// First, so it goes last: the segments and the transcoder go before the
	// memory they leave is handed back.
	Vornex::Platform::Memory::Work _work;
	const Logging::Tag _tag;
	Vornex::Foundation::AutoPtr<Transcoder> _transcoder;
	const double _segmentDuration;

private:
	void deleteThis();
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingState_INCLUDED
