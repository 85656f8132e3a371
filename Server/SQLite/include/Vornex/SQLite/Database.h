#ifndef Vornex_SQLite_Database_INCLUDED
#define Vornex_SQLite_Database_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/SQLite/Column.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Types.h>

struct sqlite3;

namespace Vornex {
namespace SQLite {

class Database
	/// One SQLite connection. Destroying it closes the connection; when
	/// statements or columns are still alive, the handle is freed together
	/// with the last of them.
{
	VXF_LOGGING_CATEGORY("sqlite")

public:
	Database(const Vornex::Foundation::String& path, int flags);
		/// Opens the file with sqlite3_open_v2 and the given flags
		/// (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE is 6). Throws Exception
		/// with SQLite's message on failure.

	virtual ~Database();

	int execute(const char* sql);
		/// Runs one or more statements that return no rows; returns the
		/// number of rows changed by the last one.

	Column executeAndGet(const char* sql);
		/// Runs a query and returns column 0 of its first row; throws
		/// "No row to get a column from" when there is none.

	bool tableExists(const char* tableName);
		/// Whether a table (not an index) of that name exists.

	void setBusyTimeout(int milliseconds);

	Poco::Int64 getLastInsertRowId() const;

	sqlite3* handle() const;
		/// The connection handle.

	const Vornex::Foundation::String& path() const;

private:
	Database(const Database&) = delete;
	Database& operator=(const Database&) = delete;

	sqlite3* _db;
	Vornex::Foundation::String _path;
};

} } // namespace Vornex::SQLite

#endif // Vornex_SQLite_Database_INCLUDED
