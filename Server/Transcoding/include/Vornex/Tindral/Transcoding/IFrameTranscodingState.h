#ifndef Vornex_Tindral_Transcoding_IFrameTranscodingState_INCLUDED
#define Vornex_Tindral_Transcoding_IFrameTranscodingState_INCLUDED

#include "Vornex/Tindral/Transcoding/SegmentQueue.h"
#include "Vornex/Tindral/Transcoding/SegmentQueueDelegate.h"
#include "Vornex/Tindral/Transcoding/TranscodingState.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class IFrameTranscodingState: public TranscodingState, public SegmentQueueDelegate
	/// The key-frame playlist of a session. Each output of its transcoder is
	/// one coded key frame as a small transport stream: the first two
	/// packets (the tables) become the playlist's header segment, the rest
	/// the segment of the slot the frame's time falls into. Its failures
	/// never fail the session.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.stateIFrame")

public:
	static const int HEADER_INDEX = 999999999;
	static const std::size_t HEADER_LENGTH = 376;
	static const int WINDOW_SIZE = 40;

	IFrameTranscodingState(const Logging::Tag& tag, const Vornex::Foundation::AutoPtr<Transcoder>& transcoder,
		double segmentDuration, const Vornex::Foundation::String& playlist);

	void newData(const PlaylistNames& playlists, const Data& data) override;
	void eos(const PlaylistNames& playlists) override;
	void error(const Vornex::Foundation::String& message) override;
	void receivedSample(const PlaylistNames& playlists, unsigned long position) override;
	Segment::Ptr getSegment(const Vornex::Foundation::String& playlist, int index, bool create) override;
		/// The header segment for HEADER_INDEX; on a state that has not
		/// produced yet that request also starts production at 0, since
		/// players fetch the header first.
	bool error() const override;
	Vornex::Foundation::String errorMessage() const override;
	void shutDown() override;
		/// Also ends a header segment that never got its data.

	void seekToSegment(int index) override;
	void disableOutputUntilSeekIsComplete() override;
	Logging::Tag getLoggingTag() const override;

	void seekToPosition(double seconds);

	Logging::Tag vxf_getLoggingTag() const { return _tag; }

protected:
	~IFrameTranscodingState() override;

private:
	Vornex::Foundation::String _playlist;
	Segment::Ptr _headerSegment;
	SegmentQueue _segmentQueue;
	TranscodingMutex _pipelineMutex;
	bool _positioned;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_IFrameTranscodingState_INCLUDED
