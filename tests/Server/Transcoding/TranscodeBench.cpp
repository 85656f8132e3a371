// The measuring program of scripts/bench-transcode.sh: converts a file to
// MP4 with the offline transcoder, or plays it live into MPEG-TS chunks
// through a delegate that only counts, and prints what it measured.
//
// Usage: TranscodeBench offline <source> <target.mp4>
//        TranscodeBench live <source>
// Prints "seconds <wall>" (offline) or "first <ms> seconds <wall> media <s>" (live).

#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Transcoding/Bootstrap.h"
#include "Vornex/Tindral/Transcoding/GstLiveTranscoder.h"
#include "Vornex/Tindral/Transcoding/GstOfflineTranscoder.h"
#include "Vornex/Tindral/Transcoding/Profile.h"

#include <glib.h>
#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Foundation::WeakPtr;
using namespace Vornex::Tindral::Transcoding;

namespace {

// A steady clock, so that a change of the system time during a run cannot distort the results.
typedef std::chrono::steady_clock Clock;

// Takes over both raw pointers and puts one video and one audio branch into the single muxer, so
// both end up in the same output. The template lets the live run get its LiveTopology back without
// a cast.
template <class T>
AutoPtr<T> withBranches(T* topology, Topology::Muxer* muxer)
{
	AutoPtr<T> result(topology);
	AutoPtr<Topology::Stream> video(new Topology::VideoStream("video_0"));
	AutoPtr<Topology::Stream> audio(new Topology::AudioStream("audio_0"));
	result->addStream(video);
	result->addStream(audio);
	AutoPtr<Topology::Branch> v(new Topology::Branch(AutoPtr<Profile>(new VideoTranscodingProfile(1500000, 1500000))));
	AutoPtr<Topology::Branch> a(new Topology::Branch(AudioTranscodingProfile::forName("128").cast<Profile>()));
	video->addBranch(v);
	audio->addBranch(a);
	AutoPtr<Topology::Muxer> m(muxer);
	m->branches.push_back(v);
	m->branches.push_back(a);
	result->addMuxer(m);
	return result;
}

// Called by the transcoder while main waits. The mutex guards all the fields below, and main reads
// them under it too.
class CountingDelegate: public Transcoder::Delegate
{
public:
	void newData(const Set<String>&, const Data& data) override
	{
		// The bytes are fetched before the lock is taken and then dropped, so the cost of fetching
		// them is part of the measured time.
		Vornex::Foundation::Vector<unsigned char> bytes(data.segmentData(true));
		std::lock_guard<std::mutex> guard(lock);
		// A default time point means that no chunk has come yet, so only the first one sets the
		// time.
		if (first == Clock::time_point())
			first = Clock::now();
		// A chunk whose timestamp is all ones leaves the last known timestamp as it is.
		if (data.timestamp() != static_cast<unsigned long>(-1))
			last = data.timestamp();
	}

	void eos(const Set<String>&) override
	{
		std::lock_guard<std::mutex> guard(lock);
		ended = true;
		changed.notify_all();
	}

	void error(const String& message) override
	{
		std::fprintf(stderr, "error: %s\n", message.c_str());
		std::lock_guard<std::mutex> guard(lock);
		// An error ends the wait like the end of the stream does. Otherwise main would sit out its
		// ten minutes.
		ended = true;
		changed.notify_all();
	}

	void receivedSample(const Set<String>&, unsigned long) override
	{
	}

	std::mutex lock;
	std::condition_variable changed;
	Clock::time_point first;
	unsigned long last = 0;
	bool ended = false;
};

std::mutex goneLock;
std::condition_variable goneChanged;
bool gone = false;

void markGone()
{
	std::lock_guard<std::mutex> guard(goneLock);
	gone = true;
	goneChanged.notify_all();
}

template <class T>
void waitForTeardown(AutoPtr<T>& transcoder)
	/// Lets go and waits for the end of the pipeline's teardown (a weak
	/// reference would let go at its start), then stops the encoder program
	/// as the server does at its end.
{
	transcoder = nullptr;
	{
		std::unique_lock<std::mutex> guard(goneLock);
		// The flag covers the case that the destructor already ran inside the assignment above. A
		// bare wait would then miss the signal and never return.
		goneChanged.wait(guard, [] { return gone; });
	}
	Bootstrap::deinit();
}

class BenchOffline: public GstOfflineTranscoder
{
public:
	using GstOfflineTranscoder::GstOfflineTranscoder;

protected:
	~BenchOffline() override
	{
		markGone();
	}
};

class BenchLive: public GstLiveTranscoder
{
public:
	using GstLiveTranscoder::GstLiveTranscoder;

protected:
	~BenchLive() override
	{
		markGone();
	}
};

} // namespace

int main(int argc, char** argv)
{
	// The count is tested first, so argv[1] is read only if it exists. Any first word other than
	// "offline" runs the live branch.
	if (argc < 3 || (std::strcmp(argv[1], "offline") == 0 && argc < 4))
	{
		std::fprintf(stderr, "usage: %s offline <source> <target.mp4> | live <source>\n", argv[0]);
		return 2;
	}
	gst_init(nullptr, nullptr);
	Bootstrap::registerComponents();
	Vornex::Foundation::RunLoop::initDefaultRunLoop();
	GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
	// Serves GLib callbacks for the rest of the process. The loop is never told to quit, so its
	// thread is detached and not joined.
	std::thread([loop] { g_main_loop_run(loop); }).detach();

	const Clock::time_point start = Clock::now();
	if (std::strcmp(argv[1], "offline") == 0)
	{
		AutoPtr<GstOfflineTranscoder> t(new BenchOffline(withBranches(new Topology, new Topology::Muxer).cast<Topology>(),
			argv[2], argv[3], TranscodingOptions()));
		t->start();
		for (;;)
		{
			{
				// The inner block releases the mutex before the sleep, so the transcoder can take
				// it to set finished. The polling can add about 20 ms to the printed time.
				Poco::ScopedLock<TranscodingMutex> lock(t->mutex());
				if (t->finished)
					break;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		std::printf("seconds %.3f\n", std::chrono::duration<double>(Clock::now() - start).count());
		waitForTeardown(t);
		return 0;
	}
	AutoPtr<LiveTopology> topology = withBranches(new LiveTopology(LiveTopology::REGULAR, 5.0, 0, ""),
		new LiveTopology::LiveMuxer("ts"));
	AutoPtr<LiveTopology::MainPlaylist> playlist(new LiveTopology::MainPlaylist);
	topology->muxers->front().cast<LiveTopology::LiveMuxer>()->addPlaylist(playlist);
	AutoPtr<CountingDelegate> delegate(new CountingDelegate);
	AutoPtr<GstLiveTranscoder> t(new BenchLive(Vornex::Tindral::Logging::Tag("bench", 1), "bench", topology, argv[2],
		TranscodingOptions()));
	// The transcoder gets only a weak pointer. The local AutoPtr keeps the delegate alive until
	// main returns.
	t->setDelegate(WeakPtr<Transcoder::Delegate>(delegate.cast<Transcoder::Delegate>()));
	t->setPosition(0);
	std::unique_lock<std::mutex> guard(delegate->lock);
	// The predicate also catches an end that came before this wait. After ten minutes the figures
	// so far are printed all the same.
	delegate->changed.wait_for(guard, std::chrono::minutes(10), [&] { return delegate->ended; });
	const Clock::time_point end = Clock::now();
	// Timestamps are in nanoseconds, so a last chunk at 90000000000 prints as media 90.000. That
	// is the chunk's timestamp, without its own length.
	std::printf("first %.0f seconds %.3f media %.3f\n",
		std::chrono::duration<double, std::milli>(delegate->first - start).count(),
		std::chrono::duration<double>(end - delegate->first).count(), delegate->last / 1e9);
	// Released before the teardown, so a late callback into the delegate cannot block on it.
	guard.unlock();
	waitForTeardown(t);
	return 0;
}
