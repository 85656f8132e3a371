/*
 * Wraps one SQLite connection from open to close. Failures of the open and of execute() become an
 * Exception with SQLite's message, while a failing close is logged. executeAndGet() and
 * tableExists() run through a local Statement.
 */
#include "Vornex/SQLite/Database.h"

#include "Vornex/SQLite/Exception.h"
#include "Vornex/SQLite/Statement.h"

#include <sqlite3.h>

using Vornex::Foundation::String;

namespace Vornex {
namespace SQLite {

Database::Database(const String& path, int flags):
	_db(nullptr),
	_path(path)
{
	int result = sqlite3_open_v2(path.c_str(), &_db, flags, nullptr);
	if (result != SQLITE_OK)
	{
		// A failed open usually still yields a handle. Its message must be copied before the
		// close, and the close done here, as the destructor does not run after a throwing
		// constructor.
		String message = _db ? String(sqlite3_errmsg(_db)) : String(sqlite3_errstr(result));
		sqlite3_close(_db);
		_db = nullptr;
		throw Exception(message);
	}
}


Database::~Database()
{
	// close_v2 never fails for statements still alive: the connection then
	// stays as a zombie and is freed with the last of them, instead of
	// leaking the handle.
	int result = sqlite3_close_v2(_db);
	if (result != SQLITE_OK)
		VXF_LOG_ERROR("Could not close database: %s", sqlite3_errmsg(_db));
}


int Database::execute(const char* sql)
{
	int result = sqlite3_exec(_db, sql, nullptr, nullptr, nullptr);
	if (result != SQLITE_OK)
		throw Exception(sqlite3_errmsg(_db));
	// Statements other than INSERT, UPDATE or DELETE leave this count alone: after an UPDATE of 3
	// rows, a CREATE TABLE still returns 3.
	return sqlite3_changes(_db);
}


Column Database::executeAndGet(const char* sql)
{
	Statement statement(*this, sql);
	statement.executeStep();
	// The column shares the statement, which stays open on its row until the last copy of the
	// column is gone.
	return statement.getColumn(0);
}


bool Database::tableExists(const char* tableName)
{
	// count(*) yields a row even without a match, so the step's result needs no test. The name is
	// compared with case: "Users" does not match "users".
	Statement statement(*this, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?");
	statement.bind(1, String(tableName));
	statement.executeStep();
	return statement.getColumn(0).getInt() == 1;
}


void Database::setBusyTimeout(int milliseconds)
{
	sqlite3_busy_timeout(_db, milliseconds);
}


Poco::Int64 Database::getLastInsertRowId() const
{
	return sqlite3_last_insert_rowid(_db);
}


sqlite3* Database::handle() const
{
	return _db;
}


const String& Database::path() const
{
	return _path;
}

} } // namespace Vornex::SQLite
