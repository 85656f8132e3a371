/*
 * Reads values from the current row of a shared prepared statement. Columns hold the statement
 * together with a share count: copying adds one, and destruction or assignment gives one back
 * through releaseStatement(), which finalizes at zero. Getters go to SQLite on the spot, so after
 * another step they return the new row's values. The count is a plain integer without locking,
 * which ties the holders of a statement to one thread.
 */
#include "Vornex/SQLite/Column.h"

#include <sqlite3.h>

using Vornex::Foundation::Nullable;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;

namespace Vornex {
namespace SQLite {

Column::Column(sqlite3* db, sqlite3_stmt* stmt, unsigned* shareCount, int index):
	_db(db),
	_stmt(stmt),
	_shareCount(shareCount),
	_index(index)
{
	++*_shareCount;
}


Column::Column(const Column& other):
	_db(other._db),
	_stmt(other._stmt),
	_shareCount(other._shareCount),
	_index(other._index)
{
	++*_shareCount;
}


Column& Column::operator=(const Column& other)
{
	if (this != &other)
	{
		// Taking the new share before giving up the old one keeps the count above zero when both
		// columns refer to the same statement.
		++*other._shareCount;
		releaseStatement(_db, _stmt, _shareCount);
		_db = other._db;
		_stmt = other._stmt;
		_shareCount = other._shareCount;
		_index = other._index;
	}
	return *this;
}


Column::~Column()
{
	releaseStatement(_db, _stmt, _shareCount);
}


void Column::releaseStatement(sqlite3* db, sqlite3_stmt*& stmt, unsigned*& shareCount)
{
	if (!shareCount)
		return;
	if (--*shareCount == 0)
	{
		// Finalizing the last statement of a closed connection frees the
		// connection too, so the message is taken from the result code.
		int result = sqlite3_finalize(stmt);
		// sqlite3_finalize() repeats the error of the last failed step; the statement is freed all
		// the same, so logging is enough.
		if (result != SQLITE_OK)
			VXF_LOG_ERROR_STATIC("Could not finalize statement: %s", sqlite3_errstr(result));
		delete shareCount;
	}
	stmt = nullptr;
	shareCount = nullptr;
}


bool Column::isNull() const
{
	return sqlite3_column_type(_stmt, _index) == SQLITE_NULL;
}


int Column::getInt(int defaultValue) const
{
	// Keeps the low 32 bits: a stored 4294967297 comes back as 1.
	return isNull() ? defaultValue : sqlite3_column_int(_stmt, _index);
}


long Column::getLong(long defaultValue) const
{
	return isNull() ? defaultValue : static_cast<long>(sqlite3_column_int64(_stmt, _index));
}


long long Column::getLongLong(long long defaultValue) const
{
	return isNull() ? defaultValue : static_cast<long long>(sqlite3_column_int64(_stmt, _index));
}


float Column::getFloat(float defaultValue) const
{
	return isNull() ? defaultValue : static_cast<float>(sqlite3_column_double(_stmt, _index));
}


double Column::getDouble(double defaultValue) const
{
	return isNull() ? defaultValue : sqlite3_column_double(_stmt, _index);
}


Poco::Timestamp Column::getTimestamp(const Poco::Timestamp& defaultValue) const
{
	if (isNull())
		return defaultValue;
	return Poco::Timestamp(static_cast<Poco::Timestamp::TimeVal>(sqlite3_column_int64(_stmt, _index)));
}


String Column::getText(const String& defaultValue) const
{
	if (isNull())
		return defaultValue;
	const unsigned char* text = sqlite3_column_text(_stmt, _index);
	return text ? String(reinterpret_cast<const char*>(text)) : String();
}


bool Column::getBlob(Vector<unsigned char>& value) const
{
	value.clear();
	if (isNull())
		return false;
	// Bytes first, then size: sqlite3_column_blob() may convert the value, and the size must be
	// that of the result.
	const unsigned char* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(_stmt, _index));
	int size = sqlite3_column_bytes(_stmt, _index);
	// SQLite returns null for a blob of zero length, which still counts as a value: the vector
	// stays empty, the result is true.
	if (bytes && size > 0)
		value->insert(value->end(), bytes, bytes + size);
	return true;
}


bool Column::getBlob(Nullable<Vector<unsigned char> >& value) const
{
	value.clear();
	if (isNull())
		return false;
	Vector<unsigned char> bytes;
	getBlob(bytes);
	value = bytes;
	return true;
}


int Column::index() const
{
	return _index;
}

} } // namespace Vornex::SQLite
