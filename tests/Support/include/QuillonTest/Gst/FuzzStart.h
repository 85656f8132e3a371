#ifndef QuillonTest_Gst_FuzzStart_INCLUDED
#define QuillonTest_Gst_FuzzStart_INCLUDED

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>

namespace QuillonTest {

inline void startGStreamerForFuzzing()
	/// Starts GStreamer for a libFuzzer program and makes its critical
	/// warnings abort: one is bad input handed on unchecked, and the fuzzer
	/// keeps the input that gave it, as it does a crash's.
{
	gst_init(nullptr, nullptr);
	g_log_set_handler("GStreamer", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL),
		[](const gchar*, GLogLevelFlags, const gchar* message, gpointer)
		{
			std::fprintf(stderr, "GStreamer critical: %s\n", message);
			std::abort();
		}, nullptr);
}

} // namespace QuillonTest

#endif // QuillonTest_Gst_FuzzStart_INCLUDED
