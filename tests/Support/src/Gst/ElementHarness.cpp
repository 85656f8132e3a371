/*
 * Wraps a GstHarness that lives as long as the object and turns its C calls into strings and
 * vectors. Caps are set before data is pushed; what the element puts out queues at the harness's
 * sink pad until it is pulled. Buffers and events pushed in are given away, while those pulled out
 * belong to the caller.
 */
#include "QuillonTest/Gst/ElementHarness.h"

#include <stdexcept>

namespace QuillonTest {

ElementHarness::ElementHarness(const std::string& factoryOrLaunch, bool launchDescription):
	_harness(launchDescription ? gst_harness_new_parse(factoryOrLaunch.c_str()) : gst_harness_new(factoryOrLaunch.c_str()))
{
	// The destructor does not run after this throw, and there is no harness to tear down.
	if (!_harness)
		throw std::runtime_error("cannot make a harness for " + factoryOrLaunch);
}

ElementHarness::~ElementHarness()
{
	if (_harness)
		gst_harness_teardown(_harness);
}

void ElementHarness::setInputCaps(const std::string& caps)
{
	gst_harness_set_src_caps_str(_harness, caps.c_str());
}

void ElementHarness::setOutputCaps(const std::string& caps)
{
	gst_harness_set_sink_caps_str(_harness, caps.c_str());
}

GstFlowReturn ElementHarness::push(GstBuffer* buffer)
{
	return gst_harness_push(_harness, buffer);
}

GstFlowReturn ElementHarness::pushBytes(const std::vector<std::uint8_t>& bytes, GstClockTime pts, GstClockTime duration)
{
	// The bytes are copied, so the caller may change or reuse the vector at once.
	GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
	GST_BUFFER_PTS(buffer) = pts;
	GST_BUFFER_DURATION(buffer) = duration;
	return push(buffer);
}

bool ElementHarness::pushEvent(GstEvent* event)
{
	return gst_harness_push_event(_harness, event);
}

bool ElementHarness::pushEos()
{
	return pushEvent(gst_event_new_eos());
}

bool ElementHarness::pushUpstreamEvent(GstEvent* event)
{
	return gst_harness_push_upstream_event(_harness, event);
}

std::vector<GstBuffer*> ElementHarness::pullAll()
{
	std::vector<GstBuffer*> buffers;
	// Does not wait: an empty queue ends the loop, so a buffer that a streaming thread delivers
	// later needs another call.
	while (GstBuffer* buffer = gst_harness_try_pull(_harness))
		buffers.push_back(buffer);
	return buffers;
}

// Like pullAll, without waiting; the caller unrefs each event with gst_event_unref, as unrefAll
// takes buffers only.
std::vector<GstEvent*> ElementHarness::pullEvents()
{
	std::vector<GstEvent*> events;
	while (GstEvent* event = gst_harness_try_pull_event(_harness))
		events.push_back(event);
	return events;
}

std::string ElementHarness::outputCaps() const
{
	GstCaps* caps = _harness->sinkpad ? gst_pad_get_current_caps(_harness->sinkpad) : nullptr;
	if (!caps)
		return "";
	gchar* text = gst_caps_to_string(caps);
	std::string result(text ? text : "");
	g_free(text);
	gst_caps_unref(caps);
	return result;
}

std::vector<std::uint8_t> ElementHarness::bytesOf(GstBuffer* buffer)
{
	std::vector<std::uint8_t> bytes(gst_buffer_get_size(buffer));
	// Copies across all memory blocks of the buffer and leaves the caller's reference alone.
	gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
	return bytes;
}

void ElementHarness::unrefAll(std::vector<GstBuffer*>& buffers)
{
	for (GstBuffer* buffer : buffers)
		gst_buffer_unref(buffer);
	// Leaves no released pointers behind, so a second call does nothing.
	buffers.clear();
}

} // namespace QuillonTest
