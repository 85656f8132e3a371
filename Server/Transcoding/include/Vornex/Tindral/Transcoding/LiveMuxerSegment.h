#ifndef Vornex_Tindral_Transcoding_LiveMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_LiveMuxerSegment_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/WeakPtr.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/MuxerSegment.h"
#include "Vornex/Tindral/Transcoding/Transcoder.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"

#include <gst/app/gstappsink.h>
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
	virtual void onPipelineDidAdvance(unsigned long position);
		/// Called by the live transcoder with the pipeline lock held.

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

protected:
	~LiveMuxerSegment() override;

	GstElement* createAppSink();
		/// A required "appsink" that neither prerolls nor syncs, added to
		/// the stage; null (with an error posted) when it cannot be made.
	void connectAppSink(GstElement* appSink, GCallback newSample, GCallback eos);
		/// Signals on, "new-sample" and "eos" to the trampolines with this
		/// stage as user data.
	void disconnectAppSink(GstElement* appSink);
		/// No more calls into a stage that is going away.
	void abandon();
		/// Gives back what the bases took (elements, parent) before a
		/// constructor throws, since no deleteInstance will run.
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_LiveMuxerSegment_INCLUDED
