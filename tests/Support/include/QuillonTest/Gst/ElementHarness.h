#ifndef QuillonTest_Gst_ElementHarness_INCLUDED
#define QuillonTest_Gst_ElementHarness_INCLUDED

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

namespace QuillonTest {

class ElementHarness
	/// One element (or a launch description of a chain) between a test
	/// source pad and a test sink pad, on GstHarness: push caps, events and
	/// buffers in, collect what comes out.
	///
	///     ElementHarness harness("h264parse");
	///     harness.setInputCaps("video/x-h264,stream-format=byte-stream");
	///     harness.pushBytes(bytes, 0, 40 * GST_MSECOND);
	///     harness.pushEos();
	///     std::vector<GstBuffer*> out = harness.pullAll();
{
public:
	explicit ElementHarness(const std::string& factoryOrLaunch, bool launchDescription = false);
	~ElementHarness();
	ElementHarness(const ElementHarness&) = delete;
	ElementHarness& operator=(const ElementHarness&) = delete;

	GstHarness* harness() const { return _harness; }
	GstElement* element() const { return _harness ? _harness->element : nullptr; }

	void setInputCaps(const std::string& caps);
	void setOutputCaps(const std::string& caps);
	GstFlowReturn push(GstBuffer* buffer);
		/// Takes the buffer.
	GstFlowReturn pushBytes(const std::vector<std::uint8_t>& bytes, GstClockTime pts = GST_CLOCK_TIME_NONE,
		GstClockTime duration = GST_CLOCK_TIME_NONE);
	bool pushEvent(GstEvent* event);
	bool pushEos();
	bool pushUpstreamEvent(GstEvent* event);

	std::vector<GstBuffer*> pullAll();
		/// Every buffer waiting at the sink; the caller unrefs them (or uses
		/// unrefAll).
	std::vector<GstEvent*> pullEvents();
		/// Every event waiting at the sink (stream-start, caps, segment...).
	std::string outputCaps() const;
		/// The sink pad's current caps as text; "" without.

	static std::vector<std::uint8_t> bytesOf(GstBuffer* buffer);
	static void unrefAll(std::vector<GstBuffer*>& buffers);

private:
	GstHarness* _harness;
};

} // namespace QuillonTest

#endif
