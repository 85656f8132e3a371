/*
 * Ties an SQLite transaction to a scope: construction issues BEGIN, commit() issues COMMIT, and
 * destruction without a successful commit issues ROLLBACK.
 */
#include "Vornex/SQLite/ScopedTransaction.h"

#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/Exception.h"

namespace Vornex {
namespace SQLite {

ScopedTransaction::ScopedTransaction(Database& database):
	_database(database),
	_committed(false)
{
	_database.execute("BEGIN");
}


ScopedTransaction::~ScopedTransaction()
{
	if (_committed)
		return;
	try
	{
		_database.execute("ROLLBACK");
	}
	catch (const Exception& e)
	{
		VXF_LOG_ERROR("Could not perform rollback: %s", e.displayText().c_str());
	}
}


void ScopedTransaction::commit()
{
	if (_committed)
		throw Exception("Transaction already commited");
	_database.execute("COMMIT");
	// Set only once COMMIT went through: if execute() throws, the destructor still rolls back.
	_committed = true;
}

} } // namespace Vornex::SQLite
