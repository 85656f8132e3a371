#include "Vornex/Tindral/Transcoding/LiveMuxerSegment.h"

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
	mutex(mutex)
{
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
	const GstClockTime streamTime = streamTimeOf(sample);
	if (!GST_CLOCK_TIME_IS_VALID(streamTime))
		return;
	// Declared before the lock: a last reference goes after the unlock.
	AutoPtr<Transcoder::Delegate> target;
	Poco::ScopedLock<TranscodingMutex> lock(mutex);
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

void LiveMuxerSegment::eosBeforeAnyData()
{
	sendEos();
}

void LiveMuxerSegment::onPipelineDidAdvance(unsigned long)
{
}

GstElement* LiveMuxerSegment::createAppSink()
{
	GstElement* appSink = createRequiredElement("appsink");
	if (!appSink)
		return nullptr;
	g_object_set(appSink, "async", FALSE, "sync", FALSE, nullptr);
	addElement(appSink);
	return appSink;
}

void LiveMuxerSegment::connectAppSink(GstElement* appSink, GCallback newSample, GCallback eos)
{
	if (!appSink)
		return;
	gst_app_sink_set_emit_signals(GST_APP_SINK(appSink), TRUE);
	g_signal_connect(appSink, "new-sample", newSample, this);
	g_signal_connect(appSink, "eos", eos, this);
}

void LiveMuxerSegment::disconnectAppSink(GstElement* appSink)
{
	if (appSink)
		g_signal_handlers_disconnect_by_data(appSink, this);
}

void LiveMuxerSegment::abandon()
{
	removeElements();
	if (_parent)
	{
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
		bytes->assign(map.data, map.data + map.size);
		gst_buffer_unmap(buffer, &map);
	}
	return Pick<Vector<unsigned char> >(bytes);
}

unsigned long LiveMuxerSegment::SampleData::timestamp() const
{
	return streamTimeOf(sample);
}

} } } // namespace Vornex::Tindral::Transcoding
