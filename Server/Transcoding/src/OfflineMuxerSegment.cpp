#include "Vornex/Tindral/Transcoding/OfflineMuxerSegment.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

const unsigned long NOT_PAUSED = static_cast<unsigned long>(-1);

} // namespace

OfflineMuxerSegment::OfflineMuxerSegment(GstBin* parent, AutoPtr<Topology::Muxer> muxer, Delegate& delegate,
	const String& location):
	MuxerSegment(parent, muxer),
	_delegate(delegate),
	_muxerElement(nullptr),
	_fileSink(nullptr),
	_pauseProbeId(NOT_PAUSED),
	_inputsEnded(0)
{
	// No fast-start: the file is written front to back as it comes.
	_muxerElement = createElement("mp4mux");
	if (_muxerElement)
		addElement(_muxerElement);
	_fileSink = createElement("filesink");
	if (_fileSink)
	{
		g_object_set(_fileSink, "location", location.c_str(), nullptr);
		GstPad* sink = gst_element_get_static_pad(_fileSink, "sink");
		gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, _sinkProbe, this, nullptr);
		gst_object_unref(sink);
		addElement(_fileSink);
	}
	linkElements(_muxerElement, _fileSink, true);
}

OfflineMuxerSegment::~OfflineMuxerSegment()
{
}

GstPad* OfflineMuxerSegment::requestMuxerSinkPad(GstCaps* caps)
{
	const String name = GstUtils::getCapsName(caps);
	const char* pattern = nullptr;
	if (name.compare(0, 5, "video") == 0)
		pattern = "video_%u";
	else if (name.compare(0, 5, "audio") == 0)
		pattern = "audio_%u";
	else if (GstUtils::isSubtitleType(name))
		pattern = "subtitle_%u";
	if (!pattern || !_muxerElement)
	{
		VXF_LOG_ERROR("Unsupported Caps: %s", GstUtils::capsToStringDebug(caps).c_str());
		return nullptr;
	}
	return gst_element_request_pad_simple(_muxerElement, pattern);
}

void OfflineMuxerSegment::eosBeforeAnyData()
{
	// Only when every input ended while still watched does nothing more
	// come: a short stream (one subtitle cue) may well end before a slow
	// encoder's first caps, and the file must still be written.
	{
		Poco::Mutex::ScopedLock lock(_pauseLock);
		if (++_inputsEnded < static_cast<int>((*_muxer->branches).size()))
			return;
	}
	if (!_parent)
		return;
	GstBus* bus = gst_element_get_bus(GST_ELEMENT(_parent));
	if (bus)
	{
		gst_bus_post(bus, gst_message_new_eos(GST_OBJECT(bus)));
		gst_object_unref(bus);
	}
}

void OfflineMuxerSegment::unlinkElements()
{
	MuxerSegment::unlinkElements();
	if (_muxerElement && _fileSink)
		gst_element_unlink(_muxerElement, _fileSink);
}

void OfflineMuxerSegment::pause()
{
	Poco::Mutex::ScopedLock lock(_pauseLock);
	if (_pauseProbeId != NOT_PAUSED || !_fileSink)
		return;
	GstPad* sink = gst_element_get_static_pad(_fileSink, "sink");
	_pauseProbeId = gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, _pauseProbe, this, nullptr);
	gst_object_unref(sink);
}

void OfflineMuxerSegment::resume()
{
	Poco::Mutex::ScopedLock lock(_pauseLock);
	if (_pauseProbeId == NOT_PAUSED || !_fileSink)
		return;
	GstPad* sink = gst_element_get_static_pad(_fileSink, "sink");
	gst_pad_remove_probe(sink, _pauseProbeId);
	gst_object_unref(sink);
	_pauseProbeId = NOT_PAUSED;
}

bool OfflineMuxerSegment::paused() const
{
	Poco::Mutex::ScopedLock lock(_pauseLock);
	return _pauseProbeId != NOT_PAUSED;
}

GstPadProbeReturn OfflineMuxerSegment::_pauseProbe(GstPad*, GstPadProbeInfo*, gpointer)
{
	return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OfflineMuxerSegment::_sinkProbe(GstPad* pad, GstPadProbeInfo* info, gpointer segment)
{
	static_cast<OfflineMuxerSegment*>(segment)->sinkProbe(pad, info);
	return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OfflineMuxerSegment::sinkProbe(GstPad*, GstPadProbeInfo* info)
{
	if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER)
	{
		GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
		if (buffer && GST_BUFFER_PTS_IS_VALID(buffer))
			_delegate.updatePosition(GST_BUFFER_PTS(buffer));
	}
	else if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
		&& GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_SEGMENT)
		VXF_LOG_DEBUG("Sink Probe received Segment event");
	return GST_PAD_PROBE_OK;
}

} } } // namespace Vornex::Tindral::Transcoding
