#ifndef Vornex_SQLite_Column_INCLUDED
#define Vornex_SQLite_Column_INCLUDED

#include "Vornex/Foundation/Nullable.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Timestamp.h>

struct sqlite3;
struct sqlite3_stmt;

namespace Vornex {
namespace SQLite {

class Column
	/// One column of a statement's current row. A column shares the prepared
	/// statement: it stays readable after its Statement object is gone, and
	/// whichever of them goes last finalizes the statement. Columns belong to
	/// the thread of their statement.
{
	VXF_LOGGING_CATEGORY("sqlite")

public:
	Column(sqlite3* db, sqlite3_stmt* stmt, unsigned* shareCount, int index);
		/// Used by Statement; adds one to the share count.

	Column(const Column& other);
	Column& operator=(const Column& other);
	~Column();

	bool isNull() const;

	int getInt(int defaultValue = 0) const;
	long getLong(long defaultValue = 0) const;
	long long getLongLong(long long defaultValue = 0) const;
	float getFloat(float defaultValue = 0) const;
	double getDouble(double defaultValue = 0) const;
	Poco::Timestamp getTimestamp(const Poco::Timestamp& defaultValue = Poco::Timestamp(0)) const;
		/// The stored integer taken as microseconds since 1970-01-01 UTC.
	Vornex::Foundation::String getText(const Vornex::Foundation::String& defaultValue = Vornex::Foundation::String()) const;
		/// The stored text up to its first zero byte.
		/// Each getter returns its default when the column is NULL.

	bool getBlob(Vornex::Foundation::Vector<unsigned char>& value) const;
		/// Empties value; for a non-NULL column appends its bytes and returns true.

	bool getBlob(Vornex::Foundation::Nullable<Vornex::Foundation::Vector<unsigned char> >& value) const;
		/// Empties value; for a non-NULL column sets it to the bytes and returns true.

	int index() const;

	static void releaseStatement(sqlite3* db, sqlite3_stmt*& stmt, unsigned*& shareCount);
		/// Takes one from the share count; the last one finalizes the statement.

private:
	sqlite3* _db;
	sqlite3_stmt* _stmt;
	unsigned* _shareCount;
	int _index;
};

} } // namespace Vornex::SQLite

#endif // Vornex_SQLite_Column_INCLUDED
