/*
 * Collects what snapshots deliver and tracks how many snapshots still exist, so that a test can
 * wait for either. The delegate's callbacks store results under a lock and notify, and the wait
 * methods watch those results through the same lock and condition. Separately, an atomic counter
 * goes up in createSnapshot and down in the delete event, and waitForSnapshotDeletion polls it;
 * snapshots created any other way are not counted.
 */
#ifndef QuillonTest_Transcoding_SnapshotReceiver_INCLUDED
#define QuillonTest_Transcoding_SnapshotReceiver_INCLUDED

#include "Vornex/Tindral/Transcoding/BufferImage.h"
#include "Vornex/Tindral/Transcoding/VideoSnapshot.h"

#include "EngineLoops.h"

#include <atomic>

namespace QuillonTest {

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::String;
using Vornex::Tindral::Transcoding::BufferImage;
using Vornex::Tindral::Transcoding::Image;
using Vornex::Tindral::Transcoding::VideoSnapshot;

class Receiver: public VideoSnapshot::Delegate
	/// Keeps copies of what the snapshot delivers.
{
public:
	void onVideoSnapshotAvailable(AutoPtr<VideoSnapshot>, const Image& image, double seconds) override
	{
		std::lock_guard<std::mutex> guard(lock);
		images.emplace_back(image);
		// Pushed under the same lock as the image, so equal indexes in the two vectors belong
		// together.
		times.push_back(seconds);
		changed.notify_all();
	}
	void onVideoSnapshotError(AutoPtr<VideoSnapshot>, const String& message) override
	{
		std::lock_guard<std::mutex> guard(lock);
		errors.push_back(message);
		changed.notify_all();
	}
	void onVideoSnapshotEOS(AutoPtr<VideoSnapshot>) override
	{
		std::lock_guard<std::mutex> guard(lock);
		++eos;
		changed.notify_all();
	}
	bool waitImages(std::size_t count, int ms = 20000)
	{
		return QuillonTest::waitFor(lock, changed, [&] { return images.size() >= count; }, ms);
	}
	bool waitAnything(int ms = 20000)
	{
		// Errors and end of stream count too, so a failed snapshot ends the wait early.
		return QuillonTest::waitFor(lock, changed, [&] { return !images.empty() || !errors.empty() || eos > 0; }, ms);
	}

	std::mutex lock;
	std::condition_variable changed;
	std::vector<BufferImage> images;
	std::vector<double> times;
	std::vector<String> errors;
	int eos = 0;
};

inline std::atomic<int>& liveSnapshots()
{
	// Local to an inline function, so all sources including this header share one counter.
	static std::atomic<int> count{0};
	return count;
}

inline void snapshotDeleted(void*)
{
	--liveSnapshots();
}

inline AutoPtr<VideoSnapshot> createSnapshot(VideoSnapshot::Delegate* delegate, const std::string& path,
	bool accurateSeek, bool fixAspectRatio, Image::Format format)
	/// VideoSnapshot::create, counted until the snapshot is destroyed.
{
	AutoPtr<VideoSnapshot> snapshot = VideoSnapshot::create(delegate, path, accurateSeek, fixAspectRatio, format);
	// Raised before the callback is registered, so this snapshot's decrement cannot come first.
	++liveSnapshots();
	snapshot->deleteEvent().registerCallback(
		Vornex::Foundation::Callback<void, Vornex::Foundation::TypeList<void*, Vornex::Foundation::NullType> >(
			&snapshotDeleted));
	return snapshot;
}

inline bool waitForSnapshotDeletion()
	/// Deletion runs on the executor after a turn of the GLib loop: let it
	/// finish before the process exits. False when some snapshot is left.
{
	// Up to 300 turns of 100 ms, about 30 seconds.
	for (int i = 0; i < 300 && liveSnapshots() > 0; ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	return liveSnapshots() == 0;
}

} // namespace QuillonTest

#endif
