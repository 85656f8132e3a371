#ifndef NetworkTest_ItemServingTestSupport_INCLUDED
#define NetworkTest_ItemServingTestSupport_INCLUDED

// Item-serving helpers: a loader that maps ids {"loaderId":"TestFiles",
// "properties":{"path":...}} to files and lets only listed users in, and a
// conversion queue stand-in.

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Network/DownloadQueue.h"
#include "Vornex/Tindral/Network/ItemDownloadRequestHandler.h"
#include "Vornex/Tindral/Network/ItemMap.h"
#include "Vornex/Tindral/Network/ItemRequestHandler.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "Vornex/Tindral/Model/ItemCleanupManager.h"
#include "Vornex/Tindral/PathManager.h"
#include "Vornex/Tindral/StyleSheetRequestHandler.h"

#include "ServerTestFixture.h"
#include "QuillonTest/TempDir.h"

#include <Poco/URI.h>
#include <json/reader.h>
#include <sqlite3.h>
#include <gtest/gtest.h>

#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Model/Value.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace NetworkTest {

// Just the id, path and access questions get real answers; load() and topLevelItems() return empty
// results. The list of allowed users is shared by the tests of a process, which is why the fixture
// resets it before each one.
class TestFileLoader: public Vornex::Tindral::Model::ItemLoader
{
public:
	static TestFileLoader& instance()
		/// Registered once per process (loaders stay registered).
	{
		// The initialiser of a local static runs once, even when several threads arrive together,
		// so the loader cannot be registered twice. It is never deleted, because the registration
		// keeps pointing to it.
		static TestFileLoader* loader = []
		{
			auto* created = new TestFileLoader;
			Vornex::Tindral::Model::ItemLoader::registerLoader(created);
			return created;
		}();
		return *loader;
	}

	// The path is stored as given and not checked, so ids for files that do not exist can be made
	// too.
	static Vornex::Tindral::Model::ItemId idFor(const std::string& path)
	{
		Vornex::Tindral::Model::ItemId id("TestFiles");
		(*id.properties())["path"] = Vornex::Tindral::Model::Value(Vornex::Foundation::String(path));
		return id;
	}

	void allow(const std::string& userId)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_users.insert(userId);
	}

	void reset()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_users.clear();
	}

	bool canHandle(const Vornex::Tindral::Model::ItemId& itemId) override
	{
		return itemId.loaderId() == "TestFiles";
	}

	LoadResult load(const Vornex::Tindral::Model::ItemId&, const LoadSettings&) override
	{
		return LoadResult();
	}

	// Access depends on the user alone, not on the item. After reset() nobody is let in until
	// allow() is called.
	bool checkAccess(const Vornex::Tindral::Model::ItemId&, const Vornex::Foundation::String& userId) override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _users.count(userId) != 0;
	}

	ItemList topLevelItems(const LoadSettings&) override
	{
		return ItemList();
	}

	Vornex::Foundation::String getItemPath(const Vornex::Tindral::Model::ItemId& itemId) override
	{
		auto it = itemId.properties()->find("path");
		// An id without a path gives an empty string, not an error.
		return it == itemId.properties()->end() ? Vornex::Foundation::String() : it->second.toString();
	}

	void cancelLoad(const Vornex::Tindral::Model::ItemId&) override
	{
	}

private:
	std::mutex _mutex;
	std::set<std::string> _users;
};

// Nothing is converted here: running(), waiting() and converted() set what the queries then
// report. The three are independent, so an item passed to both waiting() and running() counts as
// queued and as running. Keep one instance at a time, because the destructor clears the
// registration whichever instance is set.
class FakeConversionQueue: public Vornex::Tindral::Model::ConversionService
	/// Registered while it lives.
{
public:
	FakeConversionQueue()
	{
		Vornex::Tindral::Model::ConversionService::setInstance(this);
	}

	~FakeConversionQueue() override
	{
		Vornex::Tindral::Model::ConversionService::setInstance(nullptr);
	}

	bool isBeingConverted(const Vornex::Tindral::Model::ItemId& itemId) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		// An empty target means that nothing is running. Without the first test an empty itemId
		// would equal it and be reported as being converted.
		return !state.currentItem.targetItemId.isEmpty() && state.currentItem.targetItemId == itemId;
	}

	bool isInConversionQueue(const Vornex::Tindral::Model::ItemId& itemId) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		for (const auto& item: *state.queue)
			if (item.targetItemId == itemId)
				return true;
		return false;
	}

	Vornex::Tindral::Model::ConversionService::ConversionState conversionState() override
	{
		std::lock_guard<std::mutex> lock(mutex);
		return state;
	}

	OriginalItemInfo getOriginalItemInfo(const Vornex::Tindral::Model::ItemId& itemId) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		OriginalItemInfo info;
		// A non-empty itemId in the answer is what marks the item as converted, and "Source"
		// serves just that purpose. For an item not in results the info stays empty.
		for (const auto& result: results)
			if (result == itemId)
				info.itemId = Vornex::Tindral::Model::ItemId("Source");
		return info;
	}

	OriginalItemInfoMap getOriginalItemInfo(const Vornex::Foundation::Set<Vornex::Tindral::Model::ItemId>& itemIds) override
	{
		OriginalItemInfoMap map;
		for (const auto& itemId: *itemIds)
		{
			// No lock is taken in this overload: the single-item one locks the mutex on each call,
			// and a std::mutex must not be locked twice by one thread. Items without an original
			// are left out of the map.
			OriginalItemInfo info = getOriginalItemInfo(itemId);
			if (!info.itemId.isEmpty())
				(*map)[itemId] = info;
		}
		return map;
	}

	void running(const Vornex::Tindral::Model::ItemId& itemId, float progress = 0.0f, Poco::UInt64 bytes = 0,
		const std::string& writingTo = std::string())
	{
		// Item, progress, bytes and path change under one lock, so a query never sees the new item
		// with the old progress. Passing an empty id ends the run.
		std::lock_guard<std::mutex> lock(mutex);
		state.currentItem.targetItemId = itemId;
		state.progress = progress;
		state.bytesWritten = bytes;
		writing = writingTo;
	}

	Vornex::Foundation::String pathBeingWritten(const Vornex::Tindral::Model::ItemId& itemId) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		// Repeats the test of isBeingConverted() because calling that here would lock the mutex a
		// second time. An empty answer can mean that the item is not running or that no separate
		// path was set.
		const bool current = !state.currentItem.targetItemId.isEmpty() && state.currentItem.targetItemId == itemId;
		return current ? writing : std::string();
	}

	void waiting(const Vornex::Tindral::Model::ItemId& itemId, Poco::Int64 estimate = -1)
	{
		std::lock_guard<std::mutex> lock(mutex);
		Vornex::Tindral::Model::ConversionService::ConversionItem item;
		item.targetItemId = itemId;
		item.estimatedTargetFileSize = estimate;
		state.queue->push_back(item);
	}

	void converted(const Vornex::Tindral::Model::ItemId& itemId)
	{
		std::lock_guard<std::mutex> lock(mutex);
		results.push_back(itemId);
	}

	// The members are public for tests; code that touches them directly while servers run has to
	// hold this mutex.
	std::mutex mutex;
	Vornex::Tindral::Model::ConversionService::ConversionState state;
	std::vector<Vornex::Tindral::Model::ItemId> results;
	std::string writing;
		/// Where the running conversion writes; empty: at the item's path.
};

inline void noOperation()
{
}

inline void drainDefaultRunLoop()
	/// Returns once every job queued on the default run loop so far has run
	/// (such as a clean-up queued by a finished download), so that the test
	/// reads the store only when no run writes to it.
{
	// The empty job lines up behind those already queued, so its end shows that they are done.
	// Jobs queued after it are not waited for.
	Vornex::Foundation::RunLoop::defaultRunLoop()->perform<void>(
		Vornex::Foundation::Callback<void, Vornex::Foundation::NullType>(&noOperation)).wait();
}

inline std::vector<std::pair<int, long long> > cleanupRecords(const std::string& itemText, const std::string& clientId)
	/// (type, timestamp) rows of the process's clean-up store for the pair.
{
	const std::string db = Vornex::Tindral::PathManager::instance()->getPath(
		Vornex::Tindral::PathManager::PATH_APPLICATION_SUPPORT, "Data/ItemCleanupManager.db");
	std::vector<std::pair<int, long long> > rows;
	sqlite3* handle = nullptr;
	// Opening read-only never creates the file. If the store or its table is missing, the result
	// is simply empty, the same as when there are no matching rows.
	if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
	{
		// Another connection may be writing to the store; a read then retries for up to five
		// seconds instead of failing at once.
		sqlite3_busy_timeout(handle, 5000);
		sqlite3_stmt* statement = nullptr;
		if (sqlite3_prepare_v2(handle, "select record_type, timestamp from record where item_id=? and client_id=? "
			"order by record_type", -1, &statement, nullptr) == SQLITE_OK)
		{
			sqlite3_bind_text(statement, 1, itemText.c_str(), -1, SQLITE_TRANSIENT);
			sqlite3_bind_text(statement, 2, clientId.c_str(), -1, SQLITE_TRANSIENT);
			while (sqlite3_step(statement) == SQLITE_ROW)
				rows.push_back(std::make_pair(sqlite3_column_int(statement, 0),
					static_cast<long long>(sqlite3_column_int64(statement, 1))));
		}
		// The statement has to go before the connection, which would otherwise refuse to close.
		// Finalizing a null statement does nothing, so this also holds when preparing failed.
		sqlite3_finalize(statement);
	}
	// SQLite usually hands out a handle even when opening fails, so it is closed on that path too.
	sqlite3_close(handle);
	return rows;
}

class ItemServingFixture: public ::testing::Test
	/// Both test servers with the item-serving paths and methods, two
	/// accounts ("alice" may read the test files, "bob" may not) and a
	/// folder for files.
{
protected:
	void SetUp() override
	{
		// The loader outlives each test, so users allowed by an earlier one are removed first. bob
		// gets an account below but is not allowed here, which lets tests tell a valid login from
		// access to the files.
		TestFileLoader::instance().reset();
		TestFileLoader::instance().allow("alice-id");
		Vornex::Tindral::Model::AuthenticationManager::Credentials credentials;
		credentials.setMultiUserMode(true);
		credentials.setMultiUserCredentials("alice-id", "alice", Vornex::Foundation::Crypto::encryptPassword("alicepw"));
		credentials.setMultiUserCredentials("bob-id", "bob", Vornex::Foundation::Crypto::encryptPassword("bobpw"));
		Vornex::Tindral::Model::AuthenticationManager::instance().replaceCredentials(credentials);
		Vornex::Tindral::Network::ItemRequestHandler::setAuthenticationPause(50);
		// These settings belong to the process, not to this fixture, and stay in force until
		// TearDown puts the defaults back. They are set before the servers start, so no request
		// runs with the old values.
		Vornex::Tindral::Network::ItemDownloadRequestHandler::Timing timing;
		timing.pollPause = 20;
		timing.redirectAfter = 600000;
		timing.disconnectProbe = 20;
		timing.accessPause = 20;
		timing.fileWaitPause = 20;
		timing.fileWaitRounds = 30;
		timing.growPause = 10;
		timing.tailPause = 10;
		Vornex::Tindral::Network::ItemDownloadRequestHandler::setTiming(timing);

		registry = new Vornex::Tindral::Network::JsonRequestHandlerFactory;
		// Both members refer to the same object: registerHandlers needs the concrete type, the
		// servers take the general pointer. The methods are registered before the start, so no
		// request meets a half-filled registry.
		jsonFactory = registry;
		Vornex::Tindral::Network::ItemMapRequestHandler::registerHandlers(*registry);
		Vornex::Tindral::Network::DownloadQueueRequestHandler::registerHandlers(*registry);
		servers.registerFactory(jsonFactory);
		servers.registerFactory(new Vornex::Tindral::Network::ItemRequestHandlerFactory);
		servers.registerFactory(new Vornex::Tindral::Network::ItemDownloadRequestHandlerFactory);
		servers.registerFactory(new Vornex::Tindral::StyleSheetRequestHandlerFactory);
		servers.start();
		ensureDefaultRunLoop();
		Vornex::Tindral::Model::ItemCleanupManager::instance();
	}

	void TearDown() override
	{
		// The servers stop first; otherwise a request still running could see the default timing
		// or the cleared accounts.
		servers.stop();
		Vornex::Tindral::Network::ItemRequestHandler::setAuthenticationPause(
			Vornex::Tindral::Network::ItemRequestHandler::DEFAULT_AUTHENTICATION_PAUSE);
		Vornex::Tindral::Network::ItemDownloadRequestHandler::setTiming(
			Vornex::Tindral::Network::ItemDownloadRequestHandler::Timing());
		Vornex::Tindral::Model::AuthenticationManager::instance().reset();
	}

	// The form in which a client sends a password. The accounts in SetUp hold the
	// encryptPassword() result without the server salt, so the two strings are not
	// interchangeable.
	static std::string salted(const std::string& password)
	{
		return Vornex::Foundation::Crypto::applyServerSalt(Vornex::Foundation::Crypto::encryptPassword(password),
			Vornex::Tindral::Core::InfoUtil::instance()->serverPasswordSalt());
	}

	static std::string encode(const std::string& text)
	{
		std::string encoded;
		// The second argument lists characters to escape in addition to those Poco escapes itself.
		// With & among them, "a&b" becomes "a%26b" and cannot split a query into two parameters.
		Poco::URI::encode(text, "!#$&'()*+,/:;=?@[]\"", encoded);
		return encoded;
	}

	static std::string credentials(const std::string& user, const std::string& password)
	{
		return "userName=" + encode(user) + "&password=" + encode(salted(password));
	}

	Json::Value call(const std::string& method, const Json::Value& params, const std::string& user = "alice",
		const std::string& password = "alicepw", const std::string& clientId = "phone", Transport transport = TLS)
		/// The whole reply of one JSON call.
	{
		Json::Value request(Json::objectValue);
		request["method"] = method;
		request["params"] = params;
		request["clientInfo"]["verification"] = Vornex::Tindral::Core::InfoUtil::instance()->getCertificateHash2();
		request["clientInfo"]["userName"] = user;
		request["clientInfo"]["password"] = salted(password);
		request["clientInfo"]["clientId"] = clientId;
		request["clientInfo"]["deviceName"] = "Test Phone";
		HttpClient client = servers.client(transport);
		HttpResponse response = client.request("POST", "/json-1.0",
			Vornex::Tindral::Model::JsonTextWriter::writeCompact(request));
		Json::Value reply;
		Json::Reader reader;
		// The failure does not stop the test. Fields of a null reply read as 0 or empty, so a
		// check for error code 0 could still pass; this line is what makes the test fail.
		if (!reader.parse(response.body, reply))
			ADD_FAILURE() << "not JSON: " << response.body;
		return reply;
	}

	std::string makeFile(const std::string& name, const std::string& content)
	{
		const std::string path = files.path() + "/" + name;
		QuillonTest::writeFile(path, content);
		return path;
	}

	static std::string patterned(std::size_t size)
	{
		std::string bytes(size, '\0');
		// Since 7 * 256 is a multiple of 256, i * 7 alone would repeat every 256 bytes. Adding i /
		// 256 shifts each block by one: byte 0 is 0, byte 1 is 7 and byte 256 is 1. Data taken
		// from a wrong block therefore differs, up to 65536 bytes, where the pattern starts again.
		for (std::size_t i = 0; i < size; ++i)
			bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
		return bytes;
	}

	ServerFixture servers;
	Vornex::Tindral::Network::JsonRequestHandlerFactory* registry = nullptr;
	Vornex::Tindral::Network::BaseServer::FactoryPtr jsonFactory;
	// Declared last and so destroyed first, before servers; TearDown has stopped those by then.
	QuillonTest::TempDir files{"items"};
};

} // namespace NetworkTest

#endif // NetworkTest_ItemServingTestSupport_INCLUDED
