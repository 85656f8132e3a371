#ifndef Vornex_Tindral_Transcoding_WebVTTMuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_WebVTTMuxerSegment_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Transcoding/LiveMuxerSegment.h"

#include <ostream>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class WebVTTMuxerSegment: public LiveMuxerSegment
	/// Segmented WebVTT: collects the cues of one subtitle branch and,
	/// whenever the session's time passes a segment boundary, hands the
	/// delegate one complete document for that segment, with the cues that
	/// touch it flattened into non-overlapping intervals. Time advances
	/// with cues and gaps, with the main output (five seconds behind) and
	/// at the end of the stream.
{
public:
	struct Entry
	{
		unsigned long start;    /// stream time (ns)
		unsigned long duration; /// ns
		Vornex::Foundation::String text;
			/// The cue settings, a line feed, the cue text.
	};

	class StringData: public Transcoder::Delegate::Data
		/// One document, filed under its own segment index.
	{
	public:
		StringData(const Vornex::Foundation::String& text, int index);

		Vornex::Foundation::Pick<Vornex::Foundation::Vector<unsigned char> > segmentData(bool firstInSegment) const override;
		int segmentIndex() const override;

		Vornex::Foundation::String text;
		int index;
	};

	WebVTTMuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<LiveTopology::LiveMuxer> muxer,
		Vornex::Foundation::WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime);
		/// Throws Poco::IllegalStateException unless one branch feeds the
		/// muxer, or when the seek target is none.

	GstPad* requestMuxerSinkPad(GstCaps* caps) override;
	void unlinkElements() override;

	GstFlowReturn newSample(GstAppSink* sink) override;
	void appSinkEos(GstAppSink* sink) override;
	GstPadProbeReturn eventProbe(GstPad* pad, GstPadProbeInfo* info);
	static GstPadProbeReturn _eventProbe(GstPad* pad, GstPadProbeInfo* info, void* self);

	void addEntry(const Entry& entry);
		/// Holds a cue for the documents it reaches, unless they are all
		/// written or it holds the cue already. The caller holds the
		/// pipeline lock.
	void onPipelineDidAdvance(unsigned long position) override;
	void updateTime(unsigned long time);
		/// Hands over every document whose segment has ended by this time.
		/// The caller holds the pipeline lock; it is released around each
		/// hand-over.

	static void renderEntries(std::ostream& out, const Vornex::Foundation::List<Entry>& entries, int segmentIndex,
		unsigned long segmentDuration);
	static Vornex::Foundation::String renderTime(unsigned long time);
		/// [hh:]mm:ss.mmm, hours only when not 0.

	unsigned long lastTime;
	int nextSegmentIndex;
	Vornex::Foundation::List<Entry> entries;
	GstSegment currentSegment;
	GstElement* capsFilter;
	bool eosSeen;
	unsigned long endTime;
		/// The media duration once known (set by the live transcoder).
	unsigned long segmentDuration;
	double totalDuration;
		/// Of the topology, in seconds.

protected:
	~WebVTTMuxerSegment() override;

private:
	gulong _eventProbeId;
	bool _handingOver;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_WebVTTMuxerSegment_INCLUDED
