/*
 * Gives the data tests a store to work on and ways to watch it from outside. TestStore sends its
 * operations through guarded(), which logs a SQLite failure and passes it to the base class, and
 * StoreLog keeps such lines for a test to search. FlushCounter slips between SQLite and the real
 * VFS to see which thread flushes. StoreLog and FlushCounter's shared part live until the process
 * ends, so their state outlasts a single test. The functions at the end prepare or damage files
 * and wait for work on other threads.
 */
#ifndef QuillonTest_DataTestSupport_INCLUDED
#define QuillonTest_DataTestSupport_INCLUDED

// A small store on DatabaseAccess, a sink that keeps the store's log lines,
// a VFS that counts flushes, and helpers for real database files.

#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/Data/DatabaseAccess.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Sink.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Mutex.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {

// Asking for the default run loop throws while there is none, and only then is one made. A second
// call in the same process therefore changes nothing.
inline void ensureRunLoop()
{
	try
	{
		Vornex::Foundation::RunLoop::defaultRunLoop();
	}
	catch (Poco::IllegalStateException&)
	{
		Vornex::Foundation::RunLoop::initDefaultRunLoop();
	}
}


struct LogLine
{
	std::string category;
	int priority;
	std::string text;
};


class StoreLog: public Vornex::Tindral::Logging::Sink
	/// Keeps the lines of the stores' and SQLite categories (registered once per process).
{
public:
	static StoreLog& instance()
	{
		// The static initializer runs once even if several threads come here first. The sink is
		// not deleted here, so the pointer given to the manager stays valid.
		static StoreLog* log = []
		{
			StoreLog* sink = new StoreLog;
			Vornex::Tindral::Logging::CategoryManager::instance().registerSink(sink);
			return sink;
		}();
		return *log;
	}

	void logMessage(const Vornex::Tindral::Logging::Category& category, const Vornex::Tindral::Logging::Message& message) override
	{
		std::string name = category.name();
		// Lines of other categories are dropped; a new store's category has to be added here
		// before a test can find its lines.
		if (name != "core.databaseAccess" && name != "sqlite" && name != "test.store" && name != "core.mediaInfoStore"
			&& name != "core.mediaInfoBlacklist" && name != "core.musicIndexer" && name != "conversion.history")
			return;
		Poco::FastMutex::ScopedLock lock(_mutex);
		_lines.push_back(LogLine{name, message.priority(), message.text()});
	}

	// Returns copies, so the caller reads them without the lock. Nothing clears _lines: a line of
	// an earlier test is found too, and a test needs a text that is its own.
	std::vector<LogLine> linesContaining(const std::string& part)
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		std::vector<LogLine> found;
		for (const LogLine& line: _lines)
			if (line.text.find(part) != std::string::npos)
				found.push_back(line);
		return found;
	}

	// Takes no lock itself, because linesContaining() does and a FastMutex must not be locked
	// twice by one thread.
	bool has(int priority, const std::string& part)
	{
		for (const LogLine& line: linesContaining(part))
			if (line.priority == priority)
				return true;
		return false;
	}

private:
	Poco::FastMutex _mutex;
	std::vector<LogLine> _lines;
};


class FlushCounter
	/// The default VFS while it lives, passing everything to the one before
	/// and counting the flushes asked for on its creator's thread, and those
	/// of database files (not their logs) on others, and the files that other
	/// threads hold open. What SQLite holds of it is never freed: a connection
	/// on another thread may close after the counter is gone.
{
public:
	FlushCounter()
	{
		Shared& shared = FlushCounter::shared();
		std::lock_guard<std::mutex> lock(shared.mutex);
		// The counts are shared by the process and start anew with each counter; the thread that
		// creates it becomes the one that here() reports on.
		shared.thread = std::this_thread::get_id();
		shared.here = 0;
		shared.fileElsewhere = 0;
		shared.openElsewhere = 0;
		// The 1 makes it the default, so connections that name no VFS go through it from now on.
		sqlite3_vfs_register(&shared.vfs, 1);
	}

	~FlushCounter()
	{
		sqlite3_vfs_unregister(&shared().vfs);
	}

	int here() const
	{
		Shared& shared = FlushCounter::shared();
		std::lock_guard<std::mutex> lock(shared.mutex);
		return shared.here;
	}

	bool waitForFileFlushElsewhere()
		/// Whether, within 30 s, another thread flushed a database file and
		/// then closed every file it had opened.
	{
		Shared& shared = FlushCounter::shared();
		std::unique_lock<std::mutex> lock(shared.mutex);
		// Both conditions are needed: after the flush the connection may still have its database
		// or log open. A flush count of 1 with 2 open files keeps waiting until both are closed.
		return shared.changed.wait_for(lock, std::chrono::seconds(30),
			[&] { return shared.fileElsewhere > 0 && shared.openElsewhere == 0; });
	}

private:
	// SQLite sees only base, which must stay the first member for the casts between sqlite3_file
	// and File to hold. The real VFS's file follows directly behind this struct in the same
	// allocation.
	struct File
	{
		sqlite3_file base;
		sqlite3_file* real;
		bool mainFile;
		bool elsewhere;
	};

	struct Shared
	{
		// Starts as a copy of the VFS that was the default, so everything but opening goes
		// straight to the real functions. It runs once, before the first registration, and so
		// cannot find itself as the default.
		Shared(): real(sqlite3_vfs_find(nullptr)), vfs(*real)
		{
			vfs.zName = "flushcounter";
			// Room for both files: if File has 24 bytes and the real VFS wants 120, SQLite
			// allocates 144 and the real file begins at byte 24.
			vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
			vfs.xOpen = &FlushCounter::open;
			vfs.pNext = nullptr;
		}

		// Must stay declared before vfs, which is copied from it.
		sqlite3_vfs* real;
		sqlite3_vfs vfs;
		// Zeroed, so an iVersion of 0 tells open() that the table is not filled in yet.
		sqlite3_io_methods methods{};
		std::thread::id thread;
		int here = 0;
		int fileElsewhere = 0;
		int openElsewhere = 0;
		std::mutex mutex;
		std::condition_variable changed;
	};

	static Shared& shared()
	{
		static Shared* instance = new Shared;
		return *instance;
	}

	static sqlite3_file* real(sqlite3_file* file)
	{
		return reinterpret_cast<File*>(file)->real;
	}

	static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
	{
		Shared& shared = FlushCounter::shared();
		File* own = reinterpret_cast<File*>(file);
		own->real = reinterpret_cast<sqlite3_file*>(own + 1);
		// SQLite closes a file only if its pMethods is set, so it stays null until the real open
		// is known to have left something to close.
		own->base.pMethods = nullptr;
		own->mainFile = (flags & SQLITE_OPEN_MAIN_DB) != 0;
		const int result = shared.real->xOpen(shared.real, name, own->real, flags, outFlags);
		// Tested instead of result: a failed open that has set the methods still has to be closed,
		// and for that SQLite needs the wrapper.
		if (!own->real->pMethods)
			return result;
		std::lock_guard<std::mutex> lock(shared.mutex);
		// Remembered per file, so the close lowers the count exactly if the open raised it,
		// whichever thread closes.
		own->elsewhere = std::this_thread::get_id() != shared.thread;
		if (own->elsewhere)
			++shared.openElsewhere;
		// Filled once, under the lock, and shared by all files. The wrappers look up the real
		// methods through the file they are given, so files with different real tables can share
		// it.
		if (!shared.methods.iVersion)
		{
			sqlite3_io_methods& m = shared.methods;
			m = *own->real->pMethods;
			m.xClose = [](sqlite3_file* f)
			{
				// The real close comes first: a waiter that sees openElsewhere at 0 may rely on
				// the files being closed.
				const int result = real(f)->pMethods->xClose(real(f));
				if (reinterpret_cast<File*>(f)->elsewhere)
				{
					Shared& shared = FlushCounter::shared();
					std::lock_guard<std::mutex> lock(shared.mutex);
					--shared.openElsewhere;
					shared.changed.notify_all();
				}
				return result;
			};
			m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), b, n, o); };
			m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return real(f)->pMethods->xWrite(real(f), b, n, o); };
			m.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); };
			m.xSync = [](sqlite3_file* f, int flags)
			{
				// Counted after the real flush has returned, whatever its result. The lock is
				// taken only afterwards, so a slow flush does not hold up other threads.
				const int result = real(f)->pMethods->xSync(real(f), flags);
				Shared& shared = FlushCounter::shared();
				std::lock_guard<std::mutex> lock(shared.mutex);
				if (std::this_thread::get_id() == shared.thread)
					++shared.here;
				else if (reinterpret_cast<File*>(f)->mainFile)
					++shared.fileElsewhere;
				shared.changed.notify_all();
				return result;
			};
			m.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); };
			m.xLock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); };
			m.xUnlock = [](sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); };
			m.xCheckReservedLock = [](sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); };
			m.xFileControl = [](sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); };
			m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
			m.xDeviceCharacteristics = [](sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); };
			m.xShmMap = [](sqlite3_file* f, int r, int s, int e, void volatile** p) { return real(f)->pMethods->xShmMap(real(f), r, s, e, p); };
			m.xShmLock = [](sqlite3_file* f, int o, int n, int fl) { return real(f)->pMethods->xShmLock(real(f), o, n, fl); };
			m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
			m.xShmUnmap = [](sqlite3_file* f, int d) { return real(f)->pMethods->xShmUnmap(real(f), d); };
			// Memory-mapped reads stay off: they would hand out the real file's pages.
			m.iVersion = 2;
		}
		own->base.pMethods = &shared.methods;
		return result;
	}
};



class TestStore: public Vornex::Tindral::Data::DatabaseAccess
	/// Tables "parent" (with a name) and "child" referring to it; its
	/// operations follow the pattern every store uses.
{
	VXF_LOGGING_CATEGORY("test.store")

public:
	TestStore(const std::string& path, int version = 3):
		DatabaseAccess(version, path)
	{
	}

	void initSchema() override
	{
		// Counted before the failure below, so failed attempts are included.
		++initCount;
		if (failInit)
			throw Vornex::SQLite::Exception("init failed");
		database().execute(
			"create table parent (id integer primary key autoincrement, name text not null);"
			"create table child (id integer primary key, parent integer not null references parent(id));"
			"create index child_parent on child (parent);");
		// Empty leaves the journal mode as it is.
		if (!journalMode.empty())
			database().execute(("PRAGMA journal_mode = " + journalMode).c_str());
	}

	void migrateSchema(int fromVersion, int toVersion) override
	{
		// Noted before anything can fail, for example as "1->3" for a file of version 1 opened
		// with the default version.
		migrations.push_back(std::to_string(fromVersion) + "->" + std::to_string(toVersion));
		// Not a SQLite exception, so the catch clause in guarded() does not match it.
		if (failMigration)
			throw Poco::IOException("migration failed");
		// Adding a "not null" column to a table with rows needs a default in SQLite; old parents
		// become 'unnamed' and keep their ids.
		if (keepDataFromVersion1 && fromVersion == 1)
		{
			// Version 1 had "parent" without names and no "child".
			database().execute(
				"alter table parent add column name text not null default 'unnamed';"
				"create table child (id integer primary key, parent integer not null references parent(id));"
				"create index child_parent on child (parent);");
			// The version is written last, after the tables have their new form, and the return
			// keeps the base class's own migration from running on them.
			updateSchemaVersion();
			return;
		}
		DatabaseAccess::migrateSchema(fromVersion, toVersion);
	}

	// Store operations: false or -1 on a failure, which goes through handleException.

	bool addParent(const std::string& name)
	{
		return guarded([&]
		{
			// Comes first so that the database is open for the statement, and as the statement is
			// declared later it is destroyed before the connection's scope ends.
			ScopedConnection connection(this);
			Vornex::SQLite::Statement statement(database(), "insert into parent (name) values (?)");
			statement.bind(1, Vornex::Foundation::String(name));
			statement.execute();
		});
	}

	bool addChild(long long parent)
	{
		return guarded([&]
		{
			ScopedConnection connection(this);
			Vornex::SQLite::Statement statement(database(), "insert into child (parent) values (?)");
			statement.bind(1, parent);
			statement.execute();
		});
	}

	std::vector<std::string> names()
	{
		std::vector<std::string> result;
		// On a failure "<failed>" follows whatever rows were read before it, so a broken read
		// cannot pass for an empty table.
		if (!guarded([&]
		{
			ScopedConnection connection(this);
			Vornex::SQLite::Statement statement(database(), "select name from parent order by id");
			while (statement.executeStep())
				result.push_back(statement.getColumn("name").getText());
		}))
			result.push_back("<failed>");
		return result;
	}

	// The handler runs after operation has been unwound, when its statement and ScopedConnection
	// are already gone. Exceptions of other types pass through to the caller.
	bool guarded(const std::function<void()>& operation)
	{
		try
		{
			operation();
			return true;
		}
		catch (Vornex::SQLite::Exception& e)
		{
			VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
			handleException(e);
			return false;
		}
	}

	int initCount = 0;
	bool failInit = false;
	bool failMigration = false;
	bool keepDataFromVersion1 = false;
	std::string journalMode;
	std::vector<std::string> migrations;
};


inline void copyAsLeftByAKill(const std::string& from, const std::string& to)
	/// A store's file and its write-ahead log, copied while the store is
	/// open: what a killed process leaves.
{
	Poco::File(from).copyTo(to);
	// There is no log in other journal modes or before the first write. The "-shm" file is not
	// needed, as SQLite rebuilds it from the log.
	if (Poco::File(from + "-wal").exists())
		Poco::File(from + "-wal").copyTo(to + "-wal");
}


inline bool fileExists(const std::string& path)
{
	std::ifstream file(path);
	return file.good();
}


inline void overwrite(const std::string& path, std::streamoff offset, const std::string& bytes)
{
	// Opening for reading and writing together neither creates nor truncates the file, so the
	// bytes around the range stay: 4 bytes at offset 100 replace 100 to 103.
	std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
	file.seekp(offset);
	file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}


// The condition is tested before the clock, so it is tried at least once even with 0 milliseconds,
// and once more after the last sleep.
template <class Condition>
bool waitUntil(Condition condition, int milliseconds = 5000)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
	while (!condition())
	{
		if (std::chrono::steady_clock::now() >= end)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

} // namespace QuillonTest

#endif // QuillonTest_DataTestSupport_INCLUDED
