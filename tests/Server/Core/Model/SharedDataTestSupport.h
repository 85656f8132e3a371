/*
 * Helpers for the shared-data tests: they build entries, collect log lines and watch what a
 * ManagerState publishes. The log sink is one object for the whole process and keeps its lines
 * under a mutex until they are taken. A state watcher belongs to one test and remembers how far it
 * has read, so asking whether something changed uses up the change.
 */
#ifndef QuillonTest_SharedDataTestSupport_INCLUDED
#define QuillonTest_SharedDataTestSupport_INCLUDED

// Entries built in one line, and the sqlite3 command for looking at a store
// file from outside.

#include "QuillonTest/Command.h"
#include "QuillonTest/Json.h"
#include "Vornex/Foundation/Nullable.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Sink.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/SharedDataEntry.h"

#include <json/reader.h>
#include <json/value.h>

#include <Poco/Mutex.h>

#include <initializer_list>
#include <vector>
#include <stdexcept>
#include <string>

namespace QuillonTest {

// The time is in microseconds since 1970. Without an item the item id stays absent, which the
// store treats differently from having one; types to remove keep their order and repetitions.
inline Vornex::Tindral::Model::SharedDataEntry makeEntry(const std::string& user, const std::string& client,
	Poco::Int64 time, int type, const char* item = nullptr, std::initializer_list<int> typesToRemove = {})
{
	Vornex::Tindral::Model::SharedDataEntry entry;
	entry.userId = user;
	entry.clientId = client;
	entry.timestamp = Poco::Timestamp(time);
	entry.type = type;
	if (item)
		entry.itemId = Vornex::Foundation::String(item);
	for (int removed: typesToRemove)
		entry.typesToRemove.push_back(removed);
	return entry;
}


using Sqlite3Result = QuillonTest::CommandResult;
using QuillonTest::runSqlite3;

class SharedDataLog: public Vornex::Tindral::Logging::Sink
	/// Keeps the lines of category "core.sharedData" (registered once per process).
{
public:
	static SharedDataLog& instance()
	{
		// Initialised on the first call, exactly once even if several threads arrive together, so
		// the sink is registered once. It is not deleted.
		static SharedDataLog* log = []
		{
			SharedDataLog* sink = new SharedDataLog;
			Vornex::Tindral::Logging::CategoryManager::instance().registerSink(sink);
			return sink;
		}();
		return *log;
	}

	void logMessage(const Vornex::Tindral::Logging::Category& category,
		const Vornex::Tindral::Logging::Message& message) override
	{
		if (category.name() != "core.sharedData")
			return;
		// Guards the lines against a thread that logs while another takes them. Lines of other
		// categories return before the lock.
		Poco::FastMutex::ScopedLock lock(_mutex);
		_lines.push_back(std::make_pair(message.priority(), std::string(message.text())));
	}

	std::vector<std::pair<int, std::string> > take()
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		std::vector<std::pair<int, std::string> > lines;
		// Swapping empties the store of lines under the lock, so the next call returns just what
		// was logged since this one.
		lines.swap(_lines);
		return lines;
	}

private:
	Poco::FastMutex _mutex;
	std::vector<std::pair<int, std::string> > _lines;
};


class PublishedState
	/// What a loopback stream of a shared state would see of "SharedServerState".
{
public:
	explicit PublishedState(Vornex::Tindral::Model::ManagerState& state): _state(state)
	{
	}

	Json::Value current()
		/// The value now, whether or not it changed.
	{
		// New counters have seen nothing yet, so the value is delivered even if _sent is up to
		// date. This leaves the answer of the next changed() alone.
		Vornex::Tindral::Model::ManagerState::SentCounters fresh;
		return _state.collectUpdate(fresh, true, 0, 0)["SharedServerState"];
	}

	bool changed()
		/// Whether it changed since the last call.
	{
		// Passes the kept counters, so an update is reported once. A test that wants to see later
		// changes first calls this to get past the earlier ones.
		Json::Value update = _state.collectUpdate(_sent, true, 0, 0);
		return update.isObject() && update.isMember("SharedServerState");
	}

	Json::Value withoutTag()
	{
		Json::Value value = current();
		value.removeMember("tag");
		return value;
	}

private:
	// A reference: the watched state must outlive this object.
	Vornex::Tindral::Model::ManagerState& _state;
	Vornex::Tindral::Model::ManagerState::SentCounters _sent;
};

} // namespace QuillonTest

#endif // QuillonTest_SharedDataTestSupport_INCLUDED
