/*
 * Builds a chain of GStreamer elements in which a new element is linked behind the last one. The
 * chain's open end is _tailPad, an owned reference guarded by _segmentMutex that moves on with
 * each added element. Events enter at the front through the pad that feeds the chain. To take the
 * chain apart, unlinkElements() cuts its links and removeElements() drops the tail before the base
 * class removes the elements.
 */
#include "Vornex/Tindral/Transcoding/StraightPipelineSegment.h"

#include <vector>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

StraightPipelineSegment::StraightPipelineSegment(GstBin* parent, GstPad* srcPad):
	BasePipelineSegment(parent),
	_tailPad(srcPad ? GST_PAD(gst_object_ref(srcPad)) : nullptr)
{
}

StraightPipelineSegment::~StraightPipelineSegment()
{
	if (_tailPad)
		gst_object_unref(_tailPad);
}

// The pad is lent without a reference of its own; the segment may release it when the tail
// changes.
GstPad* StraightPipelineSegment::tailPad() const
{
	Poco::Mutex::ScopedLock lock(_segmentMutex);
	return _tailPad;
}

// Takes over the caller's reference to the new pad and releases the old one. Callers hold
// _segmentMutex.
void StraightPipelineSegment::replaceTail(GstPad* pad)
{
	if (_tailPad)
		gst_object_unref(_tailPad);
	_tailPad = pad;
}

void StraightPipelineSegment::addAndLinkElement(GstElement* element)
{
	Poco::Mutex::ScopedLock lock(_segmentMutex);
	addElement(element);
	GstPad* sink = element ? gst_element_get_static_pad(element, "sink") : nullptr;
	linkPads(_tailPad, sink, true);
	if (sink)
		gst_object_unref(sink);
	replaceTail(element ? gst_element_get_static_pad(element, "src") : nullptr);
}

// Links tail, element and capsfilter in that order, so the filter's source pad becomes the new
// tail and what follows receives just the formats in caps. The caps stay the caller's.
void StraightPipelineSegment::addAndLinkElementFiltered(GstElement* element, GstCaps* caps)
{
	Poco::Mutex::ScopedLock lock(_segmentMutex);
	addElement(element, true);
	GstElement* filter = createElement("capsfilter");
	if (filter)
	{
		addElement(filter);
		g_object_set(filter, "caps", caps, nullptr);
	}
	GstPad* sink = element ? gst_element_get_static_pad(element, "sink") : nullptr;
	linkPads(_tailPad, sink, true);
	if (sink)
		gst_object_unref(sink);
	GstPad* src = element ? gst_element_get_static_pad(element, "src") : nullptr;
	GstPad* filterSink = filter ? gst_element_get_static_pad(filter, "sink") : nullptr;
	linkPads(src, filterSink, true);
	if (src)
		gst_object_unref(src);
	if (filterSink)
		gst_object_unref(filterSink);
	// Runs once the element is linked on both sides.
	if (element)
		onElementAdded(element);
	replaceTail(filter ? gst_element_get_static_pad(filter, "src") : nullptr);
}

// Returns a new reference that the caller must release. Null covers a missing element or pad, an
// unlinked pad and a peer that belongs to no element.
GstElement* StraightPipelineSegment::getPeerElement(GstElement* element, const char* padName)
{
	if (!element)
		return nullptr;
	GstPad* pad = gst_element_get_static_pad(element, padName);
	if (!pad)
		return nullptr;
	GstPad* peer = gst_pad_get_peer(pad);
	gst_object_unref(pad);
	if (!peer)
		return nullptr;
	GstElement* result = gst_pad_get_parent_element(peer);
	gst_object_unref(peer);
	return result;
}

GstPad* StraightPipelineSegment::firstPadReffed()
{
	Poco::Mutex::ScopedLock lock(_segmentMutex);
	if (!_elements.empty())
		return gst_element_get_static_pad(_elements->front(), "sink");
	// With no elements this is the pad behind the tail, so its peer, which pushEvent() looks up,
	// is the tail itself.
	return _tailPad ? gst_pad_get_peer(_tailPad) : nullptr;
}

void StraightPipelineSegment::pushEvent(GstEvent* event)
{
	GstPad* first = firstPadReffed();
	GstPad* peer = first ? gst_pad_get_peer(first) : nullptr;
	if (peer)
	{
		// Pushing hands over the event, so it is released here just when there is no pad to push
		// to. The push starts at the upstream source pad, which makes the event enter the first
		// element.
		gst_pad_push_event(peer, event);
		gst_object_unref(peer);
	}
	else
		gst_event_unref(event);
	if (first)
		gst_object_unref(first);
}

void StraightPipelineSegment::unlinkElements()
{
	// Works on a copy, so that GStreamer's unlinking does not run under the segment mutex.
	std::vector<GstElement*> elements;
	{
		Poco::Mutex::ScopedLock lock(_segmentMutex);
		elements.assign(_elements.begin(), _elements.end());
	}
	if (elements.empty())
		return;
	if (GstElement* upstream = getPeerElement(elements.front(), "sink"))
	{
		gst_element_unlink(upstream, elements.front());
		gst_object_unref(upstream);
	}
	if (GstElement* downstream = getPeerElement(elements.back(), "src"))
	{
		gst_element_unlink(elements.back(), downstream);
		gst_object_unref(downstream);
	}
	// The neighbours outside the chain are cut off above; three elements leave the pairs 0-1 and
	// 1-2 for this loop.
	for (std::size_t i = 0; i + 1 < elements.size(); ++i)
		gst_element_unlink(elements[i], elements[i + 1]);
}

void StraightPipelineSegment::removeElements()
{
	{
		Poco::Mutex::ScopedLock lock(_segmentMutex);
		replaceTail(nullptr);
	}
	BasePipelineSegment::removeElements();
}

} } } // namespace Vornex::Tindral::Transcoding
