#ifndef Vornex_Tindral_Transcoding_Decoder_INCLUDED
#define Vornex_Tindral_Transcoding_Decoder_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Transcoding/BasePipelineSegment.h"
#include "Vornex/Tindral/Transcoding/Topology.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"

#include <gst/gst.h>

#include <atomic>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class Decoder: public BasePipelineSegment
	/// The decoding stage of every pipeline: a decodebin behind the file
	/// source whose wanted streams each leave through one prepared chain
	/// (bufferskip, bufferskip) per branch. It holds the data flow until
	/// every chain has its caps and, with a start position, until an exact
	/// seek there has completed; later seeks (doSeek) hold every chain at
	/// two probe points, drop stale data and let the owner rebuild what is
	/// behind the chains before data flows again.
	///
	///     AutoPtr<Decoder> decoder(new Decoder(GST_BIN(pipeline), source, mutex, topology, *this, false));
	///     decoder->startTime = decoder->adjustSeekTime(position);
	///     gst_element_set_state(pipeline, GST_STATE_PLAYING);
	///     ...
	///     decoder->doSeek(decoder->adjustSeekTime(other));   // without the mutex held
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.decoder")

public:
	enum SeekResult
	{
		SeekResultOk = 0,
		SeekResultFailed = 1,
		SeekResultScheduled = 2
	};

	enum PadType
	{
		PadTypeUnknown = 0,
		PadTypeRawVideo = 1,
		PadTypeVideo = 2,
		PadTypeRawAudio = 3,
		PadTypeAudio = 4,
		PadTypeSubtitle = 5
	};

	class Delegate
		/// The owner of a decoder. Every call comes with the pipeline lock
		/// held, mostly on streaming threads.
	{
	public:
		virtual void durationAvailable(GstClockTime duration) = 0;
		virtual void padAdded(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Branch> branch) = 0;
			/// Link the chain's output pad before returning.
		virtual void noMorePads() = 0;
		virtual void removeElements() = 0;
			/// Tear down what is linked to the output pads (a seek).
		virtual void unknownType(GstPad* pad, GstCaps* caps) = 0;
		virtual void lastCompressedPad(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Stream> stream) = 0;

	protected:
		~Delegate() = default;
	};

	class AutoPlugDelegate: public Delegate
		/// An owner without topology that steers decodebin itself.
	{
	public:
		virtual int autoPlugSelect(GstPad* pad, GstCaps* caps, GstElementFactory* factory) = 0;
			/// 0 try, 1 expose, 2 skip.
		virtual gboolean autoPlugContinue(GstPad* pad, GstCaps* caps) = 0;
		virtual bool shouldAddPad(GstPad* pad) = 0;

	protected:
		~AutoPlugDelegate() = default;
	};

	struct PadState
	{
		PadState();

		Vornex::Foundation::AutoPtr<Topology::Branch> branch;
		GstPad* pad;
		GstPad* proxyPad;
		GstPad* outputPad;
		gulong probeId;
		GstPad* probePad;
			/// Where probeId sits: the output pad for the start, the entry for a seek.
		gulong secondProbeId;
		gulong staleProbeId;
		gulong flushProbeId;
		int stageReached;
		int capsReceived;
		int endedBeforeCaps;
			/// The stream ended before its caps: nothing of it will flow, and no one is told of its pad.
		int startSeekSent;
		int readyToContinue;
		int flushed;
		PadType type;
		Vornex::Foundation::Set<int> eventSeqnums;
	};

	Decoder(GstBin* bin, GstElement* source, TranscodingMutex mutex, Vornex::Foundation::AutoPtr<Topology> topology,
		Delegate& delegate, bool exposeAllStreams);

	GstClockTime adjustSeekTime(GstClockTime time) const;
		/// 0 below 0.1 s; else the time less streamTimeOffset, at least 0.
	void checkDuration();
	SeekResult doSeek(GstClockTime time);
		/// Call without the pipeline lock held.
	bool scheduleSeekIfInProgress(GstClockTime time);
		/// With the pipeline lock held: while a start or seek runs, the seek
		/// to time follows it (as doSeek's SeekResultScheduled) and true.
	bool seekScheduled() const;
		/// With the pipeline lock held: whether the start or seek that runs
		/// has another behind it, so that what it brings goes unseen.
	void deleteInstance() override;
		/// Removes every probe first, then the elements.

	static PadType padTypeFromCaps(const GstCaps* caps);
	using BasePipelineSegment::vxf_getLoggingTag;

	static const guint PLAYING_QUEUE_BYTES = 8388608;
		/// The bytes each of decodebin's queues holds once every pad is
		/// known and no seek runs (a lower bound is kept): seconds of video
		/// at the highest rates, four times what decodebin keeps by itself.
	static const guint PLAYING_QUEUE_BUFFERS = 10;
		/// The buffers each of them holds then, while no other is empty.
	static constexpr GstClockTime LATE_LANDING_LEAD = 1500000000;
		/// How far ahead of its target a seek goes where the demuxer lands
		/// late: its mux delay and a key-frame interval of DVD-like video.
	static constexpr GstClockTime DELAY_LEAD = 3000000000;
		/// How far ahead a seek goes at most for sound or subtitles shown
		/// later than their times: what comes that much before the target
		/// plays after it. Each second more is a second more to decode.

	// Set by the owner after construction, before the pipeline starts.
	Vornex::Foundation::List<PadState> padStates;
	bool noMorePadsReceived;
	GstClockTime startTime;
	bool _seekInProgress;
	GstClockTime seekTime;
	GstClockTime scheduledSeekTime;
	bool accurateSeek;
	int videoDecoderThreads;
		/// Frame threads for the video decoders it plugs, set before the
		/// pipeline starts; 0 (the default) leaves them to VideoDecoderLimits.
	bool durationReported;
	gint64 streamTimeOffset;
	gint64 subtitleOffset;
		/// The shift the subtitle branches apply (ns); a subtitle file's
		/// source keeps its lead on the shifted timeline.
	gint64 audioOffset;
		/// The shift the sound branches apply (ns).
	TranscodingMutex mutex;
	Vornex::Foundation::AutoPtr<Topology> topology;
	Delegate* delegate;
	GstElement* decodeBin;
	bool subtitleSourceAdded;
	Vornex::Foundation::Map<Vornex::Foundation::String, Vornex::Foundation::List<Vornex::Foundation::String> > decoderFactories;
	Vornex::Foundation::Set<Vornex::Foundation::String> unknownCaps;
	bool hardwareDecodingAllowed;

protected:
	~Decoder() override;

private:
	struct SegmentStart;
	struct StreamEntry
		/// Where decodebin's pad of a stream entered its chains: after a
		/// group change (a new program in a transport stream) decodebin's
		/// next pad of that stream takes its place.
	{
		Vornex::Foundation::String stream;
		GstPad* pad;  /// decodebin's pad, held
		GstPad* sink; /// the pad it was linked to, held
	};

	AutoPlugDelegate* autoPlugDelegate() const;
	bool continueStream(GstPad* pad);
	void rememberEntry(GstPad* pad);

	// decodebin signals.
	static void _decodeBinPadAdded(GstElement* element, GstPad* pad, gpointer data);
	static void _decodeBinNoMorePads(GstElement* element, gpointer data);
	static gboolean _decodeBinAutoPlugContinue(GstElement* element, GstPad* pad, GstCaps* caps, gpointer data);
	static gint _decodeBinAutoPlugSelect(GstElement* element, GstPad* pad, GstCaps* caps, GstElementFactory* factory,
		gpointer data);
	static GValueArray* _decodeBinAutoPlugSort(GstElement* element, GstPad* pad, GstCaps* caps,
		GValueArray* factories, gpointer data);
	static void _decodeBinUnknownType(GstElement* element, GstPad* pad, GstCaps* caps, gpointer data);
	static GstBusSyncReply _decodeBinChildMessage(GstBus* bus, GstMessage* message, gpointer data);
	void decodeBinPadAdded(GstElement* element, GstPad* pad);
	void decodeBinNoMorePads(GstElement* element);
	gboolean decodeBinAutoPlugContinue(GstElement* element, GstPad* pad, GstCaps* caps);
	gint decodeBinAutoPlugSelect(GstElement* element, GstPad* pad, GstCaps* caps, GstElementFactory* factory);
	void decodeBinAutoPlugSort(GstElement* element, GstPad* pad, GValueArray* factories);
	void decodeBinUnknownType(GstElement* element, GstPad* pad, GstCaps* caps);
	void decodeBinPadAddedWithStream(GstElement* element, GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Stream> stream);

	// Chains.
	GstElement* addProxy();
	GstPad* checkSubtitle(GstPad* pad);
	GstPad* checkH264(GstPad* pad);
	void addPadState(PadState& state);
	void checkDuration(GstPad* pad);
	PadState* stateForPad(GstPad* pad);
	void setMultiQueueSize(GstBin* bin, int size);
		/// Bounds decodebin's queues for playing: size buffers each, and at
		/// most PLAYING_QUEUE_BYTES. Call with the pipeline lock held.
	void liftQueueBytes(GstBin* bin);
		/// Gives them the bytes decodebin was given for the preroll again,
		/// for a seek. Call with the pipeline lock held.
	void removeStartProbes();

	// The start.
	bool startsWithoutSeek() const;
		/// startTime is 0 or the none time: the chains start where they are.
	GstClockTime interlacedPicture() const;
		/// The length of a picture of the decoded video where it is
		/// interlaced, else 0. Call with the lock held.
	GstClockTime delayLead(Topology::Stream::Type type, gint64 offset) const;
		/// What a seek needs before its target for streams of the type that
		/// are shown offset later: the offset, up to DELAY_LEAD, where the
		/// topology has such a stream.
	static GstPadProbeReturn _padProbeStartWithoutSeek(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	static GstPadProbeReturn _padProbeStartWithSeek(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	static GstPadProbeReturn _padProbeFlushed(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	static GstPadProbeReturn _segmentStartProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	GstPadProbeReturn padProbeStartWithoutSeek(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn padProbeStartWithSeek(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn padProbeFlushed(GstPad* pad, GstPadProbeInfo* info);
	void endBeforeCaps(PadState& state);
	bool anyStreamFlows() const;
	void endWithoutStreams();
		/// With the lock held: no pad will bring data; the owner gets the error and the start ends.
	void checkStartWithoutSeek();
	void checkStartWithSeek();
	bool checkInitialSeekDone();
	GstPadProbeReturn startSeekReached(PadState& state, GstPad* pad, const char* how);
		/// With the lock held: the pad's start seek came through (how says
		/// how, for the log); the pad goes to the delegate.
	void sendSeekEventDelayed();
	void seekFinishedDelayed();
	bool sendSeekEvent(GstClockTime time);
	void seekFinished();
	bool firstSighting(PadState& state, GstEvent* event);

	// Later seeks.
	static GstPadProbeReturn _seekPadProbe1(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	static GstPadProbeReturn _seekPadProbe2(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	static gboolean _seekNextTimeout(gpointer data);
	GstPadProbeReturn seekPadProbe1(GstPad* pad, GstPadProbeInfo* info);
	GstPadProbeReturn seekPadProbe2(GstPad* pad, GstPadProbeInfo* info);
	void seekContinue1(PadState* state);
	gboolean seekNextTimeout();

	/// Where the streams start: 0 from the beginning, else the target of
	/// the latest seek. Read by the chains' segment probes on streaming
	/// threads, which must not take the pipeline lock.
	std::atomic<GstClockTime> _requestedStart;
	std::atomic<GstClockTime> _seekLead;
		/// How much before _requestedStart the latest seek went (0 but for
		/// a demuxer that lands late, sound or subtitles shown later, or
		/// interlaced video); the chains drop what comes before.
	std::atomic<GstClockTime> _subtitleLead;
	std::atomic<GstClockTime> _audioLead;
		/// How much of _seekLead the subtitle and the sound chains keep:
		/// what ends in it plays after the target once delayed.
	std::atomic<GstClockTime> _videoLead;
		/// How much of _seekLead the decoded video chains keep: the picture
		/// before the target, from which a deinterlacer takes its history.
	std::vector<StreamEntry> _streamEntries;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_Decoder_INCLUDED
