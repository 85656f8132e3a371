#ifndef Vornex_SQLite_ScopedTransaction_INCLUDED
#define Vornex_SQLite_ScopedTransaction_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"

namespace Vornex {
namespace SQLite {

class Database;

class ScopedTransaction
	/// Begins a transaction; rolls it back when it goes out of scope
	/// without commit().
{
	VXF_LOGGING_CATEGORY("sqlite")

public:
	explicit ScopedTransaction(Database& database);
		/// Executes "BEGIN"; throws when that fails.

	virtual ~ScopedTransaction();
		/// Rolls back unless committed; a failure is logged, never thrown.

	void commit();
		/// Executes "COMMIT"; throws "Transaction already commited" the second time.

private:
	ScopedTransaction(const ScopedTransaction&) = delete;
	ScopedTransaction& operator=(const ScopedTransaction&) = delete;

	Database& _database;
	bool _committed;
};

} } // namespace Vornex::SQLite

#endif // Vornex_SQLite_ScopedTransaction_INCLUDED
