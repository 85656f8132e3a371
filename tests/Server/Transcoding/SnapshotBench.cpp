// The measuring program of scripts/bench-snapshot.sh: grabs the frame at each
// given time (seconds) of a file with a fresh VideoSnapshot, as the snapshot
// service does per request, and prints the total wall time in milliseconds.
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"
#include "Vornex/Tindral/Transcoding/VideoSnapshot.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

using namespace Vornex::Tindral::Transcoding;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;

namespace {

class Waiter: public VideoSnapshot::Delegate
{
public:
	void onVideoSnapshotAvailable(AutoPtr<VideoSnapshot>, const Image& image, double) override
	{
		finish(image.width() > 0);
	}
	void onVideoSnapshotError(AutoPtr<VideoSnapshot>, const String& message) override
	{
		std::fprintf(stderr, "error: %s\n", message.c_str());
		finish(false);
	}
	void onVideoSnapshotEOS(AutoPtr<VideoSnapshot>) override
	{
		finish(false);
	}
	bool wait()
	{
		std::unique_lock<std::mutex> guard(lock);
		condition.wait_for(guard, std::chrono::seconds(20), [&] { return done; });
		return done && ok;
	}

private:
	void finish(bool good)
	{
		std::lock_guard<std::mutex> guard(lock);
		done = true;
		ok = good;
		condition.notify_all();
	}
	std::mutex lock;
	std::condition_variable condition;
	bool done = false;
	bool ok = false;
};

} // namespace

int main(int argc, char** argv)
{
	if (argc < 3)
	{
		std::fprintf(stderr, "usage: %s file seconds...\n", argv[0]);
		return 2;
	}
	gst_init(nullptr, nullptr);
	Bootstrap::registerComponents();
	Vornex::Foundation::RunLoop::initDefaultRunLoop();
	GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
	std::thread([loop] { g_main_loop_run(loop); }).detach();

	const auto start = std::chrono::steady_clock::now();
	int failures = 0;
	for (int i = 2; i < argc; ++i)
	{
		Waiter waiter;
		AutoPtr<VideoSnapshot> snapshot = VideoSnapshot::create(&waiter, argv[1], true, true, Image::BGRx);
		snapshot->getSnapshot(std::atof(argv[i]));
		if (!waiter.wait())
			++failures;
		snapshot->cancel();
	}
	const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
	std::printf("%lld\n", static_cast<long long>(elapsed.count()));
	std::fflush(stdout);
	// The snapshots' deferred deletion and the loops are left to the exit.
	std::_Exit(failures ? 1 : 0);
}
