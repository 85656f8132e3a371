/*
 * Owns the GStreamer elements that one stage puts into a parent bin, and links them, reports their
 * errors and takes them out again. An element from createElement goes through addElement, which
 * holds a reference to it until removeElement or removeElements gives it back. The link helpers
 * log the names of both sides and can post an error on the parent's bus through sendError.
 * deleteInstance ends the object: it unlinks, removes the elements, releases the parent and
 * deletes itself.
 */
#include "Vornex/Tindral/Transcoding/BasePipelineSegment.h"

#include "Vornex/Tindral/Transcoding/GstUtils.h"

#include <vector>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

using Vornex::Foundation::String;

namespace {

// gst_element_get_name returns a copy that has to be freed. A null element gives printable text,
// so log and error formats can use the result directly.
String elementName(GstElement* element)
{
	if (!element)
		return "(null)";
	gchar* name = gst_element_get_name(element);
	String result(name ? name : "");
	g_free(name);
	return result;
}

// The parent comes with its own reference, dropped once the name is read. A pad without a parent
// element gives "(null)", just like a null pad.
String padParentName(GstPad* pad)
{
	if (!pad)
		return "(null)";
	GstElement* parent = gst_pad_get_parent_element(pad);
	String result = elementName(parent);
	if (parent)
		gst_object_unref(parent);
	return result;
}

} // namespace

BasePipelineSegment::BasePipelineSegment(GstBin* parent): _parent(parent)
{
	// This reference keeps the bin alive until deleteInstance drops it. A null parent is only
	// logged, so the other methods test _parent before they use it.
	if (_parent)
		gst_object_ref(_parent);
	else
		VXF_LOG_WARN("Parent can't be NULL!");
}

// Releases neither the elements nor the parent; deleteInstance does both before it deletes the
// object.
BasePipelineSegment::~BasePipelineSegment()
{
}

GQuark BasePipelineSegment::errorDomain()
{
	// GLib keeps the pointer and makes no copy, so the text must live as long as the process, as a
	// literal does.
	return g_quark_from_static_string("Decoder");
}

Logging::Tag BasePipelineSegment::vxf_getLoggingTag() const
{
	return _parent ? GstUtils::getLoggingTag(GST_OBJECT(_parent)) : Logging::Tag();
}

Vornex::Foundation::List<GstElement*> BasePipelineSegment::elements() const
{
	Poco::Mutex::ScopedLock lock(_segmentMutex);
	return _elements;
}

GstElement* BasePipelineSegment::createElement(const String& factoryName)
{
	// With a null name GStreamer generates a unique one. The new element has a floating reference,
	// which addElement takes over.
	GstElement* element = gst_element_factory_make(factoryName.c_str(), nullptr);
	if (!element)
		VXF_LOG_ERROR("Couldn't create element '%s'.", factoryName.c_str());
	return element;
}

// The inner block releases the mutex before onElementAdded runs, so the hook is not called under
// this lock.
void BasePipelineSegment::addElement(GstElement* element, bool noNotify)
{
	{
		Poco::Mutex::ScopedLock lock(_segmentMutex);
		if (!element)
		{
			VXF_LOG_ERROR("Trying to add a null element");
			return;
		}
		// Turns the floating reference into the segment's own. The bin takes another one, so the
		// element outlives its removal from the bin.
		gst_object_ref_sink(element);
		_elements.push_back(element);
		if (_parent)
		{
			// The element needs its parent before it can follow the parent's state. Without the
			// sync, an element added to a running bin would stay stopped.
			gst_bin_add(_parent, element);
			gst_element_sync_state_with_parent(element);
		}
	}
	if (!noNotify)
		onElementAdded(element);
}

void BasePipelineSegment::onElementAdded(GstElement*)
{
}

void BasePipelineSegment::unlinkElements()
{
}

void BasePipelineSegment::sendLinkError(const char* upstreamName, const char* downstreamName)
{
	sendError(g_error_new(errorDomain(), 0, "Couldn't link element '%s' with '%s'.", upstreamName, downstreamName));
}

bool BasePipelineSegment::linkElements(GstElement* upstream, GstElement* downstream, bool sendErrorOnFailure)
{
	const String upstreamName = elementName(upstream);
	const String downstreamName = elementName(downstream);
	// A null on either side skips the link call and takes the same failure path as a refused link.
	if (upstream && downstream && gst_element_link(upstream, downstream))
	{
		VXF_LOG_LOG("Linking element '%s' with '%s' succeeded.", upstreamName.c_str(), downstreamName.c_str());
		return true;
	}
	VXF_LOG_ERROR("Linking element '%s' with '%s' failed.", upstreamName.c_str(), downstreamName.c_str());
	if (sendErrorOnFailure)
		sendLinkError(upstreamName.c_str(), downstreamName.c_str());
	return false;
}

bool BasePipelineSegment::linkPads(GstPad* srcPad, GstPad* sinkPad, bool sendErrorOnFailure)
{
	const String upstreamName = padParentName(srcPad);
	const String downstreamName = padParentName(sinkPad);
	if (!srcPad || !sinkPad)
	{
		VXF_LOG_ERROR("Trying to link a null pad");
		// Without an error on the bus nobody would learn that the stage is
		// broken, and a request waiting for its output would stall.
		if (sendErrorOnFailure)
			sendLinkError(upstreamName.c_str(), downstreamName.c_str());
		return false;
	}
	const GstPadLinkReturn result = gst_pad_link(srcPad, sinkPad);
	// GST_PAD_LINK_OK is 0 and the failures are negative, for example -4 when the formats have
	// nothing in common.
	if (GST_PAD_LINK_SUCCESSFUL(result))
	{
		VXF_LOG_LOG("Linking element '%s' with '%s' succeeded.", upstreamName.c_str(), downstreamName.c_str());
		return true;
	}
	// The caps serve the failure message only. Each query returns a reference, which is dropped
	// below.
	GstCaps* srcCaps = gst_pad_query_caps(srcPad, nullptr);
	GstCaps* sinkCaps = gst_pad_query_caps(sinkPad, nullptr);
	VXF_LOG_ERROR("Linking element '%s' with '%s' failed (%i).\nCouldn't link caps '%s'\nwith '%s'.",
		upstreamName.c_str(), downstreamName.c_str(), static_cast<int>(result),
		GstUtils::capsToString(srcCaps).c_str(), GstUtils::capsToString(sinkCaps).c_str());
	if (srcCaps)
		gst_caps_unref(srcCaps);
	if (sinkCaps)
		gst_caps_unref(sinkCaps);
	if (sendErrorOnFailure)
		sendLinkError(upstreamName.c_str(), downstreamName.c_str());
	return false;
}

// Takes ownership of the error on every path, so callers must not free it. The message holds its
// own copy, which is why the error can be freed before posting.
void BasePipelineSegment::sendError(GError* error)
{
	if (!error)
		return;
	GstMessage* message = gst_message_new_error(nullptr, error, nullptr);
	g_error_free(error);
	if (!_parent)
	{
		gst_message_unref(message);
		return;
	}
	GstBus* bus = gst_element_get_bus(GST_ELEMENT(_parent));
	if (bus)
	{
		// Posting hands the message to the bus; only the paths that don't post have to unref it.
		gst_bus_post(bus, message);
		gst_object_unref(bus);
	}
	else
		gst_message_unref(message);
}

void BasePipelineSegment::removeElement(GstElement* element)
{
	{
		Poco::Mutex::ScopedLock lock(_segmentMutex);
		// An element that was removed before is no longer in the list, so a second call returns
		// here and doesn't drop a reference twice.
		if (!element || !_elements.contains(element))
			return;
		_elements->remove(element);
	}
	// The bin is asked from the element itself, so removal also works when the element sits in
	// another bin than _parent.
	GstObject* bin = gst_object_get_parent(GST_OBJECT(element));
	if (bin)
	{
		gst_bin_remove(GST_BIN(bin), element);
		gst_object_unref(bin);
	}
	// GStreamer requires the NULL state before the last reference goes, so this has to precede the
	// unref.
	gst_element_set_state(element, GST_STATE_NULL);
	gst_object_unref(element);
}

void BasePipelineSegment::removeElements()
{
	std::vector<GstElement*> elements(_elements.begin(), _elements.end());
	// Three passes, each from the last added element to the first: all leave their bins, then all
	// are stopped, then all are released. No element is freed while another is still shutting
	// down.
	for (auto it = elements.rbegin(); it != elements.rend(); ++it)
	{
		GstObject* bin = gst_object_get_parent(GST_OBJECT(*it));
		if (bin)
		{
			gst_bin_remove(GST_BIN(bin), *it);
			gst_object_unref(bin);
		}
	}
	for (auto it = elements.rbegin(); it != elements.rend(); ++it)
		gst_element_set_state(*it, GST_STATE_NULL);
	for (auto it = elements.rbegin(); it != elements.rend(); ++it)
		gst_object_unref(*it);
	_elements.clear();
}

// Must be the last call on the object, which must have been made with new. Unlinking comes first
// because it may still need the elements, and the parent goes last.
void BasePipelineSegment::deleteInstance()
{
	unlinkElements();
	removeElements();
	if (_parent)
	{
		gst_object_unref(_parent);
		_parent = nullptr;
	}
	delete this;
}

} } } // namespace Vornex::Tindral::Transcoding
