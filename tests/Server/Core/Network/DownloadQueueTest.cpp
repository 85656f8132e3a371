#include "ItemServingTestSupport.h"

#include <Poco/File.h>

using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Network::DownloadQueue;

namespace NetworkTest {
namespace {

ItemId idNamed(const std::string& name)
{
	return TestFileLoader::idFor("/queue/" + name);
}

TEST(DownloadQueueTest, HandsOutFinishedItemsFirstAndNeverWaitingOnes)
{
	FakeConversionQueue conversions;
	DownloadQueue queue;
	bool empty = false;
	EXPECT_TRUE(queue.nextAvailableQueuedItemForClient("u", "unknown", empty).isEmpty());
	EXPECT_TRUE(empty);

	const ItemId running = idNamed("running");
	const ItemId finished = idNamed("finished");
	const ItemId waiting = idNamed("waiting");
	conversions.running(running);
	conversions.waiting(waiting);

	queue.updateQueuedItemsForClient("u", "c", Vector<String>{waiting.serialize()});
	EXPECT_TRUE(queue.nextAvailableQueuedItemForClient("u", "c", empty).isEmpty());
	EXPECT_FALSE(empty);

	queue.updateQueuedItemsForClient("u", "c", Vector<String>{running.serialize(), finished.serialize(), finished.serialize()});
	EXPECT_EQ(finished, queue.nextAvailableQueuedItemForClient("u", "c", empty));
	EXPECT_EQ(finished, queue.nextAvailableQueuedItemForClient("u", "c", empty)); // the duplicate
	EXPECT_EQ(running, queue.nextAvailableQueuedItemForClient("u", "c", empty));  // second pass
	EXPECT_FALSE(empty);
	EXPECT_TRUE(queue.nextAvailableQueuedItemForClient("u", "c", empty).isEmpty());
	EXPECT_TRUE(empty);

	// A text that does not decode is taken like any other, as the empty id.
	queue.updateQueuedItemsForClient("u", "c", Vector<String>{"garbage", finished.serialize()});
	EXPECT_TRUE(queue.nextAvailableQueuedItemForClient("u", "c", empty).isEmpty());
	EXPECT_FALSE(empty);
	EXPECT_EQ(finished, queue.nextAvailableQueuedItemForClient("u", "c", empty));
	// Other clients' lists are their own.
	EXPECT_TRUE(queue.nextAvailableQueuedItemForClient("u", "other", empty).isEmpty());
}

class DownloadQueueMethodsTest: public ItemServingFixture
{
};

TEST_F(DownloadQueueMethodsTest, MethodsNeedCredentials)
{
	for (const char* method: {"updateDownloadQueue", "getFileSizes", "finishDownload"})
		EXPECT_EQ(-666, call(method, Json::Value(), "alice", "wrong")["errorCode"].asInt()) << method;
}

TEST_F(DownloadQueueMethodsTest, UpdateReplacesTheCallersList)
{
	const ItemId item = idNamed("one");
	Json::Value params;
	params["queuedItemIds"].append(item.serialize());
	EXPECT_TRUE(call("updateDownloadQueue", params, "alice", "alicepw", "tablet")["result"].isNull());
	bool empty = true;
	EXPECT_EQ(item, DownloadQueue::instance().nextAvailableQueuedItemForClient("alice-id", "tablet", empty));

	call("updateDownloadQueue", params, "alice", "alicepw", "tablet");
	EXPECT_TRUE(call("updateDownloadQueue", Json::Value(), "alice", "alicepw", "tablet")["result"].isNull());
	EXPECT_TRUE(DownloadQueue::instance().nextAvailableQueuedItemForClient("alice-id", "tablet", empty).isEmpty());
	EXPECT_TRUE(empty);
}

TEST_F(DownloadQueueMethodsTest, FileSizesActualAndEstimated)
{
	FakeConversionQueue conversions;
	const ItemId present = TestFileLoader::idFor(makeFile("present.mp4", std::string(1234, 'x')));
	const ItemId running = idNamed("running");
	const ItemId waiting = idNamed("waiting");
	const ItemId unknown = idNamed("absent");
	conversions.running(running, 0.5f, 100000000);
	conversions.waiting(waiting, 777);

	Json::Value params;
	// A non-canonical text of the present item: members are named as sent.
	const std::string spaced = std::string("{ ") + present.serialize().substr(1);
	for (const std::string& text: std::vector<std::string>{spaced, running.serialize(), waiting.serialize(), unknown.serialize(), "bad"})
		params["itemIds"].append(text);
	Json::Value result = call("getFileSizes", params)["result"];
	ASSERT_TRUE(result.isObject());
	EXPECT_EQ(3u, result.size());
	EXPECT_EQ(1234, result[spaced]["fileSizeActual"].asInt64());
	EXPECT_EQ(200000000, result[running.serialize()]["fileSizeEstimated"].asInt64());
	EXPECT_EQ(777, result[waiting.serialize()]["fileSizeEstimated"].asInt64());

	// Nothing about items the caller may not read.
	EXPECT_TRUE(call("getFileSizes", params, "bob", "bobpw")["result"].isNull());

	conversions.running(running, 0.05f, 100000000);
	Json::Value early;
	early["itemIds"].append(running.serialize());
	early["itemIds"].append(unknown.serialize());
	EXPECT_TRUE(call("getFileSizes", early)["result"].isNull());
}

TEST_F(DownloadQueueMethodsTest, FinishDownloadRecordsConversionResultsOnly)
{
	FakeConversionQueue conversions;
	const ItemId plain = TestFileLoader::idFor(makeFile("plain.mp4", "p"));
	const ItemId finished = TestFileLoader::idFor(makeFile("finished.mp4", "f"));
	const ItemId cancelled = TestFileLoader::idFor(makeFile("cancelled.mp4", "c"));
	conversions.converted(finished);
	conversions.converted(cancelled);

	Json::Value foreign;
	foreign["itemId"] = finished.serialize();
	EXPECT_EQ(-666, call("finishDownload", foreign, "bob", "bobpw", "phone")["errorCode"].asInt());
	drainDefaultRunLoop();
	EXPECT_TRUE(Poco::File(TestFileLoader::instance().getItemPath(finished)).exists());

	const long long before = Poco::Timestamp().epochMicroseconds();
	for (const ItemId& item: {plain, cancelled, finished})
	{
		Json::Value params;
		params["itemId"] = item.serialize();
		if (item == cancelled)
			params["cancelled"] = true;
		Json::Value reply = call("finishDownload", params, "alice", "alicepw", "phone");
		EXPECT_EQ(0, reply["errorCode"].asInt());
		EXPECT_TRUE(reply["result"].isNull());
	}
	drainDefaultRunLoop();
	EXPECT_TRUE(cleanupRecords(plain.serialize(), "phone").empty());
	const auto cancelRows = cleanupRecords(cancelled.serialize(), "phone");
	ASSERT_EQ(1u, cancelRows.size());
	EXPECT_EQ(1, cancelRows[0].first);
	EXPECT_GE(cancelRows[0].second, before + 14400000000LL);
	// A finished download of a file nobody else uses is removed at once.
	EXPECT_FALSE(Poco::File(TestFileLoader::instance().getItemPath(finished)).exists());
	EXPECT_TRUE(cleanupRecords(finished.serialize(), "phone").empty());
	EXPECT_TRUE(Poco::File(TestFileLoader::instance().getItemPath(cancelled)).exists());
	EXPECT_TRUE(Poco::File(TestFileLoader::instance().getItemPath(plain)).exists());
}

} // namespace
} // namespace NetworkTest
