#ifndef Vornex_Tindral_Transcoding_GstVideoSnapshot_INCLUDED
#define Vornex_Tindral_Transcoding_GstVideoSnapshot_INCLUDED

#include "Vornex/Platform/Memory.h"
#include "Vornex/Tindral/Transcoding/Decoder.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"
#include "Vornex/Tindral/Transcoding/StraightPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"
#include "Vornex/Tindral/Transcoding/VideoSnapshot.h"


#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class GstVideoSnapshot: public Decoder::AutoPlugDelegate, public VideoSnapshot
	/// The "Snapshot Pipeline": cachedfilesrc, Decoder, videoconvert and
	/// appsink, paused; each getSnapshot seeks and the frame the sink
	/// prerolls goes to the delegate. Only the video stream is decoded.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.snapshot")

public:
	class SinkSegment: public StraightPipelineSegment
		/// videoconvert to the wanted format, then appsink.
	{
	public:
		SinkSegment(GstBin* pipeline, GstPad* pad, GstVideoSnapshot* snapshot);
	};

	typedef VideoSnapshot::Delegate SnapshotDelegate;

	GstVideoSnapshot(SnapshotDelegate* delegate, const Vornex::Foundation::String& path, bool accurateSeek, bool fixAspectRatio,
		Image::Format format);

	// Decoder::AutoPlugDelegate
	void durationAvailable(GstClockTime duration) override;
	void padAdded(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Branch> branch) override;
	void noMorePads() override;
	void removeElements() override;
	void unknownType(GstPad* pad, GstCaps* caps) override;
	void lastCompressedPad(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Stream> stream) override;
	int autoPlugSelect(GstPad* pad, GstCaps* caps, GstElementFactory* factory) override;
	gboolean autoPlugContinue(GstPad* pad, GstCaps* caps) override;
	bool shouldAddPad(GstPad* pad) override;

	// VideoSnapshot
	void getSnapshot(double seconds) override;
	void cancel() override;
	void setLoggingTag(const Logging::Tag& tag) override;
	void deleteInstance() override;

	Logging::Tag vxf_getLoggingTag() const;

protected:
	~GstVideoSnapshot() override;

private:
	bool sendSeekEvent(GstClockTime position);
	void doDeleteInstance();
	void deliverError(const Vornex::Foundation::String& message);

	static GstFlowReturn _newPreroll(GstAppSink* sink, gpointer data);
	GstFlowReturn newPreroll(GstAppSink* sink);
	static void _endOfStream(GstAppSink* sink, gpointer data);
	void endOfStream();
		/// Paused, the sink tells no bus of the end: a time past the last
		/// frame would otherwise get no answer at all.
	void firstFrameDone();
		/// With the lock held: the first answer came; a position asked for
		/// meanwhile is sought now.
	static gboolean _busCall(GstBus* bus, GstMessage* message, gpointer data);
	void busMessage(const GstUtils::BusMessage& bus);
	static GstPadProbeReturn _dropGapProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	static GstPadProbeReturn _dropBufferProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	GstPadProbeReturn dropBufferProbe(GstPad* pad, GstPadProbeInfo* info);
	static GstPadProbeReturn _videoDelayProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data);
	GstPadProbeReturn videoDelayProbe(GstPad* pad, GstPadProbeInfo* info);
	static bool padIsVideo(GstPad* pad);

	Vornex::Platform::Memory::Work _work;
		/// First, so gone last: the pipeline's pictures are free by then,
		/// and with the last heavy work gone the heap goes back.
	SnapshotDelegate* _delegate;
	SnapshotDelegate* _activeDelegate;
	bool _accurateSeek;
	bool _fixAspectRatio;
	Vornex::Foundation::String _path;
	Image::Format _format;
	Logging::Tag _loggingTag;
	GstElement* _pipeline;
	GstElement* _source;
	Vornex::Foundation::AutoPtr<Decoder> _decoder;
	Vornex::Foundation::AutoPtr<SinkSegment> _sinkSegment;
	TranscodingMutex _mutex;
	bool _firstFramePending;
	GstClockTime _queuedSeek;
	unsigned long _queuedSeekJob;
	gulong _delayProbeId;
	bool _framePassed;
	int _droppedDeltaFrames;
	GstClockTime _delay;
	bool _demuxerSeen;
	int _framesToDrop;
	GSource* _busWatch;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_GstVideoSnapshot_INCLUDED
