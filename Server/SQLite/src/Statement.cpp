/*
 * Wraps one prepared SQLite statement: the constructor compiles the SQL, the bind overloads fill
 * its parameters, and executeStep() or execute() runs it. _hasRow and _done track the stepping:
 * columns can be had only while a row is current, and a finished statement has to go through
 * reset() before it runs again. SQLite failures surface as exceptions carrying the connection's
 * message.
 */
#include "Vornex/SQLite/Statement.h"

#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/Exception.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

using Vornex::Foundation::String;
using Vornex::Foundation::Vector;

namespace Vornex {
namespace SQLite {

Statement::Statement(Database& database, const String& sql):
	_stmt(nullptr),
	_shareCount(nullptr),
	_db(database.handle()),
	_sql(sql),
	_columnCount(0),
	_hasRow(false),
	_done(false)
{
	int result = sqlite3_prepare_v2(_db, sql.data(), static_cast<int>(sql.size()), &_stmt, nullptr);
	if (result != SQLITE_OK)
	{
		// The destructor does not run when a constructor throws, so the handle is released here;
		// sqlite3_finalize accepts null.
		sqlite3_finalize(_stmt);
		throw Exception(sqlite3_errmsg(_db));
	}
	_columnCount = sqlite3_column_count(_stmt);
	// Starts at 1 for this object; getColumn() passes the same counter to every Column.
	_shareCount = new unsigned(1);
}


Statement::~Statement()
{
	Column::releaseStatement(_db, _stmt, _shareCount);
}


void Statement::check(int result) const
{
	// The message belongs to the connection, not the statement, so it has to be read before
	// another call on _db replaces it.
	if (result != SQLITE_OK)
		throw Exception(sqlite3_errmsg(_db));
}


int Statement::parameterIndex(const char* name) const
{
	// An unknown name gives 0, which SQLite refuses with its range error.
	return sqlite3_bind_parameter_index(_stmt, name);
}


Statement& Statement::bind(int index, int value)
{
	check(sqlite3_bind_int(_stmt, index, value));
	return *this;
}


Statement& Statement::bind(int index, long value)
{
	check(sqlite3_bind_int64(_stmt, index, static_cast<sqlite3_int64>(value)));
	return *this;
}


Statement& Statement::bind(int index, long long value)
{
	check(sqlite3_bind_int64(_stmt, index, static_cast<sqlite3_int64>(value)));
	return *this;
}


Statement& Statement::bind(int index, double value)
{
	check(sqlite3_bind_double(_stmt, index, value));
	return *this;
}


Statement& Statement::bind(int index, const String& value)
{
	// SQLITE_TRANSIENT makes SQLite copy the text, so value may go away after the call. The length
	// is in bytes.
	check(sqlite3_bind_text(_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT));
	return *this;
}


Statement& Statement::bind(int index, const Poco::Timestamp& value)
{
	// Stored as a 64-bit integer of microseconds since the Unix epoch: one second past it is
	// 1000000.
	check(sqlite3_bind_int64(_stmt, index, static_cast<sqlite3_int64>(value.epochMicroseconds())));
	return *this;
}


Statement& Statement::bind(int index, const Vector<unsigned char>& value, bool copy)
{
	// An empty vector is stored as NULL, not as a zero-length blob.
	if (value->empty())
		return bindNull(index);
	// Without copy SQLite keeps only the pointer: the bytes must stay alive and unchanged until
	// the parameter is bound anew or the statement is finalized.
	check(sqlite3_bind_blob(_stmt, index, value->data(), static_cast<int>(value->size()), copy ? SQLITE_TRANSIENT : SQLITE_STATIC));
	return *this;
}


Statement& Statement::bindNull(int index)
{
	check(sqlite3_bind_null(_stmt, index));
	return *this;
}


Statement& Statement::bind(const char* name, int value)
{
	// SQLite matches the name with its prefix character, as in ":id".
	return bind(parameterIndex(name), value);
}


Statement& Statement::bind(const char* name, long value)
{
	return bind(parameterIndex(name), value);
}


Statement& Statement::bind(const char* name, long long value)
{
	return bind(parameterIndex(name), value);
}


Statement& Statement::bind(const char* name, double value)
{
	return bind(parameterIndex(name), value);
}


Statement& Statement::bind(const char* name, const String& value)
{
	return bind(parameterIndex(name), value);
}


Statement& Statement::bind(const char* name, const Poco::Timestamp& value)
{
	return bind(parameterIndex(name), value);
}


Statement& Statement::bind(const char* name, const Vector<unsigned char>& value, bool copy)
{
	return bind(parameterIndex(name), value, copy);
}


Statement& Statement::bindNull(const char* name)
{
	return bindNull(parameterIndex(name));
}


bool Statement::executeStep()
{
	// Stepping on after SQLITE_DONE could make SQLite restart the statement by itself and repeat
	// its effects.
	if (_done)
		throw Exception("Statement needs to be reset");
	int result = sqlite3_step(_stmt);
	if (result == SQLITE_ROW)
	{
		_hasRow = true;
		return true;
	}
	if (result == SQLITE_DONE)
	{
		_hasRow = false;
		_done = true;
		return false;
	}
	_hasRow = false;
	_done = false;
	throw Exception(sqlite3_errmsg(_db));
}


int Statement::execute()
{
	if (_done)
		throw Exception("Statement need to be reseted");
	int result = sqlite3_step(_stmt);
	if (result == SQLITE_DONE)
	{
		_hasRow = false;
		_done = true;
		// Counts the rows of the connection's latest INSERT, UPDATE or DELETE; a statement of
		// another kind, such as CREATE TABLE, leaves the earlier count standing.
		return sqlite3_changes(_db);
	}
	_hasRow = false;
	_done = false;
	if (result == SQLITE_ROW)
		throw Exception("exec() does not expect results");
	throw Exception(sqlite3_errmsg(_db));
}


void Statement::reset()
{
	// Cleared before the call because sqlite3_reset returns the error of a failed last step again,
	// and check() then throws.
	_hasRow = false;
	_done = false;
	check(sqlite3_reset(_stmt));
}


Column Statement::getColumn(int index) const
{
	if (!_hasRow)
		throw Exception("No row to get a column from");
	// Columns count from 0, unlike parameters, which count from 1: with three columns, 0 to 2
	// pass.
	if (index < 0 || index >= _columnCount)
		throw Exception("Column index out of range");
	return Column(_db, _stmt, _shareCount, index);
}


Column Statement::getColumn(const char* name) const
{
	for (int i = 0; i < _columnCount; ++i)
	{
		const char* columnName = sqlite3_column_name(_stmt, i);
		// Case matters, and the first of several equal names wins. The check for a current row
		// comes only with a match, inside getColumn(int).
		if (columnName && std::strcmp(columnName, name) == 0)
			return getColumn(i);
	}
	char message[80];
	// Longer names are cut: the fixed text takes 17 of the 79 usable characters, leaving 62 for
	// the name.
	std::snprintf(message, sizeof(message), "Unknown column '%s'", name);
	throw Exception(message);
}


int Statement::getColumnCount() const
{
	return _columnCount;
}


const String& Statement::sql() const
{
	return _sql;
}

} } // namespace Vornex::SQLite
