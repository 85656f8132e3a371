/*
 * Lets several threads increment one counter in a store while its file keeps being closed, both by
 * the run loop's idle close and by the threads themselves. A lost increment shows in the final
 * value, and a close in the middle of a unit would show as an exception.
 */
#include "DataTestSupport.h"

#include "Vornex/SQLite/ScopedTransaction.h"

#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace QuillonTest;
using Vornex::Foundation::AutoPtr;
using Vornex::SQLite::ScopedTransaction;
using Vornex::SQLite::Statement;
using Vornex::Tindral::Data::DatabaseAccess;

namespace {

class CounterStore: public DatabaseAccess
{
public:
	explicit CounterStore(const std::string& path): DatabaseAccess(1, path)
	{
	}

	void initSchema() override
	{
		database().execute("create table counter (value integer); insert into counter values (0);");
	}

	// Read, then write in a separate statement: only the store's lock keeps
	// concurrent units from losing increments.
	void increment(bool nested)
	{
		ScopedConnection connection(this);
		ScopedTransaction transaction(database());
		// read() opens a ScopedConnection within the one held here, so the store's lock must admit
		// the thread that already has it.
		int value = read(nested);
		Statement update(database(), "update counter set value = ?");
		update.bind(1, value + 1);
		update.execute();
		transaction.commit();
	}

	int read(bool nested = false)
	{
		if (nested)
			return read();
		ScopedConnection connection(this);
		return database().executeAndGet("select value from counter").getInt();
	}
};

} // namespace


TEST(DatabaseAccessConcurrencyTest, UnitsOfWorkRunOneAtATimeWhileTheIdleCloseRuns)
{
	ensureRunLoop();
	TempDir dir("concurrent");
	AutoPtr<CounterStore> store = new CounterStore(dir.file("Counter.db"));
	// A close due almost at once keeps the run loop closing the file between units.
	store->setCloseDelay(1);
	const int threads = 4;
	const int rounds = 40;
	std::atomic<int> failures(0);
	std::vector<std::thread> workers;
	for (int t = 0; t < threads; ++t)
	{
		workers.emplace_back([&, t]
		{
			for (int i = 0; i < rounds; ++i)
			{
				try
				{
					store->increment((i + t) % 2 == 0);
					// True for i = 0, 10, 20 and 30, so each worker closes the store four times.
					if (i % 10 == 0)
						store->close();
				}
				catch (const Poco::Exception& e)
				{
					// Caught here because an exception that leaves a thread's function ends the
					// process.
					ADD_FAILURE() << e.displayText();
					++failures;
				}
			}
		});
	}
	for (std::thread& worker: workers)
		worker.join();
	EXPECT_EQ(0, failures.load());
	// 4 times 40 makes 160. This read opens the file again if need be, and the idle close must
	// then close it within waitUntil()'s 5 s.
	EXPECT_EQ(threads * rounds, store->read());
	EXPECT_TRUE(waitUntil([&] { return !store->isOpen(); }));
}
