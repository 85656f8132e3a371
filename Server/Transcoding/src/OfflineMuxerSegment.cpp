#include "Vornex/Tindral/Transcoding/OfflineMuxerSegment.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace {

const unsigned long NOT_PAUSED = static_cast<unsigned long>(-1);

} // namespace

OfflineMuxerSegment::OfflineMuxerSegment(GstBin* parent, AutoPtr<Topology::Muxer> muxer, Delegate& delegate,
	const String& location):
	MuxerSegment(parent, muxer),
	delegate(delegate),
	muxerElement(nullptr),
	fileSink(nullptr),
	pauseProbeId(NOT_PAUSED),
	_sinkProbeId(0),
	_inputsEnded(0),
	_holding(muxer && muxer->branches.size() >= 2)
{
	// No property of mp4mux is set: the index goes at the end of the file.
	muxerElement = createRequiredElement("mp4mux");
	if (muxerElement)
		addElement(muxerElement);
	fileSink = createRequiredElement("filesink");
	if (fileSink)
	{
		g_object_set(fileSink, "location", location.c_str(), nullptr);
		GstPad* pad = gst_element_get_static_pad(fileSink, "sink");
		_sinkProbeId = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, _sinkProbe, this, nullptr);
		gst_object_unref(pad);
		addElement(fileSink);
	}
	linkElements(muxerElement, fileSink, true);
}

OfflineMuxerSegment::~OfflineMuxerSegment()
{
}

GstPad* OfflineMuxerSegment::requestMuxerSinkPad(GstCaps* caps)
{
	GstPad* pad = requestPadByMediaType(muxerElement, caps);
	if (!pad)
		return nullptr;
	// mp4mux refuses new pads once it has started, and it starts as soon as
	// every pad it has holds data: an early subtitle cue (or gap) must not
	// reach it before the other tracks have their pads.
	Poco::Mutex::ScopedLock lock(_holdLock);
	if (_holding)
	{
		const gulong probeId = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, _holdProbe, nullptr, nullptr);
		_holds.push_back(Hold{GST_PAD(gst_object_ref(pad)), probeId});
		if (_holds.size() >= (*_muxer->branches).size())
			releaseHoldsLocked();
	}
	return pad;
}

void OfflineMuxerSegment::releaseInputs()
{
	Poco::Mutex::ScopedLock lock(_holdLock);
	releaseHoldsLocked();
}

void OfflineMuxerSegment::releaseHoldsLocked()
{
	if (_holding)
		VXF_LOG_DEBUG("Muxer - Releasing held inputs");
	_holding = false;
	for (const Hold& hold : _holds)
	{
		if (hold.probeId)
			gst_pad_remove_probe(hold.pad, hold.probeId);
		gst_object_unref(hold.pad);
	}
	_holds.clear();
}

void OfflineMuxerSegment::endInputs()
{
	releaseInputs();
	resume();
	if (!muxerElement)
		return;
	gst_element_foreach_sink_pad(muxerElement, [](GstElement*, GstPad* pad, gpointer) -> gboolean
	{
		gst_pad_send_event(pad, gst_event_new_eos());
		return TRUE;
	}, nullptr);
}

GstPadProbeReturn OfflineMuxerSegment::_holdProbe(GstPad*, GstPadProbeInfo* info, void*)
{
	// Stream set-up passes so that every input is negotiated; what would let
	// the muxer start (data, a gap, the end of stream) waits.
	if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		const GstEventType type = GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info));
		if (type != GST_EVENT_GAP && type != GST_EVENT_EOS)
			return GST_PAD_PROBE_PASS;
	}
	return GST_PAD_PROBE_OK;
}

void OfflineMuxerSegment::unlinkElements()
{
	if (fileSink && _sinkProbeId)
	{
		GstPad* pad = gst_element_get_static_pad(fileSink, "sink");
		gst_pad_remove_probe(pad, _sinkProbeId);
		gst_object_unref(pad);
		_sinkProbeId = 0;
	}
	releaseInputs();
	MuxerSegment::unlinkElements();
	if (muxerElement && fileSink)
		gst_element_unlink(muxerElement, fileSink);
}

void OfflineMuxerSegment::eosBeforeAnyData()
{
	// Only when every input ended while still watched does nothing more
	// come: a short stream (one subtitle cue) may well end before a slow
	// encoder's first caps, and the file must still be written.
	{
		Poco::Mutex::ScopedLock lock(pauseLock);
		if (++_inputsEnded < static_cast<int>((*_muxer->branches).size()))
			return;
	}
	if (!_parent)
		return;
	GstBus* bus = gst_element_get_bus(GST_ELEMENT(_parent));
	if (!bus)
		return;
	gst_bus_post(bus, gst_message_new_eos(GST_OBJECT(bus)));
	gst_object_unref(bus);
}

void OfflineMuxerSegment::pause()
{
	Poco::Mutex::ScopedLock lock(pauseLock);
	if (pauseProbeId != NOT_PAUSED || !fileSink)
		return;
	GstPad* pad = gst_element_get_static_pad(fileSink, "sink");
	pauseProbeId = gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, _pauseProbe, this, nullptr);
	gst_object_unref(pad);
}

void OfflineMuxerSegment::resume()
{
	Poco::Mutex::ScopedLock lock(pauseLock);
	if (pauseProbeId == NOT_PAUSED || !fileSink)
		return;
	GstPad* pad = gst_element_get_static_pad(fileSink, "sink");
	gst_pad_remove_probe(pad, pauseProbeId);
	gst_object_unref(pad);
	pauseProbeId = NOT_PAUSED;
}

bool OfflineMuxerSegment::paused() const
{
	Poco::Mutex::ScopedLock lock(pauseLock);
	return pauseProbeId != NOT_PAUSED;
}

GstPadProbeReturn OfflineMuxerSegment::_pauseProbe(GstPad*, GstPadProbeInfo*, void*)
{
	return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OfflineMuxerSegment::_sinkProbe(GstPad* pad, GstPadProbeInfo* info, void* self)
{
	static_cast<OfflineMuxerSegment*>(self)->sinkProbe(pad, info);
	return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OfflineMuxerSegment::sinkProbe(GstPad*, GstPadProbeInfo* info)
{
	if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
	{
		GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		if (buffer && GST_BUFFER_PTS_IS_VALID(buffer))
			delegate.updatePosition(GST_BUFFER_PTS(buffer));
	}
	else if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		if (event && GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT)
			VXF_LOG_DEBUG("Sink Probe received Segment event");
	}
	return GST_PAD_PROBE_OK;
}

} } } // namespace Vornex::Tindral::Transcoding
