#ifndef Vornex_Tindral_Transcoding_GstOfflineTranscoder_INCLUDED
#define Vornex_Tindral_Transcoding_GstOfflineTranscoder_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Tag.h"
#include "Vornex/Tindral/Transcoding/BaseGstTranscoder.h"
#include "Vornex/Tindral/Transcoding/OfflineMuxerSegment.h"

#include <Poco/Event.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class GstOfflineTranscoder: public BaseGstTranscoder, public OfflineMuxerSegment::Delegate
	/// Converts one media file into one MP4 file: "cachedfilesrc" → decoder →
	/// one branch per topology branch → "mp4mux" → "filesink". Progress
	/// comes from the decoder's duration and the last time written.
	///
	///     AutoPtr<GstOfflineTranscoder> t(new GstOfflineTranscoder(topology, source, target, options));
	///     t->loggingTag = Logging::Tag("offline", 1);
	///     t->start();
	///     ... t->progress() ... t->pause() ... t->resume() ... t->stop();
	///     { Poco::ScopedLock<TranscodingMutex> lock(t->mutex()); done = t->finished && !t->stopped; }
	///
	/// A conversion that does not drain within drainTimeoutMilliseconds
	/// after stop ends as finished and stopped all the same, but not
	/// complete: its file lacks its end. An error ends it so at once, with
	/// its failure: nothing drains past the element that failed.
	///
	/// The end of the output is seen on the streaming thread that reaches
	/// it, so waitForEnd() returns without any turn of the main loop (at
	/// shut-down none may come).
{
public:
	GstOfflineTranscoder(Vornex::Foundation::AutoPtr<Topology> topology, const Vornex::Foundation::String& sourcePath,
		const Vornex::Foundation::String& targetPath, const TranscodingOptions& options);

	void start();
		/// Builds and starts the pipeline; once.
	void pause();
		/// Holds the data at the file sink; also a muxer made later starts held.
	void resume();
	void stop();
		/// Ends the conversion early: the source ends its stream, the file
		/// is completed as far as it got. Call without the lock held.
	void finishNow();
		/// Ends the conversion at once (shut-down): the muxer's inputs end,
		/// the file is completed with what has reached the muxer, and
		/// what is still on its way is dropped. Not on a streaming thread.
	double progress();
		/// Fraction converted, normally 0 to 1. Call without the lock held.
	bool waitForEnd(long milliseconds);
		/// Waits at most that long for finished; true when it is set.

	TranscodingMutex& mutex() { return _mutex; }

	// Overrides.
	void durationAvailable(GstClockTime duration) override;
	Vornex::Foundation::AutoPtr<BranchPipelineSegment> newVideoPassthroughSegment(GstBin* bin, GstPad* pad,
		GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch) override;
	Vornex::Foundation::AutoPtr<BranchPipelineSegment> newAudioPassthroughSegment(GstBin* bin, GstPad* pad,
		GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch) override;
	Vornex::Foundation::AutoPtr<MuxerSegment> newMuxerSegment(Vornex::Foundation::AutoPtr<Topology::Muxer> muxer) override;
	void noMorePads() override;
		/// Every branch that will be built is: the muxers stop holding
		/// their inputs for the rest.
	void busEOS() override;
	void onError(const Vornex::Foundation::String& message) override;
	void cleanup() override;
	void updatePosition(unsigned long position) override;
	virtual void eos();

	const Vornex::Foundation::String sourcePath;
	const Vornex::Foundation::String targetPath;
	GstElement* sourceElement;
	GstClockTime duration;
	GstClockTime position;
	bool finished;
	bool stopped;
	bool complete;
		/// The output reached its end: the file is whole (also after a stop).
	Vornex::Foundation::String failure;
		/// Why the pipeline failed; empty when it did not.
		/// These seven under mutex().
	Logging::Tag loggingTag;
		/// Set by the owner before start.

	static int drainTimeoutMilliseconds;
		/// How long a stopped or failed conversion may take to drain (30000).

protected:
	~GstOfflineTranscoder() override;

private:
	void armDrainTimeout();
	static gboolean _drainTimeout(gpointer data);
	void drainTimeout();
	void end(bool outputComplete);
	static GstBusSyncReply _syncMessage(GstBus* bus, GstMessage* message, gpointer transcoder);

	bool _paused;
	GSource* _drainTimer;
	Poco::Event _ended;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_GstOfflineTranscoder_INCLUDED
