#ifndef QuillonTest_Gst_GStreamerTest_INCLUDED
#define QuillonTest_Gst_GStreamerTest_INCLUDED

#include <gtest/gtest.h>

#include <string>

namespace QuillonTest {

class GStreamerTest: public ::testing::Test
	/// Base of tests that need GStreamer: starts it once per test process
	/// with a registry of its own under the test HOME and our elements
	/// registered, as the server does.
	///
	///     class MyTest: public QuillonTest::GStreamerTest {};
	///     TEST_F(MyTest, Works) { ... gst_element_factory_make(...) ... }
{
public:
	static void SetUpTestSuite();

	static void startGStreamer();
		/// The same for code outside a fixture; safe to call again.

	static const std::string& registryPath();
		/// The registry file GStreamer was started with.

	static bool waitForStreamingThreads(int milliseconds);
		/// Waits until no GStreamer streaming thread (named after its pad)
		/// is left in this process, at most milliseconds: pipelines torn
		/// down in the background must not outlive the process's statics.
};

} // namespace QuillonTest

#endif
