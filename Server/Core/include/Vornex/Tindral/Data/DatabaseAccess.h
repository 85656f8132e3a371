#ifndef Vornex_Tindral_Data_DatabaseAccess_INCLUDED
#define Vornex_Tindral_Data_DatabaseAccess_INCLUDED

#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/Exception.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Data {

class DatabaseAccess: public Vornex::Foundation::RefCountedObject
	/// Base of the SQLite stores: one database file with a schema version
	/// fixed in the code. The file is opened lazily by the first unit of
	/// work (a ScopedConnection), with foreign keys on and its schema brought
	/// to the code's version; it is closed again on the default run loop
	/// after the close delay (5 minutes) without use. Units of work of one
	/// store run one at a time; nested units on one thread share the
	/// connection.
	///
	/// A store operation looks like this:
	///
	///     try
	///     {
	///         DatabaseAccess::ScopedConnection connection(this);
	///         Vornex::SQLite::Statement statement(database(), "select ...");
	///         ...
	///     }
	///     catch (Vornex::SQLite::Exception& e)
	///     {
	///         VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
	///         handleException(e);
	///     }
{
	VXF_LOGGING_CATEGORY("core.databaseAccess")

public:
	class ScopedConnection
		/// One unit of work on a store, held on the stack. It locks the
		/// store for its lifetime and opens the file when needed. A
		/// connection whose schema could not be brought to the code's
		/// version is not handed out: the constructor throws
		/// Vornex::SQLite::Exception and the next unit of work tries again.
	{
	public:
		explicit ScopedConnection(DatabaseAccess* access);
		~ScopedConnection();

	private:
		ScopedConnection(const ScopedConnection&) = delete;
		ScopedConnection& operator=(const ScopedConnection&) = delete;

		void init();

		bool _owner;
		DatabaseAccess* _access;
	};

	enum
	{
		DEFAULT_CLOSE_DELAY = 300000 /// Milliseconds from the last unit of work to the close.
	};

	enum Durability
	{
		DURABLE,
			/// SQLite's rollback journal: a commit is on the disk when it
			/// returns, at the price of flushes that may take long while the
			/// system writes other files back.
		UNFLUSHED
			/// A write-ahead log, flushed by checkpoints that run on a
			/// connection of their own outside the lock: a commit survives
			/// the process's end, a crash included, at once; a power loss may
			/// take the last ones back. For data whose last changes may be
			/// lost that way, where a unit of work must not wait while the
			/// system writes other files back.
	};

	DatabaseAccess(int schemaVersion, const Vornex::Foundation::String& path);
		/// Opens nothing.

	virtual ~DatabaseAccess();
		/// Cancels the pending close and closes the file.

	Vornex::SQLite::Database& database();
		/// The open connection; throws Vornex::SQLite::Exception outside a unit of work.

	void checkSchema();
		/// Brings the file's schema to the code's version: creates it in a
		/// new file, migrates it from another version. Failures are logged
		/// at ERROR and thrown as Vornex::SQLite::Exception.

	void doInitSchema();
		/// Creates the version table and the store's schema and records the version.

	void initVersionTable();
		/// Creates the version table alone.

	void close();
		/// Closes the file now.

	void deleteDatabase();
		/// Closes and removes the file with its journal files; the next unit
		/// of work starts a new one. Failures are logged, not thrown.

	virtual void dropSchema();
		/// Removes every table and index of the file.

	virtual void initSchema() = 0;
		/// Creates the store's tables and indexes.

	virtual void migrateSchema(int fromVersion, int toVersion);
		/// Drops and recreates the schema, losing the data; stores that keep
		/// data across versions override it.

	virtual void handleException(Vornex::SQLite::Exception& exception);
		/// Removes the file (with its journal files) when the exception
		/// reports a damaged database; the next unit of work rebuilds it.

	virtual void updateSchemaVersion();
		/// Records the code's version in the version table.

	int schemaVersion() const;
	const Vornex::Foundation::String& path() const;

	bool isOpen() const;
		/// Whether a connection is open.

	std::uint64_t connectionGeneration() const;
		/// Changes whenever a connection is opened or closed or the file is
		/// removed or set aside: what a store keeps in memory of its rows
		/// holds while this stays the same. Read without the lock.

	void setCloseDelay(unsigned int milliseconds);
		/// Time from the end of the last unit of work to the close
		/// (DEFAULT_CLOSE_DELAY unless changed).

	unsigned int closeDelay() const;

	void setDurability(Durability durability);
		/// Takes effect when the file is next opened (DURABLE unless changed).

	static const char* const VERSION_TABLE_SQL;
		/// "create table if not exists schema_version (version integer)"

	static const int OPEN_FLAGS;
		/// Read-write and create (6).

private:
	DatabaseAccess(const DatabaseAccess&) = delete;
	DatabaseAccess& operator=(const DatabaseAccess&) = delete;

	void open();
	void closeDatabase();
	void requestCheckpoint();
	void checkpoint();
	static int committed(void* access, sqlite3* database, const char* name, int frames);
	void scheduleClose();
	void cancelPendingClose();
	void removeJournalFiles();

	Vornex::SQLite::Database* _database;
	bool _inUse;
	unsigned long _closeId;
	bool _closePending;
	int _schemaVersion;
	Vornex::Foundation::String _path;
	int _openFlags;
	mutable Poco::Mutex _mutex;
	unsigned int _closeDelay;
	Durability _durability;
	std::atomic<bool> _checkpointPending;
	std::mutex _checkpointMutex;
	std::atomic<std::uint64_t> _generation;
};

} } } // namespace Vornex::Tindral::Data

#endif // Vornex_Tindral_Data_DatabaseAccess_INCLUDED
