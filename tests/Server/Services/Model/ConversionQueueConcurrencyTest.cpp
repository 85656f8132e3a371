// The conversion queue's operations from many request threads while its
// worker runs: no target is held twice, every change is published, and
// shut-down returns.

#include "../../Core/Model/LibraryTestSupport.h"

#include "Vornex/Tindral/Model/ConversionHistory.h"
#include "Vornex/Tindral/Model/ConversionServiceImpl.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/MediaInfo.h"
#include "Vornex/Tindral/Model/Value.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using Vornex::Foundation::FileInfo;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::ConversionHistory;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ConversionServiceImpl;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ManagerState;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using Vornex::Tindral::Model::Value;

namespace {

// One flag per thread: a request thread raises it around initConversion(), while the worker's own
// copy stays false. With a shared flag the worker could get an answer meant for a request and go
// on to start a conversion.
thread_local bool queueing = false;

class QueueingOnlyMediaInfo: public MediaInfoService
	/// Answers while a request is queued; a conversion about to start finds
	/// nothing and is dropped, so no pipeline is ever built.
{
public:
	MediaInfo::Ptr getMediaInfo(const FileInfo&, bool, bool) override
	{
		if (!queueing)
			return MediaInfo::Ptr();
		MediaInfo::Ptr info(new MediaInfo);
		info->setProperty(MediaInfo::PROP_DURATION, Value(5.0));
		info->addStream(MediaInfo::Stream::Ptr(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video_0")));
		return info;
	}

	void cancelCreate(const String&) override
	{
	}
};

class ConversionQueueConcurrencyTest: public QuillonTest::LibraryFixture
{
protected:
	void SetUp() override
	{
		LibraryFixture::SetUp();
		sharing.setConversionFolderURL("file://" + root.path() + "/Converted");
		sharing.apply();
		MediaInfoService::setInstance(&mediaInfo);
		history = new ConversionHistory(historyDir.file("ConversionHistory.db"));
		for (int i = 0; i < 4; ++i)
			QuillonTest::writeFile(movies + "/Clip" + std::to_string(i) + ".avi", "clip " + std::to_string(i));
	}

	// Declared before history, so the folder outlives the database kept in it.
	QuillonTest::TempDir historyDir{"history"};
	QueueingOnlyMediaInfo mediaInfo;
	ConversionHistory::Ptr history;
	ManagerState state;
};

} // namespace


TEST_F(ConversionQueueConcurrencyTest, RequestThreadsAndTheWorker)
{
	// The queue is given the history and the state by reference. As a local of the test it ends
	// before those fixture members do.
	std::unique_ptr<ConversionServiceImpl> queue(new ConversionServiceImpl(*history, state, true));
	std::atomic<int> queued(0);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
	{
		threads.emplace_back([&, t]
		{
			for (int i = 0; i < 40; ++i)
			{
				ConversionService::InitRequest request;
				// In the same round the four threads ask for four different clips, and over the
				// rounds each thread reaches all of them. The profile cycles through 64, 128 and
				// 192, so clips and profiles meet in 12 combinations per thread.
				request.itemId = itemId(moviesId, "Clip" + std::to_string((t + i) % 4) + ".avi");
				request.audioProfile = std::to_string(64 * (1 + i % 3));
				queueing = true;
				const ConversionService::InitResponse response = queue->initConversion(request);
				queueing = false;
				if (response.managerStateVersion > 0)
					++queued;
				// Each round does one operation, and every fifth leaves the queue alone. In the
				// stop case i is 3, 8, 13 and so on, so the flag alternates between false and
				// true.
				switch (i % 5)
				{
				case 0:
					queue->pause();
					break;
				case 1:
					queue->resume();
					break;
				case 2:
					queue->reorder(List<ItemId>{response.targetItemId});
					break;
				case 3:
					queue->stopConversion(response.targetItemId, i % 2 == 0);
					break;
				default:
					break;
				}
				// The current item and the queue come from one snapshot. Read separately, an item
				// that the worker moves from one to the other in between could show up twice.
				const ConversionService::ConversionState s = queue->conversionState();
				std::set<std::string> targets;
				if (!s.currentItem.isEmpty())
					targets.insert(s.currentItem.targetItemId.serialize());
				for (const ConversionService::ConversionItem& item: *s.queue)
					EXPECT_TRUE(targets.insert(item.targetItemId.serialize()).second) << "target held twice";
				// The answers are not checked, as another thread may change them at any moment;
				// the calls only add readers to the contention.
				queue->isBeingConverted(response.targetItemId);
				queue->isInConversionQueue(response.targetItemId);
			}
		});
	}
	for (std::thread& thread: threads)
		thread.join();
	EXPECT_GT(queued.load(), 0);

	// Resumed, the worker drops what is left and publishes an empty queue.
	queue->resume();
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	bool empty = false;
	// The deadline turns a stuck worker into a failed check instead of an endless loop.
	while (!empty && std::chrono::steady_clock::now() < end)
	{
		const ConversionService::ConversionState s = queue->conversionState();
		empty = s.currentItem.isEmpty() && s.queue->empty();
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	EXPECT_TRUE(empty);
	const auto start = std::chrono::steady_clock::now();
	// Destroying the service has to end its worker, and the time this takes is what the next line
	// limits.
	queue.reset();
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}
