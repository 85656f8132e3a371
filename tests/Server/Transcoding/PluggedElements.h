#ifndef QuillonTest_PluggedElements_INCLUDED
#define QuillonTest_PluggedElements_INCLUDED

// Runs a launch line to its end and reports which element factories the
// pipeline (decodebin included) plugged, to show that autoplugging picks
// our elements by their rank.

#include "QuillonTest/Gst/PipelineRunner.h"

#include <gst/gst.h>

#include <mutex>
#include <set>
#include <string>

namespace QuillonTest {

struct PluggedRun
{
	PipelineResult result;
	std::set<std::string> factories;
	std::set<std::string> plugins; /// the plug-ins of those factories
};

inline void onDeepElementAdded(GstBin*, GstBin*, GstElement* element, gpointer data)
{
	GstElementFactory* factory = gst_element_get_factory(element);
	if (!factory)
		return;
	PluggedRun* run = static_cast<PluggedRun*>(data);
	// Elements are added from each stream's thread at once.
	static std::mutex mutex;
	std::lock_guard<std::mutex> lock(mutex);
	run->factories.insert(GST_OBJECT_NAME(factory));
	if (const gchar* plugin = gst_plugin_feature_get_plugin_name(GST_PLUGIN_FEATURE(factory)))
		run->plugins.insert(plugin);
}

inline void listPlugged(GstElement* pipeline, PluggedRun& run)
	/// Adds to run the factories and plug-ins that pipeline plugs.
{
	g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(onDeepElementAdded), &run);
}

inline PluggedRun runAndListPlugged(const std::string& launch, int timeoutMs)
{
	PluggedRun run;
	GError* error = nullptr;
	GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
	if (error)
	{
		run.result.errorText = error->message;
		g_error_free(error);
	}
	if (!pipeline)
		return run;
	run.result.parsed = true;
	listPlugged(pipeline, run);
	run.result = PipelineRunner::run(pipeline, timeoutMs);
	gst_object_unref(pipeline);
	return run;
}

} // namespace QuillonTest

#endif
