#ifndef Vornex_Tindral_Transcoding_RegularTranscodingState_INCLUDED
#define Vornex_Tindral_Transcoding_RegularTranscodingState_INCLUDED

#include <atomic>
#include <list>
#include <map>
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"
#include "Vornex/Tindral/Transcoding/TranscodingState.h"

#include <Poco/Condition.h>
#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class RegularTranscodingState: public TranscodingState
	/// The segments of a regular topology: variant and rendition playlists
	/// that one transcoder produces together, in time order, while clients
	/// ask for any of them in any order.
	///
	/// One queue holds the segments of every playlist. A main playlist asked
	/// for an index no main playlist has queued makes the transcoder seek.
	/// Segments more than pastSegmentsToKeep behind the latest request are
	/// dropped; a main playlist's producer waits at pastSegmentsToKeep +
	/// segmentsAhead queued segments, an alternative one is slowed (about
	/// 50 ms per chunk) at two more, and so is one more than a segment ahead
	/// of the main playlists' data (its work would only delay theirs). A
	/// segment is finished when data of a later one of its playlist, or the
	/// end of stream, arrives.
	///
	/// Once an audio rendition has been asked for after a seek, segments of
	/// pass-through video, subtitle and audio-only playlists more than one
	/// index above the highest audio index asked for are held back until
	/// that audio is asked for. Before that nothing is held back, so clients
	/// that read in order, or never read an audio rendition, do not stall;
	/// nor after a held segment's reader has waited variantWaitMilliseconds
	/// for it, until the sound is asked for again.
	///
	/// A rendition's request that only the variant brings the pipeline to
	/// (behind the position, or ahead of where it comes in order) has a wait
	/// limit: its reader gives up when the pipeline comes no nearer for
	/// variantWaitMilliseconds, so a player that never moves the variant
	/// there is answered instead of held for good.
	///
	/// Lock order: the request mutex, the pipeline lock, a segment's lock.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.stateRegular")

public:
	RegularTranscodingState(const Logging::Tag& tag, const Vornex::Foundation::AutoPtr<Transcoder>& transcoder,
		const Vornex::Foundation::AutoPtr<LiveTopology>& topology, int pastSegmentsToKeep, int segmentsAhead);

	void newData(const PlaylistNames& playlists, const Data& data) override;
	void eos(const PlaylistNames& playlists) override;
	void error(const Vornex::Foundation::String& message) override;
	void receivedSample(const PlaylistNames& playlists, unsigned long position) override;
	Segment::Ptr getSegment(const Vornex::Foundation::String& playlist, int index, bool create) override;
		/// After shutDown, and for an index below 0 or a playlist the
		/// topology lacks, a new cancelled segment.
	bool error() const override;
	Vornex::Foundation::String errorMessage() const override;
	void shutDown() override;
		/// Also final: later data is dropped, later requests get
		/// cancelled segments.
	virtual bool hasAnySegments() const;
	virtual int startSegmentIndex() const;

	static void setPrepareGuardMilliseconds(long milliseconds);
		/// How long a plain request waits while a prepare is pending (1000 ms).
	static void setRenditionGraceMilliseconds(long milliseconds);
		/// How long a rendition's request away from the pipeline waits for a
		/// main request before it seeks (DEFAULT_RENDITION_GRACE_MILLISECONDS);
		/// once one has waited in vain, those outside the window of the newest
		/// main request seek at once.

	static void setVariantWaitMilliseconds(long milliseconds);
		/// The wait limit of a rendition's request that waits for the variant,
		/// started over while the pipeline comes nearer, and of a reader of a
		/// segment held back for the sound (DEFAULT_VARIANT_WAIT_MILLISECONDS).

	enum
	{
		DEFAULT_RENDITION_GRACE_MILLISECONDS = 500,
		DEFAULT_VARIANT_WAIT_MILLISECONDS = 5000
	};

	Logging::Tag vxf_getLoggingTag() const { return _tag; }

protected:
	~RegularTranscodingState() override;

private:
	typedef std::list<Segment::Ptr> SegmentList;

	bool isMainPlaylist(const Vornex::Foundation::String& name) const;
	bool hasQueuedSegmentFromMainPlaylist(int index) const;
	bool isInProductionForMainPlaylist(int index) const;
		/// A main playlist's segment of this index is being produced: queued, unfinished, and
		/// holding bytes or at the position; or queued where the pipeline comes next.
	bool comesNext(int index) const;
		/// A main playlist's newest data since the position is the index before, whose segment
		/// has ended whole: the pipeline's next data is this index's.
	Segment::Ptr queuedSegment(const Vornex::Foundation::String& playlist, int index) const;
		/// The queued segment of this playlist and index, else null.
	bool renditionComes(const Vornex::Foundation::String& playlist, int index) const;
		/// The pipeline comes to this index of the rendition, which has no segment queued, without
		/// a seek: its data has not passed the index, and the variant's is queued, the
		/// rendition's one before has come, or it is queued and the index lies in the window of
		/// the newest main request.
	int endIndex(const Vornex::Foundation::String& playlist) const;
		/// For a playlist whose stream has ended since the last position, the first index past
		/// its end (past its last queued segment that holds bytes, at least the position's);
		/// else -1. An index behind the position may still come, from a seek.
	bool passed(const Vornex::Foundation::String& playlist, int index) const;
		/// The pipeline's data of this playlist has come to this index or beyond since the
		/// position, and its segment is not queued (gone with the window): it comes again only
		/// from a seek.
	int newestIndex(const Vornex::Foundation::String& playlist) const;
		/// The playlist's newest data index since the position; -1 before any.
	bool waitsForTheVariant(const Segment::Ptr& segment) const;
		/// A rendition's segment without bytes where the pipeline comes only by the variant's
		/// doing: not reached, and not coming in order.
	void renewWaitLimitsAhead();
		/// Pipeline lock held, with each chunk of data: the renditions' requests ahead of their
		/// playlists' data start their wait limits over.
	bool withinMainWindow(int index) const;
		/// From one below the newest main request's index to segmentsAhead above it.
	bool mainRequestOpen() const;
		/// A main playlist's segment of the newest main request's index is queued and not complete,
		/// and no reader of that index has left.
	bool mainRequestLeft() const;
		/// The reader of a main playlist's segment of the newest main request's index has left.
	bool hasReached(const Vornex::Foundation::String& playlist, int index) const;
		/// The pipeline has come to this index of the playlist: a queued segment of it holds
		/// bytes or is at the position, finished or not (a rendition's segments may come whole).
	bool playlistsHaveSameStream(const Vornex::Foundation::String& a, const Vornex::Foundation::String& b) const;
	int segmentCountForPlaylist(const Vornex::Foundation::String& name) const;
	PlaylistNames playlistsThatNeedToBeOutputFirst() const;
	PlaylistNames playlistsThatDoNotNeedToBePaused() const;
	void dropPastSegments(const Vornex::Foundation::String& playlist, int index, bool everyPlaylist);
		/// Pipeline lock held, for a request of this playlist and index: drops the segments more
		/// than pastSegmentsToKeep behind it, of every playlist or of those with its stream.
	void unpauseSegmentsWaitingForThisOne(const Segment::Ptr& segment);
	void endHoldBack();
		/// Pipeline lock held: unpauses every segment and pauses none until the sound is asked for.
	void limitWaitingRequests(const Vornex::Foundation::String& playlist);
		/// Pipeline lock held: before a request queues one more segment of
		/// an alternative playlist, cancels the oldest of its segments that
		/// still wait for their first byte, so that at most segmentsAhead +
		/// 2 of them wait (and hold their readers).
	void noteMainRequest(int index);
		/// Pipeline lock held: this index is the newest main request's; one past the newest
		/// cancels the stranded renditions first.
	void cancelStrandedRenditions();
		/// Pipeline lock held: cancels the renditions' requests that wait where the pipeline
		/// does not come without a seek (behind the position, or passed by their data).
	void releaseWaitingProducers();
		/// Pipeline lock held: wakes the producers and returns once none waits.
	void cancelQueue(const char* message);
	bool aheadOfMainPlaylists(int index) const;
	void dumpSegments() const;
	Segment::Ptr cancelledSegment(const Vornex::Foundation::String& playlist, int index) const;

	PlaylistNames _eosPlaylists;
	PlaylistNames _outputFirstPlaylists;
	PlaylistNames _noPausePlaylists;
	int _pauseFromIndex;
	bool _outputFirstRequested;
	Vornex::Foundation::AutoPtr<LiveTopology> _topology;
	const int _pastSegmentsToKeep;
	const int _segmentsAhead;
	int _waitingProducers;
	SegmentList _segments;
	bool _hasError;
	bool _isShutDown;
	Vornex::Foundation::String _lastError;
	Poco::Condition _producerCondition;
	Poco::Mutex _requestMutex;
	bool _preparePending;
	int _startIndex;
	int _newestMainIndex;
		/// Of the main playlists' data since the last position; below the start before any.
	std::map<Vornex::Foundation::String, int> _newestIndex;
		/// Each playlist's newest data index since the last position.
	bool _positioned;
		/// The transcoder has been given a position.
	unsigned long _positions;
		/// Positions given so far.
	bool _mainRequested;
		/// A main playlist has asked for a segment since the last position; until then renditions
		/// seek as main playlists do.
	unsigned long _mainRequests;
		/// Main requests so far, under the request mutex; _mainRequestCondition tells of each.
	int _latestMainRequest;
		/// The index of the newest main request since the last position; -1 before any.
	Poco::Condition _mainRequestCondition;
	bool _renditionAsksFirst;
		/// A rendition's grace has gone by without a main request: the client asks for the sound
		/// before the picture, and the rendition's later requests outside the window seek at once.
	mutable TranscodingMutex _pipelineMutex;

	static std::atomic<long> _prepareGuardMilliseconds;
	static std::atomic<long> _renditionGraceMilliseconds;
	static std::atomic<long> _variantWaitMilliseconds;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_RegularTranscodingState_INCLUDED
