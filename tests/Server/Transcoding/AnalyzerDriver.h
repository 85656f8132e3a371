/*
 * Lets a test fill an analyzer from a real file and read its findings afterwards. The caller's
 * analyzer travels as user data to all signal handlers, so it must outlive the call to run, which
 * blocks until the pipeline has finished or the timeout has passed. decodebin raises its signals
 * from streaming threads, so the handlers may run beside the calling thread. The plugging handlers
 * hand the analyzer's answers back to decodebin, and the pad handler completes the pipeline while
 * it is already running.
 */
#ifndef QuillonTest_Transcoding_AnalyzerDriver_INCLUDED
#define QuillonTest_Transcoding_AnalyzerDriver_INCLUDED

// Runs "filesrc ! decodebin" with the analyzer's decodebin hooks, as the
// decoder stage will: each hook under the analyzer's mutex, every exposed
// pad recorded, tag-probed and ended in a fakesink.

#include "QuillonTest/Gst/PipelineRunner.h"
#include "Vornex/Tindral/Transcoding/GstMediaAnalyzer.h"

#include <Poco/Mutex.h>

#include <gst/gst.h>

#include <string>

namespace QuillonTest {

class AnalyzerDriver
{
public:
	typedef Vornex::Tindral::Transcoding::GstMediaAnalyzer Analyzer;
	typedef Vornex::Tindral::Transcoding::TranscodingMutex Mutex;

	static PipelineResult run(Analyzer& analyzer, const std::string& path, int timeoutMs = 10000)
	{
		GstElement* pipeline = gst_pipeline_new("Snapshot Pipeline");
		GstElement* source = gst_element_factory_make("filesrc", nullptr);
		GstElement* decodebin = gst_element_factory_make("decodebin", nullptr);
		g_object_set(source, "location", path.c_str(), nullptr);
		// With this off, decodebin does not expose streams of unknown type or outside its final
		// caps, so they never reach onPadAdded.
		g_object_set(decodebin, "expose-all-streams", FALSE, nullptr);
		gst_bin_add_many(GST_BIN(pipeline), source, decodebin, nullptr);
		gst_element_link(source, decodebin);
		// All handlers are connected before the pipeline starts, so no signal is missed.
		g_signal_connect(decodebin, "autoplug-select", G_CALLBACK(onSelect), &analyzer);
		g_signal_connect(decodebin, "autoplug-continue", G_CALLBACK(onContinue), &analyzer);
		g_signal_connect(decodebin, "unknown-type", G_CALLBACK(onUnknownType), &analyzer);
		g_signal_connect(decodebin, "pad-added", G_CALLBACK(onPadAdded), &analyzer);
		PipelineResult result = PipelineRunner::run(pipeline, timeoutMs);
		gst_object_unref(pipeline);
		return result;
	}

private:
	// decodebin acts on the returned number: try this factory, expose the pad as it is, or skip
	// the factory.
	static gint onSelect(GstElement*, GstPad* pad, GstCaps* caps, GstElementFactory* factory, gpointer data)
	{
		Analyzer* analyzer = static_cast<Analyzer*>(data);
		Poco::ScopedLock<Mutex> lock(analyzer->getMutex());
		return analyzer->autoPlugSelect(pad, caps, factory);
	}

	static gboolean onContinue(GstElement*, GstPad* pad, GstCaps* caps, gpointer data)
	{
		Analyzer* analyzer = static_cast<Analyzer*>(data);
		Poco::ScopedLock<Mutex> lock(analyzer->getMutex());
		return analyzer->autoPlugContinue(pad, caps);
	}

	static void onUnknownType(GstElement*, GstPad* pad, GstCaps* caps, gpointer data)
	{
		Analyzer* analyzer = static_cast<Analyzer*>(data);
		Poco::ScopedLock<Mutex> lock(analyzer->getMutex());
		analyzer->unknownType(pad, caps);
	}

	static void onPadAdded(GstElement* decodebin, GstPad* pad, gpointer data)
	{
		Analyzer* analyzer = static_cast<Analyzer*>(data);
		GstCaps* caps = gst_pad_get_current_caps(pad);
		// A pad may not have negotiated yet; the query then tells what it could carry. Both calls
		// return a reference, which is released below.
		if (!caps)
			caps = gst_pad_query_caps(pad, nullptr);
		{
			// The inner block ends the lock before the probe is added and the pad linked.
			Poco::ScopedLock<Mutex> lock(analyzer->getMutex());
			analyzer->processStream(pad, caps);
		}
		if (caps)
			gst_caps_unref(caps);
		// Added before the pad is linked, so the probe sees the stream from its first item on.
		gst_pad_add_probe(pad, Analyzer::DATA_PROBE_MASK, Analyzer::_tagProbe, analyzer, nullptr);

		GstElement* sink = gst_element_factory_make("fakesink", nullptr);
		// Without sync the file runs as fast as it decodes; without async the late sink does not
		// hold up the pipeline's state change.
		g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
		GstBin* bin = GST_BIN(gst_element_get_parent(decodebin));
		gst_bin_add(bin, sink);
		gst_object_unref(bin);
		GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
		gst_pad_link(pad, sinkPad);
		gst_object_unref(sinkPad);
		// A new element starts in the NULL state and would refuse data until it follows its
		// parent.
		gst_element_sync_state_with_parent(sink);
	}
};

} // namespace QuillonTest

#endif // QuillonTest_Transcoding_AnalyzerDriver_INCLUDED
