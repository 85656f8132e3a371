#include "Vornex/Tindral/Transcoding/MatroskaMuxerSegment.h"

#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Foundation::WeakPtr;

MatroskaMuxerSegment::MatroskaMuxerSegment(GstBin* parent, AutoPtr<LiveTopology::LiveMuxer> muxer,
	WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime):
	LiveMuxerSegment(parent, muxer, delegate, mutex, initialSeekTime),
	muxerElement(nullptr),
	statisticsPrintCount(0)
{
	statistics.reset();
	muxerElement = createRequiredElement("matroskamux");
	if (muxerElement)
	{
		addElement(muxerElement);
		g_object_set(muxerElement, "streamable", TRUE, nullptr);
	}
	attachAppSink(muxerElement);
}

MatroskaMuxerSegment::~MatroskaMuxerSegment()
{
}

GstPad* MatroskaMuxerSegment::requestMuxerSinkPad(GstCaps* caps)
{
	if (!muxerElement)
		return nullptr;
	const String name = GstUtils::getCapsName(caps);
	const char* templateName = nullptr;
	if (name.compare(0, 5, "video") == 0)
		templateName = "video_%u";
	else if (name.compare(0, 5, "audio") == 0)
		templateName = "audio_%u";
	else if (Subtitles::isSubtitleType(name))
		templateName = "subtitle_%u";
	if (!templateName)
	{
		VXF_LOG_ERROR("Unsupported Caps: %s", GstUtils::capsToStringDebug(caps).c_str());
		return nullptr;
	}
	return gst_element_request_pad_simple(muxerElement, templateName);
}

void MatroskaMuxerSegment::unlinkElements()
{
	LiveMuxerSegment::unlinkElements();
	if (muxerElement && appSink)
		gst_element_unlink(muxerElement, appSink);
}

GstFlowReturn MatroskaMuxerSegment::newSample(GstAppSink* sink)
{
	GstSample* sample = gst_app_sink_pull_sample(sink);
	receivedSample(sample);
	if (!sample)
		return GST_FLOW_OK;
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	if (!buffer)
	{
		gst_sample_unref(sample);
		return GST_FLOW_OK;
	}
	const GstClockTime time = GST_BUFFER_DTS_IS_VALID(buffer) ? GST_BUFFER_DTS(buffer) : GST_BUFFER_PTS(buffer);
	sendCountedSample(sample, buffer, time, statistics);
	printStatistics();
	return GST_FLOW_OK;
}

void MatroskaMuxerSegment::printStatistics()
{
	const String line = statisticsLine(statistics, lastStatisticsPrint, statisticsPrintCount);
	if (!line.empty())
		VXF_LOG_INFO("%s", line.c_str());
}

} } } // namespace Vornex::Tindral::Transcoding
