#ifndef Vornex_Tindral_Transcoding_LiveMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_LiveMuxerSegment_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/WeakPtr.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/MuxerSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodeStatistics.h"
#include "Vornex/Tindral/Transcoding/Transcoder.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"

#include <gst/app/gstappsink.h>

#include <Poco/Timestamp.h>
#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class LiveMuxerSegment: public MuxerSegment
	/// Base of the live muxer stages: their output goes through an appsink
	/// to the transcoder's delegate, tagged with the names of the playlists
	/// the topology muxer feeds. Every call into the delegate is made with
	/// the pipeline lock held.
{
public:
	class SampleData: public Transcoder::Delegate::Data
		/// One appsink sample as a chunk; lives on the stack of the callback.
	{
	public:
		SampleData(LiveMuxerSegment* segment, GstSample* sample);
		~SampleData() override;

		Vornex::Foundation::Pick<Vornex::Foundation::Vector<unsigned char> > segmentData(bool firstInSegment) const override;
			/// A copy of the buffer's bytes.
		unsigned long timestamp() const override;
			/// Stream time of the presentation (else decode) time, or none.

		LiveMuxerSegment* segment;
		GstSample* sample;

	private:
		SampleData(const SampleData&) = delete;
		SampleData& operator=(const SampleData&) = delete;
	};

	LiveMuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<LiveTopology::LiveMuxer> muxer,
		Vornex::Foundation::WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime);

	Vornex::Foundation::AutoPtr<LiveTopology::LiveMuxer> muxer() const;
	Vornex::Foundation::Set<Vornex::Foundation::String> playlistNames() const;
		/// Built anew on every call.

	void receivedSample(GstSample* sample);
		/// Reports the sample's stream time to the delegate.
	void sendData(const Transcoder::Delegate::Data& data);
	void sendEos();
		/// Both take the pipeline lock; nothing happens without a delegate.

	void eosBeforeAnyData() override;
	void unlinkElements() override;
		/// No more calls from the appsink, then the inputs.

	virtual GstFlowReturn newSample(GstAppSink* sink);
		/// Takes the appsink's next sample; on the streaming thread. By
		/// default the sample's stream time is reported and the sample goes
		/// whole to the delegate, counted in statistics at its decode time
		/// (its presentation time when it has none; seen first by
		/// checkOutputTime); a sample without buffer is dropped.
	virtual void appSinkEos(GstAppSink* sink);
		/// The appsink's end of stream; default: sendEos().
	virtual void onPipelineDidAdvance(unsigned long position);
		/// Called by the live transcoder with the pipeline lock held.

	static void advancePipeline(Vornex::Foundation::List<Vornex::Foundation::AutoPtr<MuxerSegment> > segments,
		unsigned long position);
		/// What the live transcoder's pipelineDidAdvance does, over a copy
		/// of its muxer list (pass the list by value): every live stage
		/// whose position is unset or smaller gets onPipelineDidAdvance.
		/// The copy keeps list and stages intact while a WebVTT hand-over
		/// has the pipeline lock released; a stage let go meanwhile is
		/// torn down on an executor thread. Call with the lock held.
	void letGoWhenLockIsFree();
		/// Hands one new reference to an executor job that gives it back
		/// once the pipeline lock is free, so that a last reference is not
		/// dropped on a streaming thread that holds the lock.

	static GstClockTime streamTimeOf(GstSample* sample);
		/// The stream time of the sample buffer's presentation time (its
		/// decode time when that is none); none without buffer, time
		/// segment or time.

	Vornex::Foundation::WeakPtr<Transcoder::Delegate> delegate;
		/// Emptied by the live transcoder to hold back output (lock held).
	unsigned long initialSeekTime;
	unsigned long pipelinePosition;
		/// Written only by the live transcoder.
	TranscodingMutex mutex;
	GstElement* appSink;
		/// Where the stage's output leaves the pipeline; null until
		/// attachAppSink, or when it could not be made.
	TranscodeStatistics statistics;
	Poco::Timestamp lastStatisticsPrint;
	int statisticsPrintCount;
		/// What the default newSample counts, and when it last had a
		/// statistics line logged.

protected:
	~LiveMuxerSegment() override;

	void attachAppSink();
	void attachAppSink(GstElement* upstream);
		/// Makes appSink (a required "appsink" that neither prerolls nor
		/// syncs, null with an error posted when it cannot be made), links
		/// upstream to it (an error posted when that fails) and sends its
		/// samples to newSample and its end of stream to appSinkEos.
		/// unlinkElements undoes the link.
	virtual void checkOutputTime(GstClockTime time, bool decodeTime);
		/// Sees the time the default newSample counts a sample at, before
		/// the sample goes out; does nothing by default.
	virtual void logStatistics(const Vornex::Foundation::String& line);
		/// Logs a statistics line of the default newSample; a stage
		/// overrides it to log under its own category.
	static Vornex::Foundation::String statisticsLine(const TranscodeStatistics& statistics, Poco::Timestamp& lastPrint,
		int& printCount);
		/// The transcoding rate and bitrate line when one is due (every
		/// second for the first six, then every 5 s, every 10 s while
		/// throttled), counting it; else empty.
	void lockIsFree();
		/// The executor job of letGoWhenLockIsFree.
	static GstFlowReturn _newSample(GstAppSink* sink, gpointer self);
	static void _eos(GstAppSink* sink, gpointer self);
	void abandon();
		/// Gives back what the bases took (elements, parent) before a
		/// constructor throws, since no deleteInstance will run.

	GstElement* _appSinkUpstream;
		/// What attachAppSink linked to appSink; may be null.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_LiveMuxerSegment_INCLUDED
