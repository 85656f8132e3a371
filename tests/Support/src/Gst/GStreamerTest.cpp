#include "QuillonTest/Gst/GStreamerTest.h"

#include "VLC/Library/Instance.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"

#include <Poco/Exception.h>

#include <gst/gst.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <dirent.h>
#include <mutex>

// Under the thread sanitizer: GLib and GStreamer, not instrumented, hand
// buffers and objects between threads with futexes and atomics it cannot
// see; it checks what our own code does, not what their calls of malloc,
// free or memcpy do.
extern "C" const char* __tsan_default_options()
{
	return "ignore_noninstrumented_modules=1";
}

namespace QuillonTest {

namespace {

std::once_flag started;
std::string registry;

void releaseVLC()
{
	// The shared VLC instance waits ten minutes for a release timer that a
	// test process never runs; its threads, still alive at exit, can crash
	// LeakSanitizer's tracer. Give the pending acquisitions back first.
	VLC::Instance::Manager& manager = VLC::Instance::Manager::get();
	for (int i = 0; i < 10000 && manager.useCount() > 0; ++i)
		manager.releaseInstance();
}

} // namespace

void GStreamerTest::startGStreamer()
{
	std::call_once(started, []
	{
		// One registry file for every test process of this build tree:
		// scanning the system's plug-ins takes seconds, reading the cache
		// milliseconds, and GStreamer replaces the file atomically.
		registry = std::string(QUILLON_BINARY_DIR) + "/gst-test-registry.bin";
		::setenv("GST_REGISTRY", registry.c_str(), 1);
		gst_init(nullptr, nullptr);
		// A pool thread keeps the name of the streaming task it ran last:
		// idle, it would pass for a streaming thread left behind. Unused
		// threads end at once instead of waiting for work.
		g_thread_pool_set_max_unused_threads(0);
		// The encoder program keeps its registry in the (fresh) application
		// folder: given this one, it starts without scanning every plug-in,
		// which on a loaded machine takes longer than a test's waits.
		try
		{
			std::error_code error;
			const std::string grallisCache = Vornex::Tindral::PathManager::instance()->getPath(
				Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT, "Cache/Grallis/GStreamerCache64.bin", true);
			std::filesystem::copy_file(registry, grallisCache, std::filesystem::copy_options::skip_existing, error);
		}
		catch (const Poco::Exception&)
		{
		}
		Vornex::Tindral::Transcoding::Bootstrap::registerComponents();
		std::atexit(releaseVLC);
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

bool GStreamerTest::waitForStreamingThreads(int milliseconds)
{
	const auto count = []
	{
		int threads = 0;
		if (DIR* dir = ::opendir("/proc/self/task"))
		{
			while (dirent* entry = ::readdir(dir))
			{
				std::string name;
				std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
				if (name.find(":src") != std::string::npos || name.find(":sink") != std::string::npos)
					++threads;
			}
			::closedir(dir);
		}
		return threads;
	};
	const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (count() > 0)
	{
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return true;
}

} // namespace QuillonTest
