#include "Vornex/Tindral/Model/ItemCleanupManager.h"

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/SQLite/ScopedTransaction.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <mutex>

using Vornex::Foundation::Callback;
using Vornex::Foundation::NullType;
using Vornex::Foundation::RunLoop;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

std::mutex holderMutex;
ItemCleanupManager::Ptr holderInstance;
bool holderReleased = false;

const char* const INSERT_SQL = "insert into record(item_id, client_id, record_type, timestamp) values (?, ?, ?, ?)";

} // namespace

const Poco::Timestamp::TimeDiff ItemCleanupManager::CANCELLED_GRACE = 14400000000LL;
const unsigned int ItemCleanupManager::RUN_INTERVAL = 3600000;

ItemCleanupManager::Ptr ItemCleanupManager::instance()
{
	// The first run happens under the lock: a concurrent first caller waits
	// for its end.
	std::lock_guard<std::mutex> lock(holderMutex);
	if (holderReleased)
		throw Poco::NotFoundException("Singleton has already been released!");
	if (!holderInstance)
		holderInstance = new ItemCleanupManager(
			PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Data/ItemCleanupManager.db", true));
	return holderInstance;
}

void ItemCleanupManager::releaseInstance()
{
	Ptr released;
	{
		std::lock_guard<std::mutex> lock(holderMutex);
		holderReleased = true;
		released.swap(holderInstance);
	}
}

ItemCleanupManager::ItemCleanupManager(const String& path, const Clock& clock):
	DatabaseAccess(1, path),
	_clock(clock),
	_performId(0),
	_performScheduled(false)
{
	scheduledPerformCleanup();
}

ItemCleanupManager::~ItemCleanupManager()
{
	if (_performScheduled)
	{
		try
		{
			RunLoop::defaultRunLoop()->cancelPerform(_performId);
		}
		catch (Poco::Exception&)
		{
		}
	}
}

void ItemCleanupManager::setClock(const Clock& clock)
{
	Poco::FastMutex::ScopedLock lock(_clockMutex);
	_clock = clock;
}

Poco::Timestamp ItemCleanupManager::now() const
{
	Poco::FastMutex::ScopedLock lock(_clockMutex);
	return _clock ? _clock() : Poco::Timestamp();
}

void ItemCleanupManager::initSchema()
{
	database().execute("create table record (item_id text, client_id text, record_type int, timestamp int)");
	database().execute("create index record_idx on record (item_id, client_id)");
}

void ItemCleanupManager::clientAccessedItem(const String& clientId, const ItemId& itemId)
{
	const String itemText = itemId.serialize();
	VXF_LOG_DEBUG("Client %s accessed %s", clientId.c_str(), itemText.c_str());
	try
	{
		ScopedConnection connection(this);
		Vornex::SQLite::ScopedTransaction transaction(database());
		Vornex::SQLite::Statement remove(database(), "delete from record where item_id=? and client_id=?");
		remove.bind(1, itemText).bind(2, clientId);
		remove.execute();
		Vornex::SQLite::Statement insert(database(), INSERT_SQL);
		insert.bind(1, itemText).bind(2, clientId).bind(3, 0).bind(4, now());
		insert.execute();
		transaction.commit();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}

void ItemCleanupManager::clientDoneWithItem(const String& clientId, const ItemId& itemId, DoneMode mode)
{
	const String itemText = itemId.serialize();
	VXF_LOG_DEBUG("Client %s done with (%i) %s", clientId.c_str(), static_cast<int>(mode), itemText.c_str());
	try
	{
		ScopedConnection connection(this);
		Vornex::SQLite::ScopedTransaction transaction(database());
		Vornex::SQLite::Statement remove(database(),
			"delete from record where item_id=? and client_id=? and record_type=?");
		remove.bind(1, itemText).bind(2, clientId).bind(3, 1);
		remove.execute();
		Poco::Timestamp::TimeVal time = now().epochMicroseconds();
		if (mode == eDoneStreamEnded)
			time = 0;
		else if (mode == eDoneCancelled)
			time += CANCELLED_GRACE;
		Vornex::SQLite::Statement insert(database(), INSERT_SQL);
		insert.bind(1, itemText).bind(2, clientId).bind(3, 1).bind(4, static_cast<long long>(time));
		insert.execute();
		if (mode == eDoneFinished)
		{
			// The queued run holds a reference, so it never runs on a
			// released manager; it needs the store's lock and so starts only
			// after this call.
			RunLoop::defaultRunLoop()->perform<void>(Callback<void, NullType>(this,
				&ItemCleanupManager::performQueuedCleanup, Vornex::Foundation::ReferenceOwnershipPolicy<ItemCleanupManager>()));
		}
		transaction.commit();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	catch (Poco::IllegalStateException& e)
	{
		// No run loop (outside the server): the hourly run will catch up.
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
	}
}

void ItemCleanupManager::performQueuedCleanup()
{
	performCleanup();
}

bool ItemCleanupManager::fileExists(const String& path) const
{
	if (path.empty())
		throw Poco::PathNotFoundException("empty path");
	return Poco::File(path).exists();
}

void ItemCleanupManager::performCleanup()
{
	VXF_LOG_DEBUG("Performing Cleanup");
	try
	{
		ScopedConnection connection(this);
		Vornex::SQLite::ScopedTransaction transaction(database());

		Vector<ItemCleanupManagerRecord> records;
		{
			Vornex::SQLite::Statement select(database(), "select * from record order by item_id, client_id");
			while (select.executeStep())
			{
				const ItemId itemId = ItemId::deserialize(select.getColumn("item_id").getText());
				const String clientId = select.getColumn("client_id").getText();
				ItemCleanupManagerRecord::ClientEntry entry;
				entry.type = select.getColumn("record_type").getInt(0);
				entry.timestamp = select.getColumn("timestamp").getTimestamp(now()).epochMicroseconds();
				if (records->empty() || !(records->back().itemId == itemId))
					records->push_back(ItemCleanupManagerRecord());
				ItemCleanupManagerRecord& record = records->back();
				record.itemId = itemId;
				(*record.clients)[clientId]->push_back(entry);
			}
		}

		Vector<ItemId> removals;
		for (const ItemCleanupManagerRecord& record: *records)
		{
			const String itemText = record.itemId.serialize();
			String path;
			try
			{
				path = ItemLoader::pathForId(record.itemId);
			}
			catch (Poco::Exception& e)
			{
				VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
			}
			VXF_LOG_TRACE("Processing item %s - path: %s", itemText.c_str(), path.c_str());
			bool exists = false;
			try
			{
				exists = fileExists(path);
			}
			catch (Poco::Exception& e)
			{
				VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
			}
			if (!exists)
			{
				VXF_LOG_INFO("File %s does not exist, removing from database", path.c_str());
				removals->push_back(record.itemId);
				continue;
			}

			int users = 0;
			int finishers = 0;
			for (const auto& client: *record.clients)
			{
				bool hasAccess = false;
				bool hasDone = false;
				Poco::Timestamp::TimeVal lastDone = now().epochMicroseconds();
				VXF_LOG_TRACE("  Client %s", client.first.c_str());
				for (const ItemCleanupManagerRecord::ClientEntry& entry: *client.second)
				{
					if (entry.type == 0)
						hasAccess = true;
					else if (entry.type == 1 && entry.timestamp <= now().epochMicroseconds())
					{
						hasDone = true;
						lastDone = entry.timestamp;
					}
					VXF_LOG_TRACE("    Entry Type %i, Timestamp %lli", entry.type,
						static_cast<long long>(entry.timestamp / 1000000));
				}
				if (hasDone)
				{
					if (lastDone != 0)
						++finishers;
				}
				else if (hasAccess)
					++users;
			}

			if (users == 0 && finishers > 0)
			{
				VXF_LOG_INFO("Removing file %s", path.c_str());
				try
				{
					Poco::File(path).remove(false);
				}
				catch (Poco::Exception& e)
				{
					VXF_LOG_ERROR("Unexpected exception while deleting file: %s", e.displayText().c_str());
				}
				removals->push_back(record.itemId);
			}
		}

		for (const ItemId& itemId: *removals)
		{
			Vornex::SQLite::Statement remove(database(), "delete from record where item_id=?");
			remove.bind(1, itemId.serialize());
			remove.execute();
		}
		transaction.commit();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}

void ItemCleanupManager::scheduledPerformCleanup()
{
	performCleanup();
	try
	{
		RunLoop::defaultRunLoop()->performAfterDelay<void>(
			Callback<void, NullType>(this, &ItemCleanupManager::scheduledPerformCleanup), RUN_INTERVAL, &_performId);
		_performScheduled = true;
	}
	catch (Poco::IllegalStateException& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
	}
}

} } } // namespace Vornex::Tindral::Model
