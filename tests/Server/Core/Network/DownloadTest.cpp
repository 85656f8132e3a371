#include "ItemServingTestSupport.h"

#include <Poco/File.h>
#include <Poco/Net/NetException.h>

#include <fstream>
#include <thread>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Network::ItemDownloadRequestHandler;

namespace NetworkTest {
namespace {

class DownloadTest: public ItemServingFixture
{
protected:
	void queue(const std::vector<ItemId>& items, const std::string& clientId = "phone")
	{
		Json::Value params;
		params["queuedItemIds"] = Json::Value(Json::arrayValue);
		for (const ItemId& item: items)
			params["queuedItemIds"].append(item.serialize());
		ASSERT_EQ(0, call("updateDownloadQueue", params, "alice", "alicepw", clientId)["errorCode"].asInt());
	}

	HttpResponse download(const std::map<std::string, std::string>& headers = {}, const std::string& user = "alice",
		const std::string& password = "alicepw", const std::string& extra = "")
	{
		HttpClient client = servers.client(PLAIN);
		return client.request("GET", "/itemDownload?clientId=phone&" + credentials(user, password) + extra, "", headers);
	}

	void setTiming(const std::function<void(ItemDownloadRequestHandler::Timing&)>& change)
	{
		ItemDownloadRequestHandler::Timing timing = ItemDownloadRequestHandler::timing();
		change(timing);
		ItemDownloadRequestHandler::setTiming(timing);
	}
};

TEST_F(DownloadTest, DrainsTheQueueAndRepeatsTheFirstBytesAtTheEnd)
{
	const std::string first = patterned(300000);
	const std::string second = "short file";
	const ItemId a = TestFileLoader::idFor(makeFile("a \"1\".mp4", first));
	const ItemId b = TestFileLoader::idFor(makeFile("b.mp4", second));
	queue({a, b});

	HttpResponse response = download({{"Range", "bytes=10-20"}}); // no If-Range: the range is ignored
	EXPECT_EQ(200, response.status);
	EXPECT_EQ(a.serialize(), response.header("X-KVZ-ItemId"));
	EXPECT_EQ(first + first.substr(0, 128), response.body);
	EXPECT_EQ(std::to_string(first.size() + 128), response.header("Content-Length"));
	EXPECT_EQ("chunked", response.header("Transfer-Encoding"));
	EXPECT_EQ("128", response.header("X-KVZ-Duplicate-Bytes"));
	EXPECT_EQ("video/mp4", response.header("Content-Type"));
	EXPECT_EQ("bytes", response.header("Accept-Ranges"));
	EXPECT_EQ("inline; filename=\"a \\\"1\\\".mp4\";", response.header("Content-Disposition"));
	EXPECT_TRUE(response.has("Last-Modified"));
	EXPECT_EQ(ItemDownloadRequestHandler::eTagFromItemId(a), response.header("ETag"));
	EXPECT_TRUE(ItemDownloadRequestHandler::itemHasBeenDownloaded("alice-id", "phone", a));
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("alice-id", "tablet", a));

	// A file shorter than the tail repeats what it has.
	HttpResponse next = download();
	EXPECT_EQ(b.serialize(), next.header("X-KVZ-ItemId"));
	EXPECT_EQ(second + second, next.body);
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("alice-id", "phone", ItemId()));
}

TEST_F(DownloadTest, ResumesWithTheETagAndARange)
{
	const std::string content = patterned(5000);
	const ItemId item = TestFileLoader::idFor(makeFile("resume.mp4", content));
	const std::string eTag = ItemDownloadRequestHandler::eTagFromItemId(item);
	ASSERT_EQ(16 + 2 * item.serialize().size(), eTag.size());

	HttpResponse resumed = download({{"If-Range", eTag}, {"Range", "bytes=1000-"}});
	EXPECT_EQ(206, resumed.status);
	EXPECT_EQ("bytes 1000-5127/5128", resumed.header("Content-Range"));
	EXPECT_EQ("4128", resumed.header("Content-Length"));
	EXPECT_EQ(content.substr(1000) + content.substr(0, 128), resumed.body);

	HttpResponse tailOnly = download({{"If-Range", eTag}, {"Range", "bytes=5000-"}});
	EXPECT_EQ(206, tailOnly.status);
	EXPECT_EQ(content.substr(0, 128), tailOnly.body);

	HttpResponse inside = download({{"If-Range", eTag}, {"Range", "bytes=4990-5009"}});
	EXPECT_EQ(content.substr(4990) + content.substr(0, 10), inside.body);

	HttpResponse head = download({{"If-Range", eTag}, {"Range", "bytes=0-99"}});
	EXPECT_EQ(content.substr(0, 100), head.body);

	// The body is the file and then its first 128 bytes: a resume inside
	// that tail gets the rest of the tail, only past the total is 416.
	const std::size_t size = content.size();
	const struct
	{
		std::size_t offset;
		int status;
		std::string body;
	} resumes[] = {
		{size - 1, 206, content.substr(size - 1) + content.substr(0, 128)},
		{size, 206, content.substr(0, 128)},
		{size + 10, 206, content.substr(10, 118)},
		{size + 127, 206, content.substr(127, 1)},
		{size + 128, 416, ""},
		{size + 500, 416, ""},
	};
	for (const auto& resume: resumes)
	{
		const std::string from = std::to_string(resume.offset);
		HttpResponse answer = download({{"If-Range", eTag}, {"Range", "bytes=" + from + "-"}});
		SCOPED_TRACE(from);
		EXPECT_EQ(resume.status, answer.status);
		EXPECT_EQ(resume.status == 416 ? "bytes */5128" : "bytes " + from + "-5127/5128", answer.header("Content-Range"));
		EXPECT_EQ(std::to_string(resume.body.size()), answer.header("Content-Length"));
		EXPECT_EQ(resume.body, answer.body);
		EXPECT_EQ(item.serialize(), answer.header("X-KVZ-ItemId"));
	}
	HttpResponse tailPart = download({{"If-Range", eTag}, {"Range", "bytes=5100-5109"}});
	EXPECT_EQ("bytes 5100-5109/5128", tailPart.header("Content-Range"));
	EXPECT_EQ(content.substr(100, 10), tailPart.body);

	// Another creation time: same item, but the range no longer counts.
	HttpResponse replaced = download({{"If-Range", "0000000000000001" + eTag.substr(16)}, {"Range", "bytes=1000-"}});
	EXPECT_EQ(200, replaced.status);
	EXPECT_EQ(item.serialize(), replaced.header("X-KVZ-ItemId"));
	EXPECT_EQ(content + content.substr(0, 128), replaced.body);
}

TEST_F(DownloadTest, ETagRoundTrip)
{
	const ItemId item = TestFileLoader::idFor(makeFile("tag.mp4", "x"));
	bool valid = false;
	EXPECT_EQ(item, ItemDownloadRequestHandler::itemIdFromETag(ItemDownloadRequestHandler::eTagFromItemId(item), valid));
	EXPECT_TRUE(valid);

	const ItemId missing = TestFileLoader::idFor(files.path() + "/missing.mp4");
	const std::string missingTag = ItemDownloadRequestHandler::eTagFromItemId(missing);
	EXPECT_EQ("0000000000000000", missingTag.substr(0, 16));
	EXPECT_EQ("7B226C6F61646572496422", missingTag.substr(16, 22));
	EXPECT_EQ(missing, ItemDownloadRequestHandler::itemIdFromETag(missingTag, valid));
	EXPECT_FALSE(valid);

	EXPECT_TRUE(ItemDownloadRequestHandler::itemIdFromETag("ZZZZZZZZZZZZZZZZ7B7", valid).isEmpty());
	EXPECT_FALSE(valid);
	valid = true;
	EXPECT_TRUE(ItemDownloadRequestHandler::itemIdFromETag("short", valid).isEmpty());
	EXPECT_FALSE(valid);
}

TEST_F(DownloadTest, RefusalsAndMissingFiles)
{
	const ItemId item = TestFileLoader::idFor(makeFile("r.mp4", "data"));
	queue({item});
	HttpResponse badCredentials = download({}, "alice", "wrong");
	EXPECT_EQ(401, badCredentials.status);
	EXPECT_FALSE(badCredentials.has("X-KVZ-ItemId"));

	// Queues belong to a user and client: bob's list under alice's client
	// id neither replaces nor drains hers.
	Json::Value params;
	params["queuedItemIds"].append(item.serialize());
	ASSERT_EQ(0, call("updateDownloadQueue", params, "bob", "bobpw", "phone")["errorCode"].asInt());
	HttpResponse noAccess = download({}, "bob", "bobpw");
	EXPECT_EQ(401, noAccess.status);
	EXPECT_EQ("Authentication Failed", noAccess.reason);
	EXPECT_EQ(item.serialize(), noAccess.header("X-KVZ-ItemId"));
	HttpResponse alices = download();
	EXPECT_EQ(200, alices.status);
	EXPECT_EQ("data" + std::string("data"), alices.body);
	EXPECT_TRUE(ItemDownloadRequestHandler::itemHasBeenDownloaded("alice-id", "phone", item));
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("bob-id", "phone", item));

	const ItemId gone = TestFileLoader::idFor(files.path() + "/gone.mp4");
	HttpResponse missing = download({{"If-Range", ItemDownloadRequestHandler::eTagFromItemId(gone)}});
	EXPECT_EQ(404, missing.status);
	EXPECT_EQ(gone.serialize(), missing.header("X-KVZ-ItemId"));
	EXPECT_EQ("", missing.body);

	// An If-Range shorter than a download ETag is ignored: the request is
	// answered as one without it (here: redirected).
	HttpClient client(PLAIN, servers.plainPort(), 30);
	EXPECT_EQ(302, client.request("GET", "/itemDownload?clientId=phone&" + credentials("alice", "alicepw"), "",
		{{"If-Range", "eTag"}}).status);
}

TEST_F(DownloadTest, EmptyQueueGivesUpAfterTwentyPolls)
{
	setTiming([](ItemDownloadRequestHandler::Timing& t) { t.redirectAfter = 60000000; t.pollPause = 5; t.disconnectProbe = 5; });
	queue({});
	HttpResponse response = download();
	EXPECT_EQ(200, response.status);
	EXPECT_FALSE(response.has("X-KVZ-ItemId"));
	EXPECT_EQ("", response.body);
}

TEST_F(DownloadTest, WaitingItemsLeadToARedirectWithARaisedRetryCount)
{
	FakeConversionQueue conversions;
	const ItemId waiting = TestFileLoader::idFor(makeFile("w.mp4", "w"));
	conversions.waiting(waiting);
	queue({waiting});
	setTiming([](ItemDownloadRequestHandler::Timing& t) { t.redirectAfter = 200000; });

	HttpResponse first = download();
	EXPECT_EQ(302, first.status);
	const Poco::URI location(first.header("Location"));
	EXPECT_EQ("/itemDownload", location.getPath());
	const auto parameters = location.getQueryParameters();
	ASSERT_EQ(4u, parameters.size());
	EXPECT_EQ("clientId", parameters[0].first);
	EXPECT_EQ(salted("alicepw"), parameters[2].second);
	EXPECT_EQ(std::make_pair(std::string("retryCount"), std::string("1")), parameters[3]);

	HttpResponse second = download({}, "alice", "alicepw", "&RetryCount=7");
	EXPECT_NE(std::string::npos, second.header("Location").find("RetryCount=8")) << second.header("Location");
}

TEST_F(DownloadTest, FollowsAFileWhileItIsConverted)
{
	FakeConversionQueue conversions;
	const std::string path = files.path() + "/converting.mp4";
	const ItemId item = TestFileLoader::idFor(path);
	conversions.running(item);
	conversions.converted(item);
	queue({item});

	const std::string part1 = patterned(200000);
	const std::string part2 = "the end of the converted file";
	std::thread writer([&]
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the file appears late
		{
			std::ofstream out(path, std::ios::binary);
			out << part1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		{
			std::ofstream out(path, std::ios::binary | std::ios::app);
			out << part2;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		conversions.running(ItemId());
	});
	HttpResponse response = download();
	writer.join();
	EXPECT_EQ(200, response.status);
	EXPECT_EQ("1099511627776", response.header("Content-Length"));
	EXPECT_EQ(part1 + part2, response.body);
	const auto records = cleanupRecords(item.serialize(), "phone");
	ASSERT_EQ(1u, records.size());
	EXPECT_EQ(0, records[0].first);
}

TEST_F(DownloadTest, FollowsAConvertedFileFromItsHiddenNameToItsOwn)
{
	// The conversion writes under a hidden name and renames the whole file:
	// the download reads on through the rename to the last byte.
	FakeConversionQueue conversions;
	const std::string path = files.path() + "/converting.mp4";
	const std::string hidden = files.path() + "/.converting.mp4.converting";
	const ItemId item = TestFileLoader::idFor(path);
	conversions.running(item, 0.0f, 0, hidden);
	queue({item});

	const std::string part1 = patterned(200000);
	const std::string part2 = "the end of the converted file";
	std::thread writer([&]
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
		{
			std::ofstream out(hidden, std::ios::binary);
			out << part1;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(150));
		{
			std::ofstream out(hidden, std::ios::binary | std::ios::app);
			out << part2;
		}
		// Renamed, then no longer the running conversion, under the queue's
		// lock in one step.
		{
			std::lock_guard<std::mutex> lock(conversions.mutex);
			ASSERT_EQ(0, ::rename(hidden.c_str(), path.c_str()));
			conversions.state.currentItem.targetItemId = ItemId();
			conversions.writing.clear();
		}
	});
	HttpResponse response = download();
	writer.join();
	EXPECT_EQ(200, response.status);
	EXPECT_EQ("1099511627776", response.header("Content-Length"));
	EXPECT_EQ(part1.size() + part2.size(), response.body.size());
	EXPECT_TRUE(part1 + part2 == response.body);
	// The name told is the file's own.
	EXPECT_NE(std::string::npos, response.header("Content-Disposition").find("converting.mp4"));
	EXPECT_EQ(std::string::npos, response.header("Content-Disposition").find(".converting.mp4.converting"));
}

TEST_F(DownloadTest, MissingFileOfARunningConversionIsWaitedForThen404)
{
	FakeConversionQueue conversions;
	const ItemId item = TestFileLoader::idFor(files.path() + "/never.mp4");
	conversions.running(item);
	setTiming([](ItemDownloadRequestHandler::Timing& t) { t.fileWaitRounds = 5; t.fileWaitPause = 10; });
	const auto start = std::chrono::steady_clock::now();
	HttpResponse response = download({{"If-Range", ItemDownloadRequestHandler::eTagFromItemId(item)}});
	EXPECT_EQ(404, response.status);
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

} // namespace
} // namespace NetworkTest
