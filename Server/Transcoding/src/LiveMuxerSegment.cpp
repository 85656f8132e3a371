/*
 * Passes muxed output from a GStreamer appsink to a weakly held delegate, together with the names
 * of the playlists the muxer feeds. For a pulled sample, newSample first reports its stream time,
 * then updates the statistics and sends the bytes wrapped in a SampleData. Those delegate calls
 * run under the shared transcoding mutex. Teardown goes the other way round: signals are
 * disconnected first, then links are cut, and a stage whose last reference would go under the lock
 * is handed to an executor.
 */
#include "Vornex/Tindral/Transcoding/LiveMuxerSegment.h"

#include <cstdio>

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"

#include <Poco/ScopedLock.h>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Pick;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Foundation::WeakPtr;

LiveMuxerSegment::LiveMuxerSegment(GstBin* parent, AutoPtr<LiveTopology::LiveMuxer> muxer,
	WeakPtr<Transcoder::Delegate> delegate, TranscodingMutex mutex, unsigned long initialSeekTime):
	MuxerSegment(parent, AutoPtr<Topology::Muxer>(muxer)),
	delegate(delegate),
	initialSeekTime(initialSeekTime),
	pipelinePosition(GST_CLOCK_TIME_NONE),
	mutex(mutex),
	appSink(nullptr),
	statisticsPrintCount(0),
	_appSinkUpstream(nullptr)
{
	statistics.reset();
}

LiveMuxerSegment::~LiveMuxerSegment()
{
}

AutoPtr<LiveTopology::LiveMuxer> LiveMuxerSegment::muxer() const
{
	return _muxer.cast<LiveTopology::LiveMuxer>();
}

Set<String> LiveMuxerSegment::playlistNames() const
{
	Set<String> names;
	AutoPtr<LiveTopology::LiveMuxer> liveMuxer = muxer();
	if (!liveMuxer)
		return names;
	for (const AutoPtr<LiveTopology::Playlist>& playlist : liveMuxer->playlists)
	{
		if (playlist)
			names->insert(playlist->playlistName());
	}
	return names;
}

// Prefers PTS and falls back to DTS, then maps the time through the segment. With a segment start
// of 10 s and a segment time of 0, a PTS of 12 s gives 2 s. A time outside the segment, like a
// missing one, gives GST_CLOCK_TIME_NONE.
GstClockTime LiveMuxerSegment::streamTimeOf(GstSample* sample)
{
	if (!sample)
		return GST_CLOCK_TIME_NONE;
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	const GstSegment* segment = gst_sample_get_segment(sample);
	if (!buffer || !segment || segment->format != GST_FORMAT_TIME)
		return GST_CLOCK_TIME_NONE;
	GstClockTime time = GST_BUFFER_PTS(buffer);
	if (!GST_CLOCK_TIME_IS_VALID(time))
		time = GST_BUFFER_DTS(buffer);
	if (!GST_CLOCK_TIME_IS_VALID(time))
		return GST_CLOCK_TIME_NONE;
	return gst_segment_to_stream_time(segment, GST_FORMAT_TIME, time);
}

void LiveMuxerSegment::receivedSample(GstSample* sample)
{
	// A null sample ends here too, because streamTimeOf gives no valid time for it; newSample
	// relies on that.
	const GstClockTime streamTime = streamTimeOf(sample);
	if (!GST_CLOCK_TIME_IS_VALID(streamTime))
		return;
	// Declared before the lock: a last reference goes after the unlock.
	AutoPtr<Transcoder::Delegate> target;
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	// The weak pointer is resolved under the lock. A delegate that has already gone just means the
	// report is dropped.
	target = delegate.get();
	if (target)
		target->receivedSample(playlistNames(), streamTime);
}

void LiveMuxerSegment::sendData(const Transcoder::Delegate::Data& data)
{
	AutoPtr<Transcoder::Delegate> target;
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	target = delegate.get();
	if (target)
		target->newData(playlistNames(), data);
}

void LiveMuxerSegment::sendEos()
{
	AutoPtr<Transcoder::Delegate> target;
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
	target = delegate.get();
	if (target)
		target->eos(playlistNames());
}

// The pad probe of the base class calls this when an EOS passes a pad that is still being watched,
// so the delegate hears of the end even if the appsink has had no sample.
void LiveMuxerSegment::eosBeforeAnyData()
{
	sendEos();
}

void LiveMuxerSegment::onPipelineDidAdvance(unsigned long)
{
}

// The list is taken by value, so its references keep the stages alive through both loops, and the
// second loop can tell a stage that nobody else holds by its count.
void LiveMuxerSegment::advancePipeline(Vornex::Foundation::List<AutoPtr<MuxerSegment> > segments, unsigned long position)
{
	for (const AutoPtr<MuxerSegment>& segment : segments)
	{
		LiveMuxerSegment* live = dynamic_cast<LiveMuxerSegment*>(segment.get());
		if (!live)
			continue;
		// Positions only move forward: at 5000 a call with 3000 changes nothing, while 7000 is
		// stored and announced. GST_CLOCK_TIME_NONE needs its own test, since as the largest value
		// it would never be below a position.
		if (live->pipelinePosition == GST_CLOCK_TIME_NONE || live->pipelinePosition < position)
		{
			live->pipelinePosition = position;
			live->onPipelineDidAdvance(position);
		}
	}
	// References are dropped under the lock, so a count of one cannot fall
	// meanwhile: the copy holds the last one of a stage let go.
	for (const AutoPtr<MuxerSegment>& segment : segments)
	{
		LiveMuxerSegment* live = dynamic_cast<LiveMuxerSegment*>(segment.get());
		if (live && live->referenceCount() == 1)
			live->letGoWhenLockIsFree();
	}
}

// Queues a callback that owns a reference. When the caller's list is destroyed the stage therefore
// survives, and its destruction moves to the executor.
void LiveMuxerSegment::letGoWhenLockIsFree()
{
	Vornex::Foundation::AsyncExecutor::defaultExecutor()->run<void>(Vornex::Foundation::Callback<void,
		Vornex::Foundation::NullType>(this, &LiveMuxerSegment::lockIsFree,
		Vornex::Foundation::ReferenceOwnershipPolicy<LiveMuxerSegment>()));
}

void LiveMuxerSegment::lockIsFree()
{
	// The callback holding the reference goes after this returns.
	TranscodingMutex pipelineMutex = mutex;
	// Acquiring the mutex once is the whole job: it waits until the present holder has left. The
	// lock refers to the local copy, not to the member.
	Poco::ScopedLock<TranscodingMutex> lock(pipelineMutex);
}

void LiveMuxerSegment::attachAppSink()
{
	appSink = createRequiredElement("appsink");
	if (!appSink)
		return;
	// Without "async" the sink does not hold up state changes while waiting for a first buffer,
	// and without "sync" samples come out as soon as they are muxed instead of at their clock
	// time.
	g_object_set(appSink, "async", FALSE, "sync", FALSE, nullptr);
	addElement(appSink);
	// An appsink emits no "new-sample" by default, so the handler below depends on this switch.
	gst_app_sink_set_emit_signals(GST_APP_SINK(appSink), TRUE);
	g_signal_connect(appSink, "new-sample", G_CALLBACK(_newSample), this);
	g_signal_connect(appSink, "eos", G_CALLBACK(_eos), this);
}

void LiveMuxerSegment::attachAppSink(GstElement* upstream)
{
	attachAppSink();
	// The upstream element is remembered only after a successful link, so unlinkElements undoes
	// nothing that was not made.
	if (linkElements(upstream, appSink, true))
		_appSinkUpstream = upstream;
}

void LiveMuxerSegment::unlinkElements()
{
	// No more calls into a stage that is going away.
	if (appSink)
		g_signal_handlers_disconnect_by_data(appSink, this);
	// The base removes its probes and the multiqueue links; the link into the appsink belongs to
	// this class and is cut below.
	MuxerSegment::unlinkElements();
	if (_appSinkUpstream)
		gst_element_unlink(_appSinkUpstream, appSink);
	_appSinkUpstream = nullptr;
}

GstFlowReturn LiveMuxerSegment::_newSample(GstAppSink* sink, gpointer self)
{
	return static_cast<LiveMuxerSegment*>(self)->newSample(sink);
}

void LiveMuxerSegment::_eos(GstAppSink* sink, gpointer self)
{
	static_cast<LiveMuxerSegment*>(self)->appSinkEos(sink);
}

void LiveMuxerSegment::appSinkEos(GstAppSink*)
{
	sendEos();
}

GstFlowReturn LiveMuxerSegment::newSample(GstAppSink* sink)
{
	// The pulled sample is a reference owned by this method and is released at the end. A null
	// result, as at end of stream, is not treated as a flow error.
	GstSample* sample = gst_app_sink_pull_sample(sink);
	receivedSample(sample);
	if (!sample)
		return GST_FLOW_OK;
	GstBuffer* buffer = gst_sample_get_buffer(sample);
	if (buffer)
	{
		// Statistics prefer DTS, unlike streamTimeOf, because PTS can step backwards where frames
		// are reordered. The flag tells checkOutputTime which of the two it gets.
		const bool hasDts = GST_BUFFER_DTS_IS_VALID(buffer);
		const GstClockTime time = hasDts ? GST_BUFFER_DTS(buffer) : GST_BUFFER_PTS(buffer);
		checkOutputTime(time, hasDts);
		statistics.update(time, gst_buffer_get_size(buffer));
		// The time the delegate takes is not transcoding time.
		statistics.beginPause();
		{
			// This object takes its own reference to the sample and is destroyed with the block,
			// still inside the pause.
			SampleData data(this, sample);
			sendData(data);
		}
		statistics.endPause();
		const Vornex::Foundation::String line = statisticsLine(statistics, lastStatisticsPrint, statisticsPrintCount);
		if (!line.empty())
			logStatistics(line);
	}
	gst_sample_unref(sample);
	return GST_FLOW_OK;
}

void LiveMuxerSegment::checkOutputTime(GstClockTime, bool)
{
}

void LiveMuxerSegment::logStatistics(const String& line)
{
	VXF_LOG_INFO("%s", line.c_str());
}

void LiveMuxerSegment::abandon()
{
	removeElements();
	if (_parent)
	{
		// Clearing the pointer afterwards keeps a second call from giving up the parent reference
		// again.
		gst_object_unref(_parent);
		_parent = nullptr;
	}
}

// SampleData

LiveMuxerSegment::SampleData::SampleData(LiveMuxerSegment* segment, GstSample* sample):
	segment(segment),
	sample(sample ? gst_sample_ref(sample) : nullptr)
{
}

LiveMuxerSegment::SampleData::~SampleData()
{
	if (sample)
		gst_sample_unref(sample);
}

Pick<Vector<unsigned char> > LiveMuxerSegment::SampleData::segmentData(bool) const
{
	Vector<unsigned char> bytes;
	GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
	GstMapInfo map;
	if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ))
	{
		// The bytes must be copied before the unmap, which ends the validity of map.data. A
		// missing buffer or a failed mapping yields an empty vector.
		bytes->assign(map.data, map.data + map.size);
		gst_buffer_unmap(buffer, &map);
	}
	return Pick<Vector<unsigned char> >(bytes);
}

unsigned long LiveMuxerSegment::SampleData::timestamp() const
{
	return streamTimeOf(sample);
}

Vornex::Foundation::String LiveMuxerSegment::statisticsLine(const TranscodeStatistics& statistics,
	Poco::Timestamp& lastPrint, int& printCount)
{
	// Intervals are in microseconds: 10 s while the figures are not accurate, otherwise 1 s until
	// six lines have been printed and 5 s from then on.
	Poco::Timestamp::TimeDiff interval = 10000000;
	if (statistics.accurate)
		interval = printCount < 6 ? 1000000 : 5000000;
	if (lastPrint.elapsed() <= interval)
		return Vornex::Foundation::String();
	const double bitrate = statistics.getAverageBitrateTotal();
	// Written as a negation so that a NaN is turned away as well. Leaving before lastPrint is
	// updated lets the next sample try again at once.
	if (!(bitrate > 0.0))
		return Vornex::Foundation::String();
	lastPrint.update();
	++printCount;
	char line[160];
	// A rate of 1.5 prints as 150%, and a bitrate of 2500.7 is cut to 2500. Text beyond the buffer
	// would be truncated, not overrun it.
	std::snprintf(line, sizeof(line), "Transcoding Rate: %i%% realtime, Average Bitrate: %ikbps %s",
		static_cast<int>(statistics.getTranscodingRate() * 100.0), static_cast<int>(bitrate),
		statistics.accurate ? "(accurate)" : "(not accurate - transcoding throttled)");
	return Vornex::Foundation::String(line);
}

} } } // namespace Vornex::Tindral::Transcoding
