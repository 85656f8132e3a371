#include "QuillonTest/Gst/GStreamerTest.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include <gst/gst.h>

#include <cstdlib>
#include <mutex>

namespace QuillonTest {

namespace {

std::once_flag started;
std::string registry;

} // namespace

void GStreamerTest::startGStreamer()
{
	std::call_once(started, []
	{
		registry = testHome() + "/gst-registry.bin";
		::setenv("GST_REGISTRY", registry.c_str(), 1);
		gst_init(nullptr, nullptr);
		Vornex::Tindral::Transcoding::Bootstrap::registerComponents();
	});
}

void GStreamerTest::SetUpTestSuite()
{
	startGStreamer();
}

const std::string& GStreamerTest::registryPath()
{
	return registry;
}

} // namespace QuillonTest
