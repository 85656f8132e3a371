/*
 * Remembers files whose analysis repeatedly ended without finishing. startAnalyze commits a mark
 * and endAnalyze deletes it, so marks found by the constructor belong to analyses that were cut
 * short. initBlacklist turns them into a higher level for each path, and isBlacklisted refuses a
 * path from level 2 on. Constructing a second object on the same database during an analysis would
 * count its mark as a failure. The public operations and the start-up pass share one mutex.
 */
#include "Vornex/Tindral/Model/MediaInfoBlacklist.h"

#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/ScopedTransaction.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/PathManager.h"

using Vornex::Foundation::String;
using Vornex::SQLite::ScopedTransaction;
using Vornex::SQLite::Statement;

namespace Vornex {
namespace Tindral {
namespace Model {

const char* const MediaInfoBlacklist::DATABASE_FILE = "Data/MediaBlacklist.db";


MediaInfoBlacklist::MediaInfoBlacklist():
	MediaInfoBlacklist(defaultPath())
{
}


MediaInfoBlacklist::MediaInfoBlacklist(const String& path):
	DatabaseAccess(SCHEMA_VERSION, path)
{
	// A mark need only outlive a crash of this process, and every analysis
	// (a player's too) waits for its mark before it starts.
	setDurability(UNFLUSHED);
	initBlacklist();
}


MediaInfoBlacklist::~MediaInfoBlacklist()
{
}


String MediaInfoBlacklist::defaultPath()
{
	return PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, DATABASE_FILE, true);
}


void MediaInfoBlacklist::initSchema()
{
	Vornex::SQLite::Database& db = database();
	// SQLite does not reuse autoincrement ids within a table's life, so a late endAnalyze cannot
	// hit a newer mark.
	db.execute("create table currently_analyzed (id integer primary key autoincrement not null, path text)");
	db.execute("create table blacklist (path text, level integer)");
}


void MediaInfoBlacklist::initBlacklist()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	try
	{
		ScopedConnection connection(this);
		// Raising the levels and deleting the marks commit together; otherwise a crash in between
		// could count the same ending twice.
		ScopedTransaction transaction(database());
		// One ending counts once per file, however many analyses of it ran.
		Statement analyzed(database(), "select distinct path from currently_analyzed");
		while (analyzed.executeStep())
		{
			const String path = analyzed.getColumn(0).getText();
			int level = -1;
			bool found = false;
			{
				// The inner scope ends this select before the same table is written.
				Statement select(database(), "select level from blacklist where path=?");
				select.bind(1, path);
				if (select.executeStep())
				{
					found = true;
					level = select.getColumn(0).getInt(-1);
				}
			}
			if (found && level != -1)
			{
				Statement update(database(), "update blacklist set level=? where path=?");
				// The first cut-short analysis inserts level 1, the next one raises it to 2, and
				// the file is then blacklisted.
				update.bind(1, level + 1);
				update.bind(2, path);
				update.execute();
			}
			else
			{
				Statement insert(database(), "insert into blacklist(path, level) values (?, ?)");
				insert.bind(1, path);
				insert.bind(2, 1);
				insert.execute();
			}
		}
		database().execute("delete from currently_analyzed");
		transaction.commit();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}


bool MediaInfoBlacklist::isBlacklisted(const String& path)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	try
	{
		ScopedConnection connection(this);
		Statement select(database(), "select level from blacklist where path=?");
		select.bind(1, path);
		int level = -1;
		if (select.executeStep())
			level = select.getColumn(0).getInt(-1);
		// One failure is tolerated. Levels are not lowered by a successful analysis; clear is the
		// way to reset them.
		return level > 1;
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	// A database error lets the file through instead of blocking it.
	return false;
}


// Call before the analysis and pass the result to endAnalyze. On a database error it returns -1,
// which endAnalyze ignores, so the analysis can go ahead unmarked.
Poco::Int64 MediaInfoBlacklist::startAnalyze(const String& path)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	try
	{
		ScopedConnection connection(this);
		ScopedTransaction transaction(database());
		Statement insert(database(), "insert into currently_analyzed(path) values (?)");
		insert.bind(1, path);
		insert.execute();
		// Must be read before another insert on this connection replaces it.
		const Poco::Int64 id = database().getLastInsertRowId();
		transaction.commit();
		return id;
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return -1;
}


void MediaInfoBlacklist::endAnalyze(Poco::Int64 id)
{
	if (id == -1)
		return;
	Poco::Mutex::ScopedLock lock(_mutex);
	try
	{
		ScopedConnection connection(this);
		ScopedTransaction transaction(database());
		Statement remove(database(), "delete from currently_analyzed where id = ?");
		remove.bind(1, static_cast<long long>(id));
		remove.execute();
		transaction.commit();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}


// Also drops the marks of analyses still running, so a crash in one of them goes uncounted.
void MediaInfoBlacklist::clear()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	deleteDatabase();
}

} } } // namespace Vornex::Tindral::Model
