#ifndef Vornex_Tindral_Transcoding_MuxerSegment_INCLUDED
#define Vornex_Tindral_Transcoding_MuxerSegment_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Tindral/Transcoding/BasePipelineSegment.h"
#include "Vornex/Tindral/Transcoding/Topology.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class MuxerSegment: public BasePipelineSegment
	/// The input side of a muxer stage: connects branch outputs to the
	/// muxer element, through a multiqueue when two or more branches feed
	/// it, and watches those inputs until every branch is connected and
	/// has announced its caps. An end of stream seen while watching is
	/// reported through eosBeforeAnyData.
{
	VXF_LOGGING_CATEGORY_CUSTOM_TAG("transcoding.muxer")

public:
	struct PadState
	{
		GstPad* pad;      /// multiqueue source pad (no reference of its own)
		gulong probeId;   /// 0 once removed
		int state;        /// 0 no caps seen yet, 1 caps seen
	};

	MuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<Topology::Muxer> muxer);

	virtual GstPad* requestMuxerSinkPad(GstCaps* caps) = 0;
		/// A new reference to a fresh sink pad of the muxer element.
	virtual void eosBeforeAnyData() = 0;

	void unlinkElements() override;

	void connect(GstPad* srcPad, GstCaps* caps);
		/// Connects one branch output.
	PadState* stateForPad(GstPad* pad);

	GstElement* multiqueue() const { return _multiqueue; }
	bool watching() const;
		/// Whether any input is still watched.

	Logging::Tag vxf_getLoggingTag() const { return BasePipelineSegment::vxf_getLoggingTag(); }

protected:
	~MuxerSegment() override;

	GstPadProbeReturn padProbe(GstPad* pad, GstPadProbeInfo* info);
	static GstPadProbeReturn _padProbe(GstPad* pad, GstPadProbeInfo* info, gpointer segment);
	void checkUnblock();
	GstElement* createRequiredElement(const Vornex::Foundation::String& factoryName);
		/// createElement for an element the stage cannot do without: when
		/// none can be made an error naming the factory goes on the bus, so
		/// the owner stops instead of waiting for output that never comes.
	GstPad* requestPadByMediaType(GstElement* muxerElement, GstCaps* caps);
		/// A new reference to a fresh "video_%u", "audio_%u" or
		/// "subtitle_%u" pad of muxerElement, by the caps' name; null
		/// without muxerElement, and null (logged) for any other caps.

	Vornex::Foundation::List<PadState> _padStates;
	Vornex::Foundation::AutoPtr<Topology::Muxer> _muxer;
	GstElement* _multiqueue;
	mutable Poco::Mutex _muxerMutex;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_MuxerSegment_INCLUDED
