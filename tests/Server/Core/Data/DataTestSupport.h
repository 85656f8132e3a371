#ifndef QuillonTest_DataTestSupport_INCLUDED
#define QuillonTest_DataTestSupport_INCLUDED

// A small store on DatabaseAccess, a sink that keeps the store's log lines,
// and helpers for real database files.

#include "Vornex/Foundation/RunLoop.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/Data/DatabaseAccess.h"
#include "Vornex/Tindral/Logging/Category.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Message.h"
#include "Vornex/Tindral/Logging/Sink.h"

#include <Poco/Exception.h>
#include <Poco/Mutex.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace QuillonTest {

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
		if (name != "core.databaseAccess" && name != "sqlite" && name != "test.store" && name != "core.mediaInfoStore"
			&& name != "core.mediaInfoBlacklist" && name != "core.musicIndexer" && name != "conversion.history")
			return;
		Poco::FastMutex::ScopedLock lock(_mutex);
		_lines.push_back(LogLine{name, message.priority(), message.text()});
	}

	std::vector<LogLine> linesContaining(const std::string& part)
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		std::vector<LogLine> found;
		for (const LogLine& line: _lines)
			if (line.text.find(part) != std::string::npos)
				found.push_back(line);
		return found;
	}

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
		++initCount;
		if (failInit)
			throw Vornex::SQLite::Exception("init failed");
		database().execute(
			"create table parent (id integer primary key autoincrement, name text not null);"
			"create table child (id integer primary key, parent integer not null references parent(id));"
			"create index child_parent on child (parent);");
		if (!journalMode.empty())
			database().execute(("PRAGMA journal_mode = " + journalMode).c_str());
	}

	void migrateSchema(int fromVersion, int toVersion) override
	{
		migrations.push_back(std::to_string(fromVersion) + "->" + std::to_string(toVersion));
		if (failMigration)
			throw Poco::IOException("migration failed");
		if (keepDataFromVersion1 && fromVersion == 1)
		{
			// Version 1 had "parent" without names and no "child".
			database().execute(
				"alter table parent add column name text not null default 'unnamed';"
				"create table child (id integer primary key, parent integer not null references parent(id));"
				"create index child_parent on child (parent);");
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


inline bool fileExists(const std::string& path)
{
	std::ifstream file(path);
	return file.good();
}


inline void overwrite(const std::string& path, std::streamoff offset, const std::string& bytes)
{
	std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
	file.seekp(offset);
	file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}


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
