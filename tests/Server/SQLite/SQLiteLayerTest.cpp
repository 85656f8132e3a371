/*
 * Tests the C++ layer over SQLite against real database files: opening, executing, stepping,
 * binding, reading columns, transactions and lifetimes. Errors are compared by their text, which
 * is either SQLite's own or the layer's. A Column shares ownership of its statement, and a
 * statement keeps its connection usable, so several tests drop the owners in a chosen order. They
 * then ask SQLite for its remaining statements, or the process for its open descriptors, to see
 * what was really released.
 */
#include "Vornex/SQLite/Column.h"
#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/Exception.h"
#include "Vornex/SQLite/ScopedTransaction.h"
#include "Vornex/SQLite/Statement.h"

#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>

using Vornex::Foundation::Nullable;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::SQLite::Column;
using Vornex::SQLite::Database;
using Vornex::SQLite::Exception;
using Vornex::SQLite::ScopedTransaction;
using Vornex::SQLite::Statement;

namespace {

const int OPEN_FLAGS = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Gives each test a new database file with an empty table t, which has one column for each kind of
// value the layer binds.
class SQLiteLayerTest: public ::testing::Test
{
protected:
	SQLiteLayerTest():
		dir("sqlite"),
		db(dir.file("test.db"), OPEN_FLAGS)
	{
		db.execute("create table t (id integer primary key, i integer, r real, s text, b blob)");
	}

	int count()
	{
		return db.executeAndGet("select count(*) from t").getInt();
	}

	// The folder is declared before the database: it has to exist when the file is created, and
	// members are destroyed in reverse, so the database closes before its folder goes.
	QuillonTest::TempDir dir;
	Database db;
};

// Runs f and returns the message of the Exception it throws.
template <class F>
std::string messageOf(F f)
{
	// Other exception types pass through and fail the test in GoogleTest. The checks in the
	// handler cover the code and name of each error whose message a test asks for.
	try
	{
		f();
	}
	catch (const Exception& e)
	{
		EXPECT_EQ(0, e.code());
		EXPECT_STREQ("SQLiteException", e.name());
		return e.message();
	}
	ADD_FAILURE() << "no exception";
	return std::string();
}

// Open file descriptors of this process on path.
int openDescriptors(const std::string& path)
{
	int count = 0;
	for (const auto& entry: std::filesystem::directory_iterator("/proc/self/fd"))
	{
		// A descriptor's link may be unreadable by the time it is looked at. This overload then
		// returns an empty path, which is not counted, where the other would throw.
		std::error_code error;
		if (std::filesystem::read_symlink(entry.path(), error) == path)
			++count;
	}
	return count;
}

} // namespace


TEST_F(SQLiteLayerTest, OpenFailureThrowsSQLitesMessage)
{
	// The create flag makes a missing file but no missing folders. The second case has the folder
	// but lacks the flag, so it fails as well.
	std::string message = messageOf([&] { Database(dir.file("missing/dir/x.db"), OPEN_FLAGS); });
	EXPECT_EQ("unable to open database file", message);
	message = messageOf([&] { Database(dir.file("absent.db"), SQLITE_OPEN_READWRITE); });
	EXPECT_EQ("unable to open database file", message);
}


TEST_F(SQLiteLayerTest, ExecuteReturnsChangesAndThrowsOnError)
{
	// Two rows are inserted, but the result counts only the last statement's changes, hence 1. The
	// update touches both rows and gives 2, and it leaves the last insert id at 2.
	EXPECT_EQ(1, db.execute("insert into t (i) values (1); insert into t (i) values (2)"));
	EXPECT_EQ(2, db.execute("update t set i = i + 1"));
	EXPECT_EQ(2, db.getLastInsertRowId());
	EXPECT_EQ("no such table: nowhere", messageOf([&] { db.execute("select * from nowhere"); }));
	EXPECT_EQ("No row to get a column from", messageOf([&] { db.executeAndGet("select i from t where i > 100"); }));
}


TEST_F(SQLiteLayerTest, TableExistsOnlyForTables)
{
	// SQLite lists indexes beside tables in its schema, so a lookup by name alone would also find
	// t_i.
	db.execute("create index t_i on t (i)");
	EXPECT_TRUE(db.tableExists("t"));
	EXPECT_FALSE(db.tableExists("missing"));
	EXPECT_FALSE(db.tableExists("t_i"));
}


TEST_F(SQLiteLayerTest, StepStatesAndTheirErrors)
{
	// A new statement has no current row until it is stepped. On the empty table the first step
	// reports the end, and any further step needs a reset.
	Statement query(db, "select i from t");
	EXPECT_EQ("No row to get a column from", messageOf([&] { query.getColumn(0); }));
	EXPECT_FALSE(query.executeStep());
	EXPECT_EQ("Statement needs to be reset", messageOf([&] { query.executeStep(); }));
	// The row arrives after the statement was prepared and run to its end; the reset makes the
	// next run see it.
	db.execute("insert into t (i) values (7)");
	query.reset();
	ASSERT_TRUE(query.executeStep());
	EXPECT_EQ(7, query.getColumn(0).getInt());
	EXPECT_EQ(7, query.getColumn("i").getInt());
	EXPECT_EQ("Column index out of range", messageOf([&] { query.getColumn(-1); }));
	EXPECT_EQ("Column index out of range", messageOf([&] { query.getColumn(1); }));
	EXPECT_EQ("Unknown column 'nothere'", messageOf([&] { query.getColumn("nothere"); }));
	// The message is cut to 79 characters.
	std::string longName(100, 'x');
	// The opening text takes 16 characters, which leaves room for 63 of the 100 x. The closing
	// quote is cut off, so the expected text can do without it.
	EXPECT_EQ(("Unknown column '" + longName).substr(0, 79), messageOf([&] { query.getColumn(longName.c_str()); }));

	Statement select(db, "select i from t");
	EXPECT_EQ("exec() does not expect results", messageOf([&] { select.execute(); }));
	// The failed run leaves the statement fresh in the layer's view: it steps on without a reset.
	EXPECT_FALSE(select.executeStep());

	// After the insert above t holds one row, so each run changes 1. A statement that ran to its
	// end must be reset before execute() as well, and the message differs from that of
	// executeStep().
	Statement update(db, "update t set i = 8");
	EXPECT_EQ(1, update.execute());
	EXPECT_EQ("Statement need to be reseted", messageOf([&] { update.execute(); }));
	update.reset();
	EXPECT_EQ(1, update.execute());

	// Prepared while id 100 is still free: the constraint is checked when the statement runs, not
	// when it is built. The syntax error below, in contrast, comes from the constructor.
	Statement failing(db, "insert into t (id) values (100)");
	db.execute("insert into t (id) values (100)");
	EXPECT_EQ("UNIQUE constraint failed: t.id", messageOf([&] { failing.execute(); }));
	EXPECT_EQ("near \"selec\": syntax error", messageOf([&] { Statement(db, "selec nothing"); }));
}


TEST_F(SQLiteLayerTest, OnlyTheFirstStatementIsPrepared)
{
	// Unlike Database::execute(), which runs a whole list of statements, a Statement leaves out
	// what follows the first one.
	Statement statement(db, "insert into t (i) values (1); insert into t (i) values (2)");
	statement.execute();
	EXPECT_EQ(1, count());
}


TEST_F(SQLiteLayerTest, BindsEveryTypeAndReadsItBack)
{
	Poco::Timestamp now;
	Vector<unsigned char> bytes;
	// The zero byte comes first, so a blob handled as a C string would read back empty.
	for (int b: {0, 1, 0x20, 0x0A, 0xFF})
		bytes.push_back(static_cast<unsigned char>(b));

	Statement insert(db, "insert into t (i, r, s, b) values (?, ?, ?, ?)");
	// Parameters count from 1 while columns below count from 0. Each bind() returns the statement,
	// which allows the chain.
	insert.bind(1, 42).bind(2, 2.5).bind(3, String("text\xC3\xA4")).bind(4, bytes, false);
	insert.execute();
	insert.reset();
	// 5000000000 does not fit in 32 bits, and 0.25 is exact in binary, so both can be compared for
	// equality. The text holds a zero byte, and getText() later gives only the "a" before it.
	insert.bind(1, 5000000000LL).bind(2, static_cast<double>(0.25f)).bind(3, String("a\0b", 3)).bind(4, bytes, true);
	insert.execute();
	insert.reset();
	insert.bind(1, now).bindNull(2).bindNull(3).bind(4, Vector<unsigned char>(), true);
	insert.execute();
	insert.reset();
	insert.bind(1, 123L).bind(2, 1.0).bind(3, String("x")).bind(4, Vector<unsigned char>(), false);
	insert.execute();

	Statement select(db, "select i, r, s, b from t order by id");
	ASSERT_TRUE(select.executeStep());
	EXPECT_EQ(42, select.getColumn(0).getInt());
	EXPECT_EQ(2.5, select.getColumn(1).getDouble());
	EXPECT_EQ("text\xC3\xA4", select.getColumn(2).getText());
	Vector<unsigned char> read;
	EXPECT_TRUE(select.getColumn(3).getBlob(read));
	EXPECT_EQ(*bytes, *read);

	ASSERT_TRUE(select.executeStep());
	EXPECT_EQ(5000000000LL, select.getColumn(0).getLongLong());
	EXPECT_EQ(5000000000L, select.getColumn(0).getLong());
	EXPECT_EQ(0.25f, select.getColumn(1).getFloat());
	EXPECT_EQ("a", select.getColumn(2).getText());
	Nullable<Vector<unsigned char> > nullable;
	EXPECT_TRUE(select.getColumn(3).getBlob(nullable));
	ASSERT_FALSE(nullable.isNull());
	EXPECT_EQ(*bytes, *nullable.value());

	ASSERT_TRUE(select.executeStep());
	EXPECT_EQ(now, select.getColumn(0).getTimestamp());
	// NULL gives every getter's default, and an empty blob was bound as NULL.
	Column r = select.getColumn(1);
	EXPECT_TRUE(r.isNull());
	EXPECT_EQ(-1, r.getInt(-1));
	EXPECT_EQ(-2L, r.getLong(-2));
	EXPECT_EQ(-3LL, r.getLongLong(-3));
	EXPECT_EQ(-4.5f, r.getFloat(-4.5f));
	EXPECT_EQ(-5.5, r.getDouble(-5.5));
	EXPECT_EQ(Poco::Timestamp(17), r.getTimestamp(Poco::Timestamp(17)));
	EXPECT_EQ("default", r.getText("default"));
	EXPECT_TRUE(select.getColumn(3).isNull());
	// Filled beforehand, so that the checks show getBlob() clearing its target for NULL and not
	// merely leaving it alone.
	nullable = bytes;
	EXPECT_FALSE(select.getColumn(3).getBlob(nullable));
	EXPECT_TRUE(nullable.isNull());
	read = bytes;
	EXPECT_FALSE(select.getColumn(3).getBlob(read));
	EXPECT_TRUE(read->empty());

	ASSERT_TRUE(select.executeStep());
	EXPECT_EQ(123, select.getColumn(0).getInt());
	EXPECT_TRUE(select.getColumn(3).isNull());
	EXPECT_FALSE(select.executeStep());
}


TEST_F(SQLiteLayerTest, BindsByName)
{
	// The prefix character belongs to the parameter's name, which is why plain "i" is not found
	// below.
	Statement insert(db, "insert into t (i, s) values (:i, @s)");
	insert.bind(":i", 9).bind("@s", String("named"));
	insert.execute();
	EXPECT_EQ("named", db.executeAndGet("select s from t where i = 9").getText());

	// SQLite refuses to bind to a statement that has run and was not reset, so without this the
	// error would be misuse instead of range. An unknown name and an index past the two parameters
	// end in the same range error.
	insert.reset();
	std::string range = sqlite3_errstr(SQLITE_RANGE);
	EXPECT_EQ(range, messageOf([&] { insert.bind(":missing", 1); }));
	EXPECT_EQ(range, messageOf([&] { insert.bind("i", 1); }));
	EXPECT_EQ(range, messageOf([&] { insert.bindNull(":missing"); }));
	EXPECT_EQ(range, messageOf([&] { insert.bind(":missing", Vector<unsigned char>(), true); }));
	EXPECT_EQ(range, messageOf([&] { insert.bind(3, 1); }));
}


TEST_F(SQLiteLayerTest, ColumnOutlivesItsStatement)
{
	db.execute("insert into t (s) values ('kept')");
	std::unique_ptr<Column> column;
	{
		Statement select(db, "select s from t");
		ASSERT_TRUE(select.executeStep());
		// Held by pointer so that the test can destroy this owner while a copy lives on.
		column.reset(new Column(select.getColumn(0)));
	}
	// The statement is still prepared: the connection reports it.
	EXPECT_NE(nullptr, sqlite3_next_stmt(db.handle(), nullptr));
	EXPECT_EQ("kept", column->getText());
	Column copy(*column);
	column.reset();
	EXPECT_EQ("kept", copy.getText());
	// Assigning drops the last owner of the first statement and takes over the new one.
	copy = db.executeAndGet("select 5");
	EXPECT_EQ(5, copy.getInt());
	EXPECT_NE(nullptr, sqlite3_next_stmt(db.handle(), nullptr));
	// Source and target share one statement here, so assignment must not release it before taking
	// the new share.
	copy = Column(copy);
	{
		// The second owner keeps "select 5" alive while copy moves on to "select 6". Leaving the
		// scope finalizes only the former, and copy still reads 6.
		Column last = copy;
		copy = db.executeAndGet("select 6");
	}
	EXPECT_EQ(6, copy.getInt());
}


TEST_F(SQLiteLayerTest, EveryStatementIsFinalizedWithItsLastOwner)
{
	{
		Statement a(db, "select 1");
		Column c = db.executeAndGet("select 2");
		Column d = c;
		EXPECT_EQ(2, d.getInt());
	}
	// A null result means that the connection has no statements left, neither the one never
	// stepped nor the one shared by two columns.
	EXPECT_EQ(nullptr, sqlite3_next_stmt(db.handle(), nullptr));
}


TEST_F(SQLiteLayerTest, TransactionRollsBackUnlessCommitted)
{
	{
		// The connection sees its own uncommitted row, so the count is 1 inside the scope and 0
		// once the guard's destructor has rolled back.
		ScopedTransaction transaction(db);
		db.execute("insert into t (i) values (1)");
		EXPECT_EQ(1, count());
	}
	EXPECT_EQ(0, count());

	{
		ScopedTransaction transaction(db);
		db.execute("insert into t (i) values (1)");
		// Once committed, the guard refuses a second commit, and its destructor must leave the row
		// in place.
		transaction.commit();
		EXPECT_EQ("Transaction already commited", messageOf([&] { transaction.commit(); }));
	}
	EXPECT_EQ(1, count());

	// A transaction inside another cannot begin.
	ScopedTransaction outer(db);
	// The inner constructor throws, so no inner destructor runs and the outer transaction stays
	// open.
	EXPECT_EQ("cannot start a transaction within a transaction", messageOf([&] { ScopedTransaction inner(db); }));
}


TEST_F(SQLiteLayerTest, FailedCommitLeavesTheGuardOpen)
{
	db.execute("create table parent (id integer primary key)");
	db.execute("create table child (p integer references parent(id) deferrable initially deferred)");
	db.execute("PRAGMA foreign_keys = ON");
	{
		ScopedTransaction transaction(db);
		db.execute("insert into child values (99)");
		// SQLite keeps the transaction open after this failure. The guard must therefore still
		// roll back at the end of the scope, or the child row would be counted below.
		EXPECT_EQ("FOREIGN KEY constraint failed", messageOf([&] { transaction.commit(); }));
	}
	EXPECT_EQ(0, db.executeAndGet("select count(*) from child").getInt());
}


TEST(SQLiteDatabaseTest, ClosingWithLiveStatementsFreesTheConnectionWithTheLastOne)
{
	// Uses its own database instead of the fixture's, because the test has to destroy it while a
	// statement and a column are alive.
	QuillonTest::TempDir dir("sqlite");
	std::string path = dir.file("close.db");
	std::unique_ptr<Database> db(new Database(path, OPEN_FLAGS));
	db->execute("create table t (x); insert into t values (1)");
	std::unique_ptr<Statement> statement(new Statement(*db, "select x from t"));
	ASSERT_TRUE(statement->executeStep());
	Column column = statement->getColumn(0);
	EXPECT_EQ(1, openDescriptors(path));
	db.reset();
	// The statement still reads its row after the close.
	EXPECT_EQ(1, column.getInt());
	// The column still shares the statement, so dropping this owner closes nothing and one
	// descriptor remains.
	statement.reset();
	EXPECT_EQ(1, openDescriptors(path));
	// Dropping the last column frees the closed connection.
	column = Database(path, OPEN_FLAGS).executeAndGet("select 2");
	EXPECT_EQ(2, column.getInt());
	// Only the connection behind the last column is still open.
	EXPECT_EQ(1, openDescriptors(path));
}
