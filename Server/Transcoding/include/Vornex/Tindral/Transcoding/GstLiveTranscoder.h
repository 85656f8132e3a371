#ifndef Vornex_Tindral_Transcoding_GstLiveTranscoder_INCLUDED
#define Vornex_Tindral_Transcoding_GstLiveTranscoder_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Tag.h"
#include "Vornex/Tindral/Transcoding/BaseGstTranscoder.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/Transcoder.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class GstLiveTranscoder: public BaseGstTranscoder, public Transcoder
	/// The HTTP Live Streaming output of one live topology: "cachedfilesrc"
	/// → decoder → one branch per topology branch → live muxers, whose
	/// output goes to the delegate from streaming threads.
	///
	///     AutoPtr<GstLiveTranscoder> t(new GstLiveTranscoder(tag, clientId, topology, path, options));
	///     t->setDelegate(WeakPtr<Transcoder::Delegate>(state));
	///     t->setPosition(30.5);     // starts there; a later call seeks
{
public:
	GstLiveTranscoder(const Logging::Tag& tag, const Vornex::Foundation::String& clientId,
		Vornex::Foundation::AutoPtr<LiveTopology> topology, const Vornex::Foundation::String& path,
		const TranscodingOptions& options);

	// Transcoder
	void disableOutputUntilPositionIsSet() override;
	void setAccurateSeek(bool accurate) override;
	void setPosition(double seconds) override;
	void temporarilyPauseOtherTranscodersFromSameClient() override;
	void pipelineDidAdvance(unsigned long position) override;
	TranscodingMutex& mutex() override;

	// BaseGstTranscoder
	void durationAvailable(GstClockTime duration) override;
	void lastCompressedPad(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Stream> stream) override;
	Vornex::Foundation::AutoPtr<BranchPipelineSegment> newVideoPassthroughSegment(GstBin* bin, GstPad* pad,
		GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch) override;
	Vornex::Foundation::AutoPtr<BranchPipelineSegment> newAudioPassthroughSegment(GstBin* bin, GstPad* pad,
		GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch) override;
	Vornex::Foundation::AutoPtr<MuxerSegment> newMuxerSegment(Vornex::Foundation::AutoPtr<Topology::Muxer> muxer) override;
	void onError(const Vornex::Foundation::String& message) override;
	void deleteInstance() override;
	void cleanup() override;

	void pause();
		/// Blocks every branch at its entry; call with the lock held.
	void resume();
		/// Takes the lock.
	void pauseForTime(int milliseconds);
		/// Queues a pause that ends by itself after the time; a new one
		/// moves the end out.
	void pauseForTimeInternal(int milliseconds);
	static GstPadProbeReturn pauseProbeCallback(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	static GstPadProbeReturn _compressedPadProbe(GstPad* pad, GstPadProbeInfo* info, gpointer transcoder);
	GstPadProbeReturn compressedPadProbe(GstPad* pad, GstPadProbeInfo* info);
		/// In I-frame mode only key frames pass: at most one per 10 s for a
		/// passed-through I-frame stream, every one for an encoded one.

	bool paused();
	GstClockTime duration();

	static std::size_t liveTranscoderCount();
		/// How many live transcoders exist in the process (not yet cleaned up).

	bool iFrameMode;
		/// Set by the session before the first setPosition.

protected:
	~GstLiveTranscoder() override;

private:
	void resumeLocked();
	void resumeFromRunLoop();

	Logging::Tag _tag;
	Vornex::Foundation::String _clientId;
	GstElement* _source;
	Vornex::Foundation::String _path;
	GstClockTime _duration;
	bool _accurateSeek;
	GstClockTime _lastKeyFrameTime;
	GstClockTime _keyFrameSpacing;
	Vornex::Foundation::Map<GstPad*, gulong> _pauseProbes;
	unsigned long _resumeId;
	bool _resumeQueued;

	static Vornex::Foundation::List<GstLiveTranscoder*> _allLiveTranscoders;
	static Poco::FastMutex _allLiveTranscodersMutex;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_GstLiveTranscoder_INCLUDED
