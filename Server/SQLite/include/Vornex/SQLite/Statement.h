#ifndef Vornex_SQLite_Statement_INCLUDED
#define Vornex_SQLite_Statement_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/SQLite/Column.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Timestamp.h>

struct sqlite3;
struct sqlite3_stmt;

namespace Vornex {
namespace SQLite {

class Database;

class Statement
	/// A prepared statement. Only the first statement of the text is
	/// prepared. Parameters are bound by 1-based index or by name (with its
	/// prefix character); every failure throws Exception.
{
	VXF_LOGGING_CATEGORY("sqlite")

public:
	Statement(Database& database, const Vornex::Foundation::String& sql);
	virtual ~Statement();

	Statement& bind(int index, int value);
	Statement& bind(int index, long value);
	Statement& bind(int index, long long value);
	Statement& bind(int index, double value);
	Statement& bind(int index, const Vornex::Foundation::String& value);
	Statement& bind(int index, const Poco::Timestamp& value);
		/// Bound as the timestamp's microseconds since 1970-01-01 UTC.
	Statement& bind(int index, const Vornex::Foundation::Vector<unsigned char>& value, bool copy);
		/// Binds a blob; an empty vector binds NULL. Without copy, SQLite
		/// uses the bytes in place: keep the vector alive and unchanged until
		/// the statement is reset or destroyed.
	Statement& bindNull(int index);

	Statement& bind(const char* name, int value);
	Statement& bind(const char* name, long value);
	Statement& bind(const char* name, long long value);
	Statement& bind(const char* name, double value);
	Statement& bind(const char* name, const Vornex::Foundation::String& value);
	Statement& bind(const char* name, const Poco::Timestamp& value);
	Statement& bind(const char* name, const Vornex::Foundation::Vector<unsigned char>& value, bool copy);
	Statement& bindNull(const char* name);

	bool executeStep();
		/// Steps once; true when a row is available, false at the end.

	int execute();
		/// Runs a statement that returns no rows to its end; returns the
		/// number of changed rows.

	void reset();
		/// Back to the start; bindings stay.

	Column getColumn(int index) const;
		/// Column of the current row by 0-based index.

	Column getColumn(const char* name) const;
		/// Column of the current row by its exact result name.

	int getColumnCount() const;
	const Vornex::Foundation::String& sql() const;

private:
	Statement(const Statement&) = delete;
	Statement& operator=(const Statement&) = delete;

	int parameterIndex(const char* name) const;
	void check(int result) const;

	sqlite3_stmt* _stmt;
	unsigned* _shareCount;
	sqlite3* _db;
	Vornex::Foundation::String _sql;
	int _columnCount;
	bool _hasRow;
	bool _done;
};

} } // namespace Vornex::SQLite

#endif // Vornex_SQLite_Statement_INCLUDED
