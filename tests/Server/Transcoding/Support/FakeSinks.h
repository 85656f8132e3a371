#ifndef QuillonTest_FakeSinks_INCLUDED
#define QuillonTest_FakeSinks_INCLUDED

// Ends a pad in a new fakesink of the pipeline: no clock sync, no wait for
// preroll.

#include <gst/gst.h>

namespace QuillonTest {

inline GstElement* linkToNewFakesink(GstElement* pipeline, GstPad* pad)
{
	GstElement* sink = gst_element_factory_make("fakesink", nullptr);
	g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
	gst_bin_add(GST_BIN(pipeline), sink);
	GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
	gst_pad_link(pad, sinkPad);
	gst_object_unref(sinkPad);
	gst_element_sync_state_with_parent(sink);
	return sink;
}

} // namespace QuillonTest

#endif
