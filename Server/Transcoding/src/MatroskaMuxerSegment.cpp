/*
 * Builds a live stage from matroskamux and an appsink. The muxer element has to be created and
 * added before attachAppSink, which links from it, and incoming branches get a pad chosen by their
 * media type.
 */
#include "Vornex/Tindral/Transcoding/MatroskaMuxerSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::WeakPtr;

MatroskaMuxerSegment::MatroskaMuxerSegment(GstBin* parent, AutoPtr<LiveTopology::LiveMuxer> muxer,
	WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime):
	LiveMuxerSegment(parent, muxer, delegate, mutex, initialSeekTime),
	muxerElement(nullptr)
{
	muxerElement = createRequiredElement("matroskamux");
	if (muxerElement)
	{
		addElement(muxerElement);
		// Streamable output is written without going back to fill in header fields, which suits an
		// appsink that hands bytes on at once.
		g_object_set(muxerElement, "streamable", TRUE, nullptr);
	}
	attachAppSink(muxerElement);
}

MatroskaMuxerSegment::~MatroskaMuxerSegment()
{
}

GstPad* MatroskaMuxerSegment::requestMuxerSinkPad(GstCaps* caps)
{
	return requestPadByMediaType(muxerElement, caps);
}

void MatroskaMuxerSegment::logStatistics(const String& line)
{
	VXF_LOG_INFO("%s", line.c_str());
}

} } } // namespace Vornex::Tindral::Transcoding
