/*
 * Turns timed text buffers into WebVTT cues and passes them on through sendData(). The constructor
 * puts a capsfilter in front of an app sink; newSample() then pulls a sample, converts its times
 * and wraps the finished text in a SubtitleData. sampleCount starts at 1 and grows with the cues
 * sent, which is how the first one gets the document header.
 */
#include "Vornex/Tindral/Transcoding/SimpleWebVTTMuxerSegment.h"

#include "Vornex/Tindral/Transcoding/WebVTTMuxerSegment.h"

#include <Poco/Exception.h>

#include <cstring>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Pick;
using Vornex::Foundation::Vector;
using Vornex::Foundation::WeakPtr;

SimpleWebVTTMuxerSegment::SimpleWebVTTMuxerSegment(GstBin* parent, AutoPtr<LiveTopology::LiveMuxer> muxer,
	WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime):
	LiveMuxerSegment(parent, muxer, delegate, mutex, initialSeekTime),
	capsFilter(nullptr),
	sampleCount(1)
{
	if (!_muxer || _muxer->branches.size() != 1)
	{
		// Has to run before the throw, since the destructor of this class is not called when its
		// constructor fails.
		abandon();
		throw Poco::IllegalStateException("WebVTT Muxer can only be applied to one branch!");
	}
	capsFilter = createRequiredElement("capsfilter");
	if (capsFilter)
	{
		GstCaps* caps = gst_caps_new_empty_simple("text/x-web-vtt");
		g_object_set(capsFilter, "caps", caps, nullptr);
		// The element holds its own reference to the caps, so this one is given back.
		gst_caps_unref(caps);
		addElement(capsFilter);
	}
	attachAppSink(capsFilter);
}

SimpleWebVTTMuxerSegment::~SimpleWebVTTMuxerSegment()
{
}

// Returns a new reference, which the caller releases, or null without a filter.
GstPad* SimpleWebVTTMuxerSegment::requestMuxerSinkPad(GstCaps*)
{
	return capsFilter ? gst_element_get_static_pad(capsFilter, "sink") : nullptr;
}

GstFlowReturn SimpleWebVTTMuxerSegment::newSample(GstAppSink* sink)
{
	GstSample* sample = gst_app_sink_pull_sample(sink);
	// Null means end of stream or a stopped sink, which is no failure of the flow.
	if (!sample)
		return GST_FLOW_OK;
	receivedSample(sample);
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	const GstSegment* segment = gst_sample_get_segment(sample);
	GstMapInfo map;
	// Mapping is the last condition, so the unmap below runs just for a buffer that was mapped.
	if (buffer && segment && segment->format == GST_FORMAT_TIME && gst_buffer_map(buffer, &map, GST_MAP_READ))
	{
		// Running time counts from the segment's start: with a start of 60 s, no base and normal
		// rate, a buffer stamped 62 s begins at 2 s.
		const GstClockTime start = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
		// A cue outside the segment has no place in the document.
		if (GST_CLOCK_TIME_IS_VALID(start))
		{
			// Without a duration the cue ends where it starts.
			const GstClockTime end = start + (GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0);
			std::string text;
			if (sampleCount == 1)
				text = "WEBVTT\n\n";
			const char* bytes = reinterpret_cast<const char*>(map.data);
			// The text stops at the first NUL, if there is one: four bytes "Hi" and two NULs give
			// "Hi". This also lets SubtitleData measure the string with strlen().
			const void* nul = std::memchr(bytes, '\0', map.size);
			text += WebVTTMuxerSegment::renderTime(start) + " --> " + WebVTTMuxerSegment::renderTime(end) + " ";
			text.append(bytes, nul ? static_cast<const char*>(nul) - bytes : map.size);
			text += "\n\n";
			sendData(SubtitleData(text.c_str()));
			++sampleCount;
		}
		gst_buffer_unmap(buffer, &map);
	}
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

// SubtitleData

SimpleWebVTTMuxerSegment::SubtitleData::SubtitleData(const char* text):
	bytes(text, text + std::strlen(text))
{
}

Pick<Vector<unsigned char> > SimpleWebVTTMuxerSegment::SubtitleData::segmentData(bool) const
{
	return Pick<Vector<unsigned char> >(bytes);
}

} } } // namespace Vornex::Tindral::Transcoding
