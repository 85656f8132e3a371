/*
 * Puts an mpegtsmux2 element at the muxing end of a live pipeline. The constructor creates it,
 * chooses how often it repeats its PAT and PMT tables and attaches the app sink to it; input pads
 * are then requested one at a time. Output times are compared with the previous one to report
 * decode times that run backwards.
 */
#include "Vornex/Tindral/Transcoding/TsMuxerSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::WeakPtr;

namespace {

// One PAT and one PMT per second, in ticks of the 90 kHz clock.
const guint TABLES_EVERY_SECOND = 90000;

} // namespace

TsMuxerSegment::TsMuxerSegment(GstBin* parent, AutoPtr<LiveTopology::LiveMuxer> muxer,
	WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime):
	LiveMuxerSegment(parent, muxer, delegate, mutex, initialSeekTime),
	lastDts(GST_CLOCK_TIME_NONE),
	muxerElement(nullptr)
{
	muxerElement = createRequiredElement("mpegtsmux2");
	if (muxerElement)
		addElement(muxerElement);
	AutoPtr<LiveTopology::LiveMuxer> liveMuxer = this->muxer();
	AutoPtr<LiveTopology> topology = liveMuxer ? liveMuxer->topology() : AutoPtr<LiveTopology>();
	// With 6-second segments the tables come about six times per segment; below 5 seconds, or
	// without a topology, the element keeps its own interval.
	if (muxerElement && topology && topology->segmentDuration >= 5.0)
		g_object_set(muxerElement, "pat-interval", TABLES_EVERY_SECOND, "pmt-interval", TABLES_EVERY_SECOND, nullptr);
	// The I-frame state serves the first 376 bytes of every buffer as the
	// playlist's header: each frame must start with its own PAT and PMT.
	if (muxerElement && iFrameMuxer())
		g_object_set(muxerElement, "pat-interval", 1u, "pmt-interval", 1u, nullptr);
	attachAppSink(muxerElement);
}

TsMuxerSegment::~TsMuxerSegment()
{
}

bool TsMuxerSegment::iFrameMuxer() const
{
	AutoPtr<LiveTopology::LiveMuxer> liveMuxer = muxer();
	if (!liveMuxer)
		return false;
	AutoPtr<LiveTopology> topology = liveMuxer->topology();
	return topology && topology->type == LiveTopology::IFRAME;
}

GstPad* TsMuxerSegment::requestMuxerSinkPad(GstCaps*)
{
	if (!muxerElement)
		return nullptr;
	// The muxer picks the number for the pad name, and the caller owns the returned reference.
	return gst_element_request_pad_simple(muxerElement, "sink_%d");
}

void TsMuxerSegment::checkOutputTime(GstClockTime time, bool decodeTime)
{
	// Equal times pass. After 2.0 s a time of 1.9 s is logged and then becomes the new reference,
	// so one jump back gives one warning.
	if (decodeTime && lastDts != GST_CLOCK_TIME_NONE && time < lastDts)
	{
		VXF_LOG_WARN("Received non-monotonous DTS (previous: %u:%02u:%02u.%09u, current: %u:%02u:%02u.%09u",
			GST_TIME_ARGS(lastDts), GST_TIME_ARGS(time));
	}
	lastDts = time;
}

void TsMuxerSegment::logStatistics(const Vornex::Foundation::String& line)
{
	VXF_LOG_INFO("%s", line.c_str());
}

} } } // namespace Vornex::Tindral::Transcoding
