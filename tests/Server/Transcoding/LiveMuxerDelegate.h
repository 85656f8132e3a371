#ifndef QuillonTest_Transcoding_LiveMuxerDelegate_INCLUDED
#define QuillonTest_Transcoding_LiveMuxerDelegate_INCLUDED

// A consumer of live muxer output for tests, filing chunks the way the
// regular segment state does (by the data's index, else its timestamp),
// and the small topologies the muxer stages are built from.

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Tindral/Transcoding/LiveTopology.h"
#include "Vornex/Tindral/Transcoding/Transcoder.h"

#include <gst/gst.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {

class LiveMuxerDelegate: public Vornex::Tindral::Transcoding::Transcoder::Delegate
{
public:
	struct Chunk
	{
		std::set<std::string> playlists;
		std::string bytes;
		unsigned long timestamp;
		int index; ///< the data's own index, or -1
		int filedUnder; ///< the segment it was filed under
	};

	explicit LiveMuxerDelegate(double segmentSeconds = 5.0): segmentSeconds(segmentSeconds)
	{
	}

	void newData(const Vornex::Foundation::Set<Vornex::Foundation::String>& playlists,
		const Data& data) override
	{
		if (blockMilliseconds)
			std::this_thread::sleep_for(std::chrono::milliseconds(blockMilliseconds));
		if (onData)
			onData();
		std::lock_guard<std::mutex> lock(_mutex);
		Chunk chunk;
		for (const auto& name : playlists)
			chunk.playlists.insert(name);
		chunk.timestamp = data.timestamp();
		chunk.index = data.segmentIndex();
		chunk.filedUnder = chunk.index;
		if (chunk.index == -1 && segmentSeconds > 0 && chunk.timestamp != GST_CLOCK_TIME_NONE)
			chunk.filedUnder = static_cast<int>(chunk.timestamp / static_cast<unsigned long>(segmentSeconds * 1e9));
		// Every playlist gets its own copy, the first of a segment asked as such.
		for (const std::string& name : chunk.playlists)
		{
			const bool first = _started[name].insert(chunk.filedUnder).second;
			Vornex::Foundation::Vector<unsigned char> bytes(data.segmentData(first));
			if (name == *chunk.playlists.begin())
				chunk.bytes.assign(bytes.begin(), bytes.end());
		}
		_chunks.push_back(chunk);
		_changed.notify_all();
	}

	void eos(const Vornex::Foundation::Set<Vornex::Foundation::String>&) override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		++_eosCount;
		_changed.notify_all();
	}

	void error(const Vornex::Foundation::String& message) override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_errors.push_back(message);
	}

	void receivedSample(const Vornex::Foundation::Set<Vornex::Foundation::String>&, unsigned long position) override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_positions.push_back(position);
		if (onSample)
			onSample(position);
	}

	std::vector<Chunk> chunks() const
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _chunks;
	}

	std::vector<unsigned long> positions() const
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _positions;
	}

	int eosCount() const
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _eosCount;
	}

	bool waitForEos(int milliseconds = 20000)
	{
		std::unique_lock<std::mutex> lock(_mutex);
		return _changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return _eosCount > 0; });
	}

	bool waitForChunks(std::size_t count, int milliseconds = 20000)
	{
		std::unique_lock<std::mutex> lock(_mutex);
		return _changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
			[this, count] { return _chunks.size() >= count; });
	}

	std::string joined() const
		/// All bytes in arrival order.
	{
		std::lock_guard<std::mutex> lock(_mutex);
		std::string all;
		for (const Chunk& chunk : _chunks)
			all += chunk.bytes;
		return all;
	}

	double segmentSeconds;
	int blockMilliseconds = 0;
	std::function<void(unsigned long)> onSample; ///< called in receivedSample, with the pipeline lock held
	std::function<void()> onData; ///< called in newData, with the pipeline lock held

private:
	mutable std::mutex _mutex;
	std::condition_variable _changed;
	std::vector<Chunk> _chunks;
	std::vector<unsigned long> _positions;
	std::vector<Vornex::Foundation::String> _errors;
	std::map<std::string, std::set<int>> _started;
	int _eosCount = 0;
};

struct LiveSetup
	/// A live topology with one muxer of the given format fed by the given
	/// number of branches, with one main playlist (two on request).
{
	LiveSetup(const char* format, int branches, double segmentSeconds = 5.0,
		Vornex::Tindral::Transcoding::LiveTopology::Type type = Vornex::Tindral::Transcoding::LiveTopology::REGULAR,
		double totalSeconds = 100.0, int playlists = 1):
		topology(new Vornex::Tindral::Transcoding::LiveTopology(type, segmentSeconds, totalSeconds, "")),
		muxer(new Vornex::Tindral::Transcoding::LiveTopology::LiveMuxer(format))
	{
		using namespace Vornex::Tindral::Transcoding;
		for (int i = 0; i < branches; ++i)
			muxer->branches.push_back(Vornex::Foundation::AutoPtr<Topology::Branch>(
				new Topology::Branch(Vornex::Foundation::AutoPtr<Profile>())));
		topology->addMuxer(Vornex::Foundation::AutoPtr<Topology::Muxer>(muxer));
		for (int i = 0; i < playlists; ++i)
			muxer->addPlaylist(Vornex::Foundation::AutoPtr<LiveTopology::Playlist>(new LiveTopology::MainPlaylist));
	}

	Vornex::Foundation::AutoPtr<Vornex::Tindral::Transcoding::LiveTopology> topology;
	Vornex::Foundation::AutoPtr<Vornex::Tindral::Transcoding::LiveTopology::LiveMuxer> muxer;
};

} // namespace QuillonTest

#endif
