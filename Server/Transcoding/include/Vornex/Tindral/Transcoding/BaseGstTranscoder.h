#ifndef Vornex_Tindral_Transcoding_BaseGstTranscoder_INCLUDED
#define Vornex_Tindral_Transcoding_BaseGstTranscoder_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Platform/Memory.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Transcoding/BranchPipelineSegment.h"
#include "Vornex/Tindral/Transcoding/Decoder.h"
#include "Vornex/Tindral/Transcoding/MuxerSegment.h"
#include "Vornex/Tindral/Transcoding/Topology.h"
#include "Vornex/Tindral/Transcoding/TranscodingMutex.h"
#include "Vornex/Tindral/Transcoding/TranscodingOptions.h"

#include <Poco/Event.h>

#include <gst/gst.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class SubtitleRenderSegment;

class BaseGstTranscoder: public Vornex::Foundation::RefCountedObjectWithDeleteEvent, public Decoder::Delegate
	/// The pipeline owner both transcoders share: the decoder's delegate,
	/// it builds a branch segment for every decoded pad, links the branches
	/// to muxer segments made on demand, watches the bus, and tears the
	/// pipeline down on the default executor when the last reference goes.
	///
	/// A subclass makes the pipeline and its source, calls installBusWatch,
	/// creates the Decoder with a copy of _mutex and itself as delegate,
	/// and sets the pipeline to PLAYING; it implements the three factories.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.transcoder")

public:
	BaseGstTranscoder(Vornex::Foundation::AutoPtr<Topology> topology, const TranscodingOptions& options);

	// Decoder::Delegate; called with the pipeline lock held.
	void durationAvailable(GstClockTime duration) override;
	void padAdded(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Branch> branch) override;
	void noMorePads() override;
	void removeElements() override;
	void unknownType(GstPad* pad, GstCaps* caps) override;
	void lastCompressedPad(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Stream> stream) override;

	virtual Vornex::Foundation::AutoPtr<BranchPipelineSegment> newVideoPassthroughSegment(GstBin* bin, GstPad* pad,
		GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch) = 0;
	virtual Vornex::Foundation::AutoPtr<BranchPipelineSegment> newAudioPassthroughSegment(GstBin* bin, GstPad* pad,
		GstCaps* caps, Vornex::Foundation::AutoPtr<Topology::Branch> branch) = 0;
	virtual Vornex::Foundation::AutoPtr<MuxerSegment> newMuxerSegment(Vornex::Foundation::AutoPtr<Topology::Muxer> muxer) = 0;
		/// May give an empty pointer.
	virtual void busEOS();
	virtual void onError(const Vornex::Foundation::String& message);
		/// On the GLib main loop; message may be empty.
	void deleteInstance() override;
		/// Queues cleanup on the default executor.
	virtual void cleanup();
		/// On an executor thread: bus watch gone (a call under way has
		/// ended), flush, pipeline to NULL, decoder and segments released,
		/// then the object deleted.

	bool busCall(GstBus* bus, GstMessage* message);
	static gboolean _busCall(GstBus* bus, GstMessage* message, gpointer transcoder);
	void linkBranchToMuxer(Vornex::Foundation::AutoPtr<BranchPipelineSegment> segment, GstCaps* caps);
	void flushSegments();
		/// Call with the pipeline lock held; releases it meanwhile.
	Logging::Tag vxf_getLoggingTag() const;

	GstPipeline* pipeline() const { return _pipeline; }
	const Vornex::Foundation::AutoPtr<Decoder>& decoder() const { return _decoder; }
	const Vornex::Foundation::AutoPtr<Topology>& topology() const { return _topology; }
	const TranscodingOptions& options() const { return _options; }
	Vornex::Foundation::List<Vornex::Foundation::AutoPtr<BranchPipelineSegment> > branchSegments() const;
	Vornex::Foundation::List<Vornex::Foundation::AutoPtr<MuxerSegment> > muxerSegments() const;
		/// Copies; take the pipeline lock around them.

protected:
	~BaseGstTranscoder() override;

	void installBusWatch();
		/// The bus watch of the pipeline on the default main context.
	void postError(const Vornex::Foundation::String& message);
		/// An error message on the pipeline's bus ("Decoder" domain).

	Vornex::Platform::Memory::Work _work;
		/// First, so gone last: the pipeline's memory is free by then.
	Vornex::Foundation::List<Vornex::Foundation::AutoPtr<BranchPipelineSegment> > _branchSegments;
	Vornex::Foundation::List<Vornex::Foundation::AutoPtr<SubtitleRenderSegment> > _subtitleRenderSegments;
	Vornex::Foundation::List<Vornex::Foundation::AutoPtr<MuxerSegment> > _muxerSegments;
	TranscodingMutex _mutex;
	Vornex::Foundation::AutoPtr<Decoder> _decoder;
	GstPipeline* _pipeline;
	Vornex::Foundation::AutoPtr<Topology> _topology;
	Poco::Event _mainLoopEvent;
	TranscodingOptions _options;
	GSource* _busWatch;
	Vornex::Foundation::List<Vornex::Foundation::AutoPtr<Topology::Muxer> > _muxerSegmentMuxers;
		/// The topology muxer of each muxer segment, in the same order.

private:
	void buildBranch(GstPad* pad, Vornex::Foundation::AutoPtr<Topology::Branch> branch);
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_BaseGstTranscoder_INCLUDED
