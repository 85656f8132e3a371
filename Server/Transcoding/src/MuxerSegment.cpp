/*
 * Connects encoded branches to a muxer element, through a multiqueue when there are at least two.
 * Probes on the queue's source pads note when caps arrive, and once the expected number of pads
 * have theirs, checkUnblock removes the probes. The pad states are shared between the connecting
 * and the streaming threads and are guarded by _muxerMutex.
 */
#include "Vornex/Tindral/Transcoding/MuxerSegment.h"

#include "Vornex/Tindral/Subtitles/SubtitleData.h"
#include "Vornex/Tindral/Transcoding/GstUtils.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

MuxerSegment::MuxerSegment(GstBin* parent, Vornex::Foundation::AutoPtr<Topology::Muxer> muxer):
	BasePipelineSegment(parent),
	_muxer(muxer),
	_multiqueue(nullptr)
{
	if (_muxer && _muxer->branches.size() >= 2)
	{
		_multiqueue = createElement("multiqueue");
		if (_multiqueue)
		{
			addElement(_multiqueue);
			// The limits are 1000 buffers, 20 MiB and 10 s in nanoseconds. The cast matters
			// because a variadic call does not convert the value to the property's 64-bit type.
			g_object_set(_multiqueue, "max-size-buffers", 1000u, "max-size-bytes", 20971520u, "max-size-time",
				static_cast<guint64>(10000000000ULL), nullptr);
		}
	}
}

MuxerSegment::~MuxerSegment()
{
}

GstElement* MuxerSegment::createRequiredElement(const Vornex::Foundation::String& factoryName)
{
	GstElement* element = createElement(factoryName);
	if (!element)
		sendError(g_error_new(GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN, "Couldn't create element '%s'.",
			factoryName.c_str()));
	return element;
}

GstPad* MuxerSegment::requestPadByMediaType(GstElement* muxerElement, GstCaps* caps)
{
	if (!muxerElement)
		return nullptr;
	// The start of the caps name picks the pad template: "video/x-h264" asks for "video_%u", and
	// the muxer fills in the number. The caller owns the returned pad.
	const Vornex::Foundation::String name = GstUtils::getCapsName(caps);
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

MuxerSegment::PadState* MuxerSegment::stateForPad(GstPad* pad)
{
	// padProbe calls this with the mutex already held, which works because Poco::Mutex is
	// recursive. The returned pointer is into the list, so the caller needs that outer lock while
	// using it.
	Poco::Mutex::ScopedLock lock(_muxerMutex);
	for (PadState& state : _padStates)
	{
		if (state.pad == pad)
			return &state;
	}
	VXF_LOG_ERROR("Did not find state for pad!");
	return nullptr;
}

bool MuxerSegment::watching() const
{
	Poco::Mutex::ScopedLock lock(_muxerMutex);
	for (const PadState& state : _padStates)
	{
		if (state.probeId != 0)
			return true;
	}
	return false;
}

void MuxerSegment::connect(GstPad* srcPad, GstCaps* caps)
{
	Poco::Mutex::ScopedLock lock(_muxerMutex);
	if (!_multiqueue)
	{
		GstPad* sinkPad = requestMuxerSinkPad(caps);
		linkPads(srcPad, sinkPad, true);
		if (sinkPad)
			gst_object_unref(sinkPad);
		return;
	}
	GstPad* queueSink = nullptr;
	GstPad* queueSrc = nullptr;
	GstUtils::requestMultiQueuePads(_multiqueue, queueSink, queueSrc);
	GstPad* muxSink = requestMuxerSinkPad(caps);
	if (queueSrc)
	{
		// The probe is added before the pads are linked, so the first caps event cannot slip past.
		// Its type is not a blocking one: it watches while data flows on.
		const gulong probeId = gst_pad_add_probe(queueSrc, GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, _padProbe, this, nullptr);
		// The entry keeps a bare pointer, as the reference is given back below; it relies on the
		// multiqueue to keep the pad.
		_padStates.push_back(PadState{queueSrc, probeId, 0});
	}
	linkPads(queueSrc, muxSink, true);
	linkPads(srcPad, queueSink, true);
	for (GstPad* pad : {queueSink, queueSrc, muxSink})
	{
		if (pad)
			gst_object_unref(pad);
	}
}

GstPadProbeReturn MuxerSegment::_padProbe(GstPad* pad, GstPadProbeInfo* info, gpointer segment)
{
	return static_cast<MuxerSegment*>(segment)->padProbe(pad, info);
}

GstPadProbeReturn MuxerSegment::padProbe(GstPad* pad, GstPadProbeInfo* info)
{
	if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
	{
		GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
		VXF_LOG_DEBUG("Muxer::padProbe got event %s for pad %s", GST_EVENT_TYPE_NAME(event), GST_PAD_NAME(pad));
		// Called without _muxerMutex held, since the live stage takes the transcoding mutex in
		// there and the two are not nested here.
		if (GST_EVENT_TYPE(event) == GST_EVENT_EOS)
			eosBeforeAnyData();
		else if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS)
		{
			Poco::Mutex::ScopedLock lock(_muxerMutex);
			if (PadState* state = stateForPad(pad))
				state->state = 1;
			checkUnblock();
		}
		return GST_PAD_PROBE_PASS;
	}
	VXF_LOG_DEBUG("Muxer::padProbe blocking pad %s", GST_PAD_NAME(pad));
	return GST_PAD_PROBE_OK;
}

void MuxerSegment::checkUnblock()
{
	// Comparing with the branch count prevents an early finish: with three branches and two
	// connected, caps on both are not enough.
	if (!_muxer || _padStates.size() != _muxer->branches.size())
		return;
	for (const PadState& state : _padStates)
	{
		if (state.state == 0)
			return;
	}
	for (PadState& state : _padStates)
	{
		if (state.probeId != 0)
		{
			gst_pad_remove_probe(state.pad, state.probeId);
			// Zero marks a removed probe; watching and unlinkElements go by it, so no probe is
			// removed twice.
			state.probeId = 0;
		}
	}
	VXF_LOG_DEBUG("Muxer - Unblocking");
}

void MuxerSegment::unlinkElements()
{
	{
		// The watch must not outlive the segment it calls.
		Poco::Mutex::ScopedLock lock(_muxerMutex);
		for (PadState& state : _padStates)
		{
			if (state.probeId != 0)
				gst_pad_remove_probe(state.pad, state.probeId);
			state.probeId = 0;
		}
	}
	if (!_multiqueue)
		return;
	GstUtils::forEach(gst_element_iterate_pads(_multiqueue), [](const GValue* item)
	{
		GstPad* pad = GST_PAD(g_value_get_object(item));
		GstPad* peer = gst_pad_get_peer(pad);
		if (peer)
		{
			// gst_pad_unlink wants the source pad first, so the pad's direction decides the order.
			if (GST_PAD_IS_SINK(pad))
				gst_pad_unlink(peer, pad);
			else
				gst_pad_unlink(pad, peer);
			gst_object_unref(peer);
		}
		return true;
	});
}

} } } // namespace Vornex::Tindral::Transcoding
