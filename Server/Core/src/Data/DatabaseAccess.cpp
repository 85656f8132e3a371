#include "Vornex/Tindral/Data/DatabaseAccess.h"

#include "Vornex/Foundation/AsyncExecutor.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/SQLite/Statement.h"

#include <Poco/DateTimeFormatter.h>
#include <Poco/File.h>
#include <Poco/Timestamp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

using Vornex::Foundation::Callback;
using Vornex::Foundation::NullType;
using Vornex::Foundation::ReferenceOwnershipPolicy;
using Vornex::Foundation::RunLoop;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Data {

const char* const DatabaseAccess::VERSION_TABLE_SQL = "create table if not exists schema_version (version integer)";
const int DatabaseAccess::OPEN_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

namespace {

// SQLite's own threshold for a checkpoint (about 4 MB of 4 KB pages).
const int CHECKPOINT_FRAMES = 1000;

// Long enough for the other connection's checkpoint to let go.
const int BUSY_TIMEOUT_MILLISECONDS = 5000;

} // namespace


DatabaseAccess::DatabaseAccess(int schemaVersion, const String& path):
	_database(nullptr),
	_inUse(false),
	_closeId(0),
	_closePending(false),
	_schemaVersion(schemaVersion),
	_path(path),
	_openFlags(OPEN_FLAGS),
	_closeDelay(DEFAULT_CLOSE_DELAY),
	_durability(DURABLE),
	_checkpointPending(false),
	_generation(0)
{
}


DatabaseAccess::~DatabaseAccess()
{
	close();
}


Vornex::SQLite::Database& DatabaseAccess::database()
{
	if (!_database)
		throw Vornex::SQLite::Exception("No database available. Make sure to have a DatabaseAccess::Connection instance");
	return *_database;
}


void DatabaseAccess::open()
{
	// Stores hold users' data: readable by the owner only, like the
	// settings files (SQLite gives its journals the same mode). An empty
	// file is a new database.
	const int created = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
	if (created >= 0)
		::close(created);
	::chmod(_path.c_str(), S_IRUSR | S_IWUSR);
	_database = new Vornex::SQLite::Database(_path, _openFlags);
	try
	{
		_database->execute("PRAGMA foreign_keys = ON;");
		if (_durability == UNFLUSHED)
		{
			// The mode stays with the file. This connection never flushes:
			// the checkpoints, which do, run on a connection of their own
			// outside the lock (checkpoint()).
			_database->execute("PRAGMA journal_mode = WAL;");
			_database->execute("PRAGMA synchronous = OFF;");
			_database->execute("PRAGMA wal_autocheckpoint = 0;");
			_database->setBusyTimeout(BUSY_TIMEOUT_MILLISECONDS);
			sqlite3_wal_hook(_database->handle(), &DatabaseAccess::committed, this);
		}
		checkSchema();
		++_generation;
	}
	catch (...)
	{
		// Never keep a connection whose schema was not checked: the next
		// unit of work opens and checks again.
		delete _database;
		_database = nullptr;
		throw;
	}
}


void DatabaseAccess::checkSchema()
{
	try
	{
		VXF_LOG_LOG("Checking schema version");
		database().execute(VERSION_TABLE_SQL);
		int storedVersion = -1;
		{
			Vornex::SQLite::Statement statement(database(), "select version from schema_version");
			if (statement.executeStep())
				storedVersion = statement.getColumn(0).getInt(0);
		}
		VXF_LOG_LOG("Persistent schema version: %i, Current schema version: %i", storedVersion, _schemaVersion);
		if (storedVersion == -1)
		{
			doInitSchema();
		}
		else if (storedVersion != _schemaVersion)
		{
			VXF_LOG_INFO("Migrating schema from %i to %i for %s", storedVersion, _schemaVersion, _path.c_str());
			migrateSchema(storedVersion, _schemaVersion);
		}
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s, file: %s", e.displayText().c_str(), _path.c_str());
		throw;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s, file: %s", e.displayText().c_str(), _path.c_str());
		throw Vornex::SQLite::Exception(e.displayText());
	}
}


void DatabaseAccess::doInitSchema()
{
	VXF_LOG_INFO("Initializing schema for %s", _path.c_str());
	database().execute(VERSION_TABLE_SQL);
	initSchema();
	updateSchemaVersion();
}


void DatabaseAccess::updateSchemaVersion()
{
	database().execute("delete from schema_version");
	Vornex::SQLite::Statement statement(database(), "insert into schema_version values (?)");
	statement.bind(1, _schemaVersion);
	statement.execute();
}


void DatabaseAccess::initVersionTable()
{
	database().execute(VERSION_TABLE_SQL);
}


void DatabaseAccess::dropSchema()
{
	VXF_LOG_INFO("Dropping schema for %s", _path.c_str());
	Vornex::SQLite::Database& db = database();
	db.execute("PRAGMA writable_schema = 1;");
	db.execute("create table if not exists sqlite_sequence(dummy integer);");
	db.execute("delete from sqlite_sequence;");
	db.execute("delete from sqlite_master where type = 'index';");
	db.execute("delete from sqlite_master where type = 'table';");
	db.execute("PRAGMA writable_schema = 0;");
	db.execute("PRAGMA INTEGRITY_CHECK;");
	db.execute("VACUUM;");
	db.execute("PRAGMA INTEGRITY_CHECK;");
}


void DatabaseAccess::migrateSchema(int, int)
{
	dropSchema();
	doInitSchema();
}


void DatabaseAccess::handleException(Vornex::SQLite::Exception& exception)
{
	// A file whose header is gone ("file is not a database") is as
	// unusable as a malformed one and would otherwise fail forever.
	String text = exception.displayText();
	if (text.find("database disk image is malformed") == String::npos
		&& text.find("file is not a database") == String::npos)
		return;
	// Users' data lives in the file: keep it aside for recovery rather than
	// delete it, with its journal, and start anew.
	++_generation;
	const String aside = _path + ".damaged-" + Poco::DateTimeFormatter::format(Poco::Timestamp(), "%Y%m%d-%H%M%S.%i");
	VXF_LOG_ERROR("Database disk image %s is malformed :( Keeping it as %s", _path.c_str(), aside.c_str());
	std::lock_guard<std::mutex> files(_checkpointMutex);
	try
	{
		Poco::File(_path).renameTo(aside);
		static const char* const suffixes[] = {"-journal", "-wal", "-shm"};
		for (const char* suffix: suffixes)
		{
			Poco::File journal(_path + suffix);
			if (journal.exists())
				journal.renameTo(aside + suffix);
		}
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Error while moving file: %s", e.displayText().c_str());
	}
	removeJournalFiles();
}


void DatabaseAccess::removeJournalFiles()
{
	// A journal or write-ahead log left behind would be replayed into the
	// new file. Keep them while the database itself is still there.
	if (Poco::File(_path).exists())
		return;
	static const char* const suffixes[] = {"-journal", "-wal", "-shm"};
	for (const char* suffix: suffixes)
	{
		try
		{
			Poco::File file(_path + suffix);
			if (file.exists())
				file.remove();
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_ERROR("Error while removing file: %s", e.displayText().c_str());
		}
	}
}


int DatabaseAccess::committed(void* access, sqlite3*, const char*, int frames)
{
	if (frames >= CHECKPOINT_FRAMES)
		static_cast<DatabaseAccess*>(access)->requestCheckpoint();
	return SQLITE_OK;
}


void DatabaseAccess::requestCheckpoint()
{
	if (_checkpointPending.exchange(true))
		return;
	try
	{
		Vornex::Foundation::AsyncExecutor::defaultExecutor()->run<void>(Callback<void, NullType>(this,
			&DatabaseAccess::checkpoint, ReferenceOwnershipPolicy<DatabaseAccess>()));
	}
	catch (Poco::Exception& e)
	{
		_checkpointPending = false;
		VXF_LOG_DEBUG("No checkpoint of %s: %s", _path.c_str(), e.displayText().c_str());
	}
}


void DatabaseAccess::checkpoint()
{
	// Held until the connection is closed: a last connection's close removes
	// the log by its name, which must not be a new file's by then.
	std::lock_guard<std::mutex> files(_checkpointMutex);
	try
	{
		// Units of work go on meanwhile: a passive checkpoint copies what no
		// reader still needs, and the log starts over once all of it is in.
		Vornex::SQLite::Database connection(_path, SQLITE_OPEN_READWRITE);
		connection.setBusyTimeout(BUSY_TIMEOUT_MILLISECONDS);
		connection.execute("PRAGMA synchronous = NORMAL;");
		// Commits made meanwhile are taken in by the next round, until a
		// round takes in nothing more: the whole log is in (a lull in the
		// writes), or a reader still needs the rest and the next commit asks
		// again. The file is flushed by the round that finds no commit made
		// while it copied.
		int before = -1;
		for (;;)
		{
			Vornex::SQLite::Statement step(connection, "PRAGMA wal_checkpoint(PASSIVE);");
			if (!step.executeStep())
				break;
			const int logged = step.getColumn(1).getInt(-1);
			const int done = step.getColumn(2).getInt(-1);
			if (logged < 0 || done == before)
				break;
			before = done;
		}
	}
	catch (Vornex::SQLite::Exception& e)
	{
		// The file is gone or taken: the next commit asks again.
		VXF_LOG_DEBUG("Checkpoint of %s: %s", _path.c_str(), e.displayText().c_str());
	}
	_checkpointPending = false;
}


void DatabaseAccess::closeDatabase()
{
	if (_database && _durability == UNFLUSHED)
	{
		// The last connection's close moves the log into the file: flushed,
		// so that a power loss cannot leave the file half-written.
		try
		{
			_database->execute("PRAGMA synchronous = NORMAL;");
		}
		catch (Vornex::SQLite::Exception&)
		{
		}
	}
	delete _database;
	_database = nullptr;
}


void DatabaseAccess::close()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	cancelPendingClose();
	closeDatabase();
	++_generation;
}


void DatabaseAccess::deleteDatabase()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	std::lock_guard<std::mutex> files(_checkpointMutex);
	++_generation;
	try
	{
		delete _database;
		_database = nullptr;
		Poco::File(_path).remove();
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Could not delete database: %s", e.displayText().c_str());
	}
	removeJournalFiles();
}


void DatabaseAccess::scheduleClose()
{
	try
	{
		RunLoop::defaultRunLoop()->performAfterDelay(Callback<void, NullType>(this, &DatabaseAccess::close), _closeDelay, &_closeId);
		_closePending = true;
	}
	catch (Poco::Exception& e)
	{
		// Without a run loop the file stays open until close() or the end.
		VXF_LOG_DEBUG("Cannot schedule the close of %s: %s", _path.c_str(), e.displayText().c_str());
	}
}


void DatabaseAccess::cancelPendingClose()
{
	// Only an id we were given is cancelled: id 0 may belong to another job.
	if (!_closePending)
		return;
	_closePending = false;
	try
	{
		RunLoop::defaultRunLoop()->cancelPerform(_closeId);
	}
	catch (Poco::Exception&)
	{
	}
}


int DatabaseAccess::schemaVersion() const
{
	return _schemaVersion;
}


const String& DatabaseAccess::path() const
{
	return _path;
}


std::uint64_t DatabaseAccess::connectionGeneration() const
{
	return _generation.load();
}


void DatabaseAccess::setDurability(Durability durability)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_durability = durability;
}


bool DatabaseAccess::isOpen() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _database != nullptr;
}


void DatabaseAccess::setCloseDelay(unsigned int milliseconds)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_closeDelay = milliseconds;
}


unsigned int DatabaseAccess::closeDelay() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _closeDelay;
}


DatabaseAccess::ScopedConnection::ScopedConnection(DatabaseAccess* access):
	_owner(false),
	_access(access)
{
	init();
}


void DatabaseAccess::ScopedConnection::init()
{
	_access->_mutex.lock();
	if (_access->_inUse)
		return;
	try
	{
		if (_access->_database && !Poco::File(_access->_path).exists())
		{
			delete _access->_database;
			_access->_database = nullptr;
			++_access->_generation;
		}
		if (!_access->_database)
			_access->open();
		_access->cancelPendingClose();
		_owner = true;
		_access->_inUse = true;
	}
	catch (...)
	{
		_access->_mutex.unlock();
		throw;
	}
}


DatabaseAccess::ScopedConnection::~ScopedConnection()
{
	if (_owner)
	{
		_access->_inUse = false;
		_access->scheduleClose();
	}
	_access->_mutex.unlock();
}

} } } // namespace Vornex::Tindral::Data
