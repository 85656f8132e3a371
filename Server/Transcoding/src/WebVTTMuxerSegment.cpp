#include "Vornex/Tindral/Transcoding/WebVTTMuxerSegment.h"

#include <Poco/Exception.h>
#include <Poco/ScopedLock.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::List;
using Vornex::Foundation::Pick;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Foundation::WeakPtr;

namespace {

const char DOCUMENT_HEADER[] = "WEBVTT\nX-TIMESTAMP-MAP=LOCAL:00:00:00.000,MPEGTS:324000000\n\n";
const unsigned long SECOND = 1000000000UL;
// The documents follow the main output this far behind.
const unsigned long MAIN_OUTPUT_LEAD = 5 * SECOND;
// How far past the end documents are still produced.
const unsigned long END_MARGIN = 10 * SECOND;

GstClockTime streamTime(const GstSegment& segment, GstClockTime time)
{
	if (!GST_CLOCK_TIME_IS_VALID(time) || segment.format != GST_FORMAT_TIME)
		return GST_CLOCK_TIME_NONE;
	// Also before the segment's start (a cue's own start, see newSample),
	// as long as the stream time is not negative.
	guint64 result = 0;
	return gst_segment_to_stream_time_full(&segment, GST_FORMAT_TIME, time, &result) > 0 ? result : GST_CLOCK_TIME_NONE;
}

} // namespace

WebVTTMuxerSegment::WebVTTMuxerSegment(GstBin* parent, AutoPtr<LiveTopology::LiveMuxer> muxer,
	WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime):
	LiveMuxerSegment(parent, muxer, delegate, mutex, initialSeekTime),
	lastTime(GST_CLOCK_TIME_NONE),
	nextSegmentIndex(-1),
	capsFilter(nullptr),
	eosSeen(false),
	endTime(GST_CLOCK_TIME_NONE),
	segmentDuration(0),
	totalDuration(0.0),
	_eventProbeId(0),
	_handingOver(false)
{
	gst_segment_init(&currentSegment, GST_FORMAT_TIME);
	if (!_muxer || _muxer->branches.size() != 1)
	{
		abandon();
		throw Poco::IllegalStateException("WebVTT Muxer can only be applied to one branch!");
	}
	AutoPtr<LiveTopology::LiveMuxer> liveMuxer = this->muxer();
	AutoPtr<LiveTopology> topology = liveMuxer ? liveMuxer->topology() : AutoPtr<LiveTopology>();
	if (topology)
	{
		segmentDuration = static_cast<unsigned long>(topology->segmentDuration * 1e9);
		totalDuration = topology->totalDuration;
	}
	if (initialSeekTime == GST_CLOCK_TIME_NONE)
	{
		abandon();
		throw Poco::IllegalStateException("Invalid initial seek time");
	}
	// Start one segment before the target's: its document may still be asked for.
	int index = segmentDuration ? static_cast<int>(initialSeekTime / segmentDuration) : 0;
	nextSegmentIndex = index > 0 ? index - 1 : index;

	capsFilter = createRequiredElement("capsfilter");
	if (capsFilter)
	{
		addElement(capsFilter);
		GstCaps* caps = gst_caps_new_empty_simple("text/x-web-vtt");
		g_object_set(capsFilter, "caps", caps, nullptr);
		gst_caps_unref(caps);
	}
	attachAppSink(capsFilter);
	if (capsFilter)
	{
		GstPad* pad = gst_element_get_static_pad(capsFilter, "src");
		_eventProbeId = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, _eventProbe, this, nullptr);
		gst_object_unref(pad);
	}
}

WebVTTMuxerSegment::~WebVTTMuxerSegment()
{
}

GstPad* WebVTTMuxerSegment::requestMuxerSinkPad(GstCaps*)
{
	return capsFilter ? gst_element_get_static_pad(capsFilter, "sink") : nullptr;
}

void WebVTTMuxerSegment::unlinkElements()
{
	if (capsFilter && _eventProbeId)
	{
		GstPad* pad = gst_element_get_static_pad(capsFilter, "src");
		gst_pad_remove_probe(pad, _eventProbeId);
		gst_object_unref(pad);
		_eventProbeId = 0;
	}
	LiveMuxerSegment::unlinkElements();
}

GstPadProbeReturn WebVTTMuxerSegment::_eventProbe(GstPad* pad, GstPadProbeInfo* info, void* self)
{
	return static_cast<WebVTTMuxerSegment*>(self)->eventProbe(pad, info);
}

GstPadProbeReturn WebVTTMuxerSegment::eventProbe(GstPad*, GstPadProbeInfo* info)
{
	GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
	if (!event)
		return GST_PAD_PROBE_OK;
	if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
		gst_event_copy_segment(event, &currentSegment);
	else if (GST_EVENT_TYPE(event) == GST_EVENT_GAP)
	{
		GstClockTime timestamp = GST_CLOCK_TIME_NONE;
		GstClockTime duration = GST_CLOCK_TIME_NONE;
		gst_event_parse_gap(event, &timestamp, &duration);
		if (GST_CLOCK_TIME_IS_VALID(timestamp) && timestamp >= currentSegment.start)
		{
			const GstClockTime time = streamTime(currentSegment, timestamp);
			if (GST_CLOCK_TIME_IS_VALID(time))
			{
				// A gap without duration only moves the time to where it starts.
				const GstClockTime end = time + (GST_CLOCK_TIME_IS_VALID(duration) ? duration : 0);
				TranscodingMutex pipelineMutex = mutex;
				Poco::ScopedLock<TranscodingMutex> lock(pipelineMutex);
				updateTime(end);
			}
		}
	}
	return GST_PAD_PROBE_OK;
}

GstFlowReturn WebVTTMuxerSegment::newSample(GstAppSink* sink)
{
	GstSample* sample = gst_app_sink_pull_sample(sink);
	if (!sample)
		return GST_FLOW_OK;
	receivedSample(sample);
	Entry entry{GST_CLOCK_TIME_NONE, 0, String()};
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	GstMapInfo map;
	if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ))
	{
		GstClockTime time = GST_BUFFER_PTS_IS_VALID(buffer) ? GST_BUFFER_PTS(buffer) : GST_BUFFER_DTS(buffer);
		GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
		// A cue cut at the start of the segment (after a seek) keeps its own
		// times in the offsets: written with them, it matches the same cue
		// in the documents before.
		const guint64 ownStart = GST_BUFFER_OFFSET(buffer);
		const guint64 ownEnd = GST_BUFFER_OFFSET_END(buffer);
		if (GST_CLOCK_TIME_IS_VALID(time) && GST_BUFFER_OFFSET_IS_VALID(buffer) && GST_BUFFER_OFFSET_END_IS_VALID(buffer)
			&& ownStart <= time && ownEnd >= time + duration && ownEnd > ownStart
			&& (ownStart == time || time == currentSegment.start))
		{
			time = ownStart;
			duration = ownEnd - ownStart;
		}
		entry.start = streamTime(currentSegment, time);
		entry.duration = duration;
		const char* text = reinterpret_cast<const char*>(map.data);
		const void* nul = std::memchr(text, '\0', map.size);
		entry.text = String(text, nul ? static_cast<const char*>(nul) - text : map.size);
		gst_buffer_unmap(buffer, &map);
	}
	gst_sample_unref(sample);
	// A cue without a place in time is never written.
	if (!GST_CLOCK_TIME_IS_VALID(entry.start))
		return GST_FLOW_OK;
	TranscodingMutex pipelineMutex = mutex;
	Poco::ScopedLock<TranscodingMutex> lock(pipelineMutex);
	addEntry(entry);
	updateTime(entry.start);
	return GST_FLOW_OK;
}

void WebVTTMuxerSegment::addEntry(const Entry& entry)
{
	// A cue whose documents have all gone out is too late for any.
	if (segmentDuration != 0 && nextSegmentIndex >= 0
		&& entry.start + entry.duration <= static_cast<unsigned long>(nextSegmentIndex) * segmentDuration)
		return;
	// The same cue again (sent once more from the start of a segment, whole
	// or cut there) adds nothing: its text would be written twice.
	for (const Entry& held : entries)
	{
		if (held.text == entry.text && held.start + held.duration == entry.start + entry.duration
			&& held.start <= entry.start)
			return;
	}
	entries.push_back(entry);
}

void WebVTTMuxerSegment::appSinkEos(GstAppSink*)
{
	TranscodingMutex pipelineMutex = mutex;
	Poco::ScopedLock<TranscodingMutex> lock(pipelineMutex);
	const unsigned long end = endTime != GST_CLOCK_TIME_NONE ? endTime
		: static_cast<unsigned long>(nextSegmentIndex + 1) * segmentDuration;
	updateTime(end + END_MARGIN);
	eosSeen = true;
}

void WebVTTMuxerSegment::onPipelineDidAdvance(unsigned long position)
{
	if (position == GST_CLOCK_TIME_NONE)
		return;
	unsigned long time;
	if (eosSeen)
		time = position + END_MARGIN;
	else
		time = position > MAIN_OUTPUT_LEAD ? position - MAIN_OUTPUT_LEAD : position;
	if (lastTime == GST_CLOCK_TIME_NONE || lastTime >= time)
		return;
	// This runs on another stage's streaming thread, and the hand-overs
	// release the lock: the transcoder may let go of this stage meanwhile.
	AutoPtr<WebVTTMuxerSegment> self(this, true);
	if (!self)
		return;
	const int before = nextSegmentIndex;
	updateTime(time);
	if (nextSegmentIndex == before)
		return;
	// Whatever reference is the last one must not go here: stopping this
	// stage's elements could wait for its own streaming thread, which may
	// be waiting for the lock held here.
	letGoWhenLockIsFree();
}

void WebVTTMuxerSegment::updateTime(unsigned long time)
{
	if (time == GST_CLOCK_TIME_NONE || (lastTime != GST_CLOCK_TIME_NONE && lastTime > time))
		return;
	lastTime = time;
	// Another thread handing a document over (lock released) takes the new
	// time up when it comes back, so every document goes out once, in order.
	if (_handingOver || segmentDuration == 0)
		return;
	TranscodingMutex pipelineMutex = mutex;
	_handingOver = true;
	while (static_cast<long long>(nextSegmentIndex) < static_cast<long long>(lastTime / segmentDuration))
	{
		const int index = nextSegmentIndex;
		const unsigned long nextStart = static_cast<unsigned long>(index + 1) * segmentDuration;
		List<Entry> current(entries);
		List<Entry> carried;
		for (const Entry& entry : entries)
		{
			if (entry.start + entry.duration > nextStart)
				carried.push_back(entry);
		}
		const float total = std::ceil(static_cast<float>(totalDuration / (static_cast<double>(segmentDuration) / 1e9)));
		if (total - 1 <= static_cast<float>(index) && current.empty())
		{
			// The last document of a stream holds at least one cue.
			current.push_back(Entry{static_cast<unsigned long>(index) * segmentDuration + segmentDuration - SECOND, SECOND,
				String("\n\xC2\xA0")});
		}
		std::ostringstream document;
		document << DOCUMENT_HEADER;
		renderEntries(document, current, index, segmentDuration);
		entries = carried;
		++nextSegmentIndex;

		pipelineMutex.unlock();
		try
		{
			sendData(StringData(document.str(), index));
		}
		catch (...)
		{
			pipelineMutex.lock();
			_handingOver = false;
			throw;
		}
		pipelineMutex.lock();
	}
	_handingOver = false;
}

void WebVTTMuxerSegment::renderEntries(std::ostream& out, const List<Entry>& entries, int segmentIndex,
	unsigned long segmentDuration)
{
	const std::vector<Entry> list(entries.begin(), entries.end());
	const unsigned long segmentStart = static_cast<unsigned long>(segmentIndex) * segmentDuration;
	const unsigned long segmentEnd = segmentStart + segmentDuration;
	const unsigned long farAfter = static_cast<unsigned long>(segmentIndex + 11) * segmentDuration;
	const unsigned long farBefore = static_cast<unsigned long>(std::max(segmentIndex - 10, 0)) * segmentDuration;

	std::vector<unsigned long> boundaries;
	for (const Entry& entry : list)
	{
		unsigned long start = entry.start;
		unsigned long end = entry.start + entry.duration;
		if (end > farAfter || start < farBefore)
		{
			start = segmentStart;
			end = segmentEnd;
		}
		for (unsigned long time : {start, end})
		{
			if (std::find(boundaries.begin(), boundaries.end(), time) == boundaries.end())
				boundaries.push_back(time);
		}
	}
	std::sort(boundaries.begin(), boundaries.end());

	for (std::size_t k = 0; k + 1 < boundaries.size(); ++k)
	{
		const unsigned long t0 = boundaries[k];
		const unsigned long t1 = boundaries[k + 1];
		if (t0 >= segmentEnd)
			break;
		// What ended before the segment began belongs to earlier documents.
		if (t1 <= segmentStart)
			continue;
		String lastSettings;
		bool headerWritten = false;
		for (auto it = list.rbegin(); it != list.rend(); ++it)
		{
			if (!(it->start <= t0 && t0 < it->start + it->duration && it->start < segmentEnd))
				continue;
			const std::size_t lineFeed = it->text.find('\n');
			if (lineFeed == String::npos)
				continue;
			const String settings(it->text, 0, lineFeed);
			const String payload(it->text, lineFeed + 1);
			if (!headerWritten || settings != lastSettings)
			{
				out << renderTime(t0) << " --> " << renderTime(t1) << " " << settings << "\n";
				lastSettings = settings;
				headerWritten = true;
			}
			out << payload;
			if (payload.empty() || payload[payload.size() - 1] != '\n')
				out << "\n";
		}
		out << "\n";
	}
}

String WebVTTMuxerSegment::renderTime(unsigned long time)
{
	const unsigned long hours = time / 3600000000000UL;
	const unsigned long minutes = (time / 60000000000UL) % 60;
	const unsigned long seconds = (time / 1000000000UL) % 60;
	const unsigned long milliseconds = (time / 1000000UL) % 1000;
	char text[48];
	if (hours)
		std::snprintf(text, sizeof(text), "%02lu:%02lu:%02lu.%03lu", hours, minutes, seconds, milliseconds);
	else
		std::snprintf(text, sizeof(text), "%02lu:%02lu.%03lu", minutes, seconds, milliseconds);
	return String(text);
}

// StringData

WebVTTMuxerSegment::StringData::StringData(const String& text, int index): text(text), index(index)
{
}

Pick<Vector<unsigned char> > WebVTTMuxerSegment::StringData::segmentData(bool) const
{
	Vector<unsigned char> bytes(text.begin(), text.end());
	return Pick<Vector<unsigned char> >(bytes);
}

int WebVTTMuxerSegment::StringData::segmentIndex() const
{
	return index;
}

} } } // namespace Vornex::Tindral::Transcoding
