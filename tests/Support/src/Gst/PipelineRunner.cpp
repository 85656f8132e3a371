/*
 * Runs a GStreamer pipeline up to its end of stream, an error or the time-out, and tells which in
 * a PipelineResult. The overload for a launch line parses it and passes the element to the other
 * one, which starts it, waits in waitForEnd and stops it again.
 */
#include "QuillonTest/Gst/PipelineRunner.h"

namespace QuillonTest {

PipelineResult PipelineRunner::waitForEnd(GstElement* pipeline, int timeoutMs)
{
	PipelineResult result;
	// Set only here: a null pipeline or a line that does not parse returns before this point.
	result.parsed = true;
	GstBus* bus = gst_element_get_bus(pipeline);
	// The monotonic clock counts microseconds: 2000 ms become 2,000,000. The wait further down
	// takes nanoseconds, hence GST_USECOND.
	const gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
	while (true)
	{
		const gint64 left = deadline - g_get_monotonic_time();
		if (left <= 0)
		{
			result.timedOut = true;
			break;
		}
		GstMessage* message = gst_bus_timed_pop_filtered(bus, left * GST_USECOND,
			static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
		if (!message)
		{
			result.timedOut = true;
			break;
		}
		if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS)
			result.eos = true;
		else
		{
			GError* error = nullptr;
			gchar* debug = nullptr;
			gst_message_parse_error(message, &error, &debug);
			result.error = true;
			result.errorText = error ? error->message : "";
			result.errorDomain = error ? g_quark_to_string(error->domain) : "";
			if (debug)
				result.errorText += std::string(" (") + debug + ")";
			if (error)
				g_error_free(error);
			g_free(debug);
		}
		gst_message_unref(message);
		break;
	}
	gst_object_unref(bus);
	return result;
}

PipelineResult PipelineRunner::run(GstElement* pipeline, int timeoutMs)
{
	PipelineResult result;
	if (!pipeline)
		return result;
	if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
	{
		// The reason is on the bus.
		result = waitForEnd(pipeline, 0);
		result.error = true;
	}
	else
		result = waitForEnd(pipeline, timeoutMs);
	// An element must be back in NULL before its last reference goes. The reference itself stays
	// with the caller.
	gst_element_set_state(pipeline, GST_STATE_NULL);
	return result;
}

PipelineResult PipelineRunner::run(const std::string& launch, int timeoutMs)
{
	GError* error = nullptr;
	GstElement* pipeline = gst_parse_launch(launch.c_str(), &error);
	PipelineResult result;
	// gst_parse_launch can return a partial pipeline together with an error; it is not run, but
	// must still be released.
	if (error)
	{
		result.error = true;
		result.errorText = error->message;
		g_error_free(error);
		if (pipeline)
			gst_object_unref(pipeline);
		return result;
	}
	result = run(pipeline, timeoutMs);
	gst_object_unref(pipeline);
	return result;
}

} // namespace QuillonTest
