#ifndef QuillonTest_Services_SuiteLoops_INCLUDED
#define QuillonTest_Services_SuiteLoops_INCLUDED

#include "QuillonTest/Gst/GStreamerTest.h"

#include "Vornex/Foundation/RunLoop.h"

#include <Poco/Exception.h>

#include <glib.h>

#include <mutex>
#include <thread>

namespace QuillonTest {

class SuiteLoops
	/// The pipeline engine's loops for one suite: GStreamer and the default
	/// run loop, which other suites of this process may have made already,
	/// and the GLib loop of the default context, run for this suite alone.
	///
	///     static QuillonTest::SuiteLoops loops;
	///     static void SetUpTestSuite() { loops.start(); }
	///     static void TearDownTestSuite() { loops.stop(); }
{
public:
	void start()
	{
		static std::once_flag once;
		std::call_once(once, []
		{
			GStreamerTest::startGStreamer();
			try
			{
				Vornex::Foundation::RunLoop::defaultRunLoop();
			}
			catch (Poco::IllegalStateException&)
			{
				Vornex::Foundation::RunLoop::initDefaultRunLoop();
			}
		});
		_loop = g_main_loop_new(nullptr, FALSE);
		GMainLoop* loop = _loop;
		_thread = std::thread([loop] { g_main_loop_run(loop); });
	}

	void stop()
		/// Once the suite's pipelines have ended.
	{
		// Quit from the loop itself, which may not have begun to run yet.
		g_idle_add([](gpointer loop) -> gboolean
		{
			g_main_loop_quit(static_cast<GMainLoop*>(loop));
			return G_SOURCE_REMOVE;
		}, _loop);
		_thread.join();
		g_main_loop_unref(_loop);
		_loop = nullptr;
	}

private:
	GMainLoop* _loop = nullptr;
	std::thread _thread;
};

} // namespace QuillonTest

#endif // QuillonTest_Services_SuiteLoops_INCLUDED
