#ifndef QuillonTest_Transcoding_EngineLoops_INCLUDED
#define QuillonTest_Transcoding_EngineLoops_INCLUDED

#include "Vornex/Foundation/RunLoop.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/Gst/GStreamerTest.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {

namespace EngineLoopsPrivate {

inline GMainLoop* mainLoop = nullptr;
inline std::thread* mainLoopThread = nullptr;
inline std::promise<void>* mainLoopEnded = nullptr;

inline void stopMainLoop()
{
	// After the run loop and the executor's jobs (their hooks run first),
	// which may still wait for a turn of this loop. A loop stuck in a
	// callback is left behind rather than holding up the exit.
	g_main_loop_quit(mainLoop);
	if (mainLoopEnded->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready)
		mainLoopThread->join();
	else
		mainLoopThread->detach();
}

} // namespace EngineLoopsPrivate

inline void startEngineLoops()
	/// What the server runs for the pipeline engine: the GLib main loop of
	/// the default context (bus watches, time-outs) on a thread of its own,
	/// and the default run loop. Once per test process; they run until the
	/// process exits and are stopped then, before its statics go.
{
	static std::once_flag once;
	std::call_once(once, []
	{
		using namespace EngineLoopsPrivate;
		GStreamerTest::startGStreamer();
		mainLoop = g_main_loop_new(nullptr, FALSE);
		mainLoopEnded = new std::promise<void>;
		GMainLoop* loop = mainLoop;
		std::promise<void>* ended = mainLoopEnded;
		mainLoopThread = new std::thread([loop, ended]
		{
			g_main_loop_run(loop);
			ended->set_value();
		});
		std::atexit(stopMainLoop);
		Vornex::Foundation::RunLoop::initDefaultRunLoop();
	});
}

inline bool mainLoopTurns(int milliseconds)
	/// Whether the GLib main loop of the default context runs a callback
	/// within that time: a loop stuck in a callback does not.
{
	struct Turn
	{
		std::mutex mutex;
		std::condition_variable changed;
		bool turned = false;
	};
	std::shared_ptr<Turn> turn = std::make_shared<Turn>();
	GSource* source = g_timeout_source_new(0);
	g_source_set_callback(source, [](gpointer data) -> gboolean
	{
		Turn* turn = static_cast<std::shared_ptr<Turn>*>(data)->get();
		std::lock_guard<std::mutex> lock(turn->mutex);
		turn->turned = true;
		turn->changed.notify_all();
		return G_SOURCE_REMOVE;
	}, new std::shared_ptr<Turn>(turn), [](gpointer data) { delete static_cast<std::shared_ptr<Turn>*>(data); });
	g_source_attach(source, nullptr);
	bool turned = false;
	{
		std::unique_lock<std::mutex> lock(turn->mutex);
		turned = turn->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return turn->turned; });
	}
	g_source_destroy(source);
	g_source_unref(source);
	return turned;
}

inline bool waitFor(std::mutex& mutex, std::condition_variable& condition, const std::function<bool()>& done,
	int milliseconds = 20000)
{
	std::unique_lock<std::mutex> lock(mutex);
	return condition.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
}

struct ProbedFrame
{
	double pts;
	bool key;
};

inline std::vector<ProbedFrame> probeVideoFrames(const std::string& path, bool relative = true)
	/// ffprobe's list of video frames in presentation order, times relative
	/// to the stream's first frame (else as the container gives them).
{
	const CommandResult r = runCommand("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
		"frame=pts_time,key_frame", "-of", "csv=p=0", path});
	std::vector<ProbedFrame> frames;
	std::istringstream lines(r.out);
	for (std::string line; std::getline(lines, line);)
	{
		const std::size_t comma = line.find(',');
		if (comma == std::string::npos)
			continue;
		ProbedFrame frame;
		frame.key = line.substr(0, comma) == "1";
		frame.pts = std::atof(line.substr(comma + 1).c_str());
		frames.push_back(frame);
	}
	std::sort(frames.begin(), frames.end(), [](const ProbedFrame& a, const ProbedFrame& b) { return a.pts < b.pts; });
	if (relative && !frames.empty())
	{
		const double first = frames.front().pts;
		for (ProbedFrame& f : frames)
			f.pts -= first;
	}
	return frames;
}

inline int frameIndexAtOrBefore(const std::vector<ProbedFrame>& frames, double t, bool keyOnly)
{
	int found = -1;
	for (std::size_t i = 0; i < frames.size(); ++i)
		if (frames[i].pts <= t + 1e-6 && (!keyOnly || frames[i].key))
			found = static_cast<int>(i);
	return found;
}

inline std::string makeWithFfmpeg(const std::string& path, const std::vector<std::string>& arguments)
{
	std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y"};
	args.insert(args.end(), arguments.begin(), arguments.end());
	args.push_back(path);
	const CommandResult r = runCommand("ffmpeg", args);
	if (r.exitCode != 0)
		throw std::runtime_error("ffmpeg could not make " + path + ": " + r.err);
	return path;
}

} // namespace QuillonTest

#endif
