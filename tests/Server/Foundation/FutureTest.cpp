/*
 * Checks on a single thread how a future gets its outcome. A value, an error or a cancellation is
 * first stored in the holder that all copies share, and notify() then makes it visible as complete
 * and final. Later tests run jobs through CallbackRunnable, which turns a return value or an
 * exception into that outcome. The fixture puts a recording handler in place of Poco's error
 * handler, because errors of jobs whose future nobody holds any more are sent there.
 */
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/CallbackRunnable.h"
#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/FutureHolder.h"
#include "Vornex/Foundation/OperationCancelledException.h"

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Timestamp.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace Vornex::Foundation;

namespace {

// Adds a prefixed entry per call, so the text shows which overload was chosen and how often.
struct RecordingErrorHandler: Poco::ErrorHandler
{
	void exception(const Poco::Exception& e) override
	{
		log += "poco:" + e.displayText() + ";";
	}

	void exception(const std::exception& e) override
	{
		log += std::string("std:") + e.what() + ";";
	}

	void exception() override
	{
		log += "unknown;";
	}

	std::string log;
};

// Poco keeps only a pointer to the handler, so TearDown() has to put the previous one back before
// the member is destroyed.
class ErrorHandlerFixture: public testing::Test
{
protected:
	void SetUp() override
	{
		_previous = Poco::ErrorHandler::set(&handler);
	}

	void TearDown() override
	{
		Poco::ErrorHandler::set(_previous);
	}

	RecordingErrorHandler handler;

private:
	Poco::ErrorHandler* _previous = nullptr;
};

struct Counted
	/// Counts live instances to check that the holder frees values.
{
	explicit Counted(int* live): live(live)
	{
		++*live;
	}

	// Copies must count too: the destructor runs for them as well, and an uncounted copy would
	// push the number below the real one.
	Counted(const Counted& other): live(other.live)
	{
		++*live;
	}

	~Counted()
	{
		--*live;
	}

	int* live;
};

int fortyTwo()
{
	return 42;
}

int throwsStd()
{
	throw std::runtime_error("disk on fire");
}

int throwsPoco()
{
	throw Poco::FileNotFoundException("/nowhere");
}

int throwsInt()
{
	throw 7;
}

// Runs the job on the calling thread, so the future is complete on return. With false the runnable
// does not release itself after run(), and the AutoPtr, which took over the first reference, frees
// it.
template <class T>
void runJob(const Future<T>& future, const Callback<T, NullType>& callback)
{
	AutoPtr<CallbackRunnable<T> > runnable(new CallbackRunnable<T>(future, callback, false));
	runnable->run();
}

}

TEST(FutureTest, AvailableOnlyAfterNotifyWhateverTheOutcome)
{
	Future<int> withValue(new FutureHolder<int>);
	Future<int> withError(new FutureHolder<int>);
	Future<void> cancelled(new FutureHolder<void>);
	EXPECT_FALSE(withValue.available());
	withValue.holder()->setData(new int(5));
	withError.setError("bad");
	cancelled.setCancelled();
	// The outcomes are stored by now, but until notify() the futures still count as pending.
	EXPECT_FALSE(withValue.available());
	EXPECT_FALSE(withError.available());
	EXPECT_FALSE(cancelled.available());
	withValue.notify();
	withError.notify();
	cancelled.notify();
	EXPECT_TRUE(withValue.available());
	EXPECT_TRUE(withError.available());
	EXPECT_TRUE(cancelled.available());
	EXPECT_EQ(5, withValue.data());
	EXPECT_FALSE(withValue.failed());
	EXPECT_EQ("", withValue.error());
	EXPECT_EQ(nullptr, withValue.exception());
}

TEST(FutureTest, CancelledFutureReportsCancellation)
{
	Future<int> future(new FutureHolder<int>);
	future.setCancelled();
	future.notify();
	EXPECT_TRUE(future.cancelled());
	// A cancellation is a kind of failure, so code that only asks failed() notices it as well.
	EXPECT_TRUE(future.failed());
	EXPECT_EQ("OperationCancelledException", future.error());
	// There is no value to refer to, so data() throws and does not return a default.
	EXPECT_THROW(future.data(), Poco::NullPointerException);
	ASSERT_NE(nullptr, future.exception());
	EXPECT_STREQ("OperationCancelledException", future.exception()->name());
}

TEST(FutureTest, ErrorTextsComeBackAsGiven)
{
	Future<void> text(new FutureHolder<void>);
	text.setError("plain text, not a display text");
	EXPECT_EQ("plain text, not a display text", text.error());
	EXPECT_FALSE(text.cancelled());

	Future<void> poco(new FutureHolder<void>);
	// An exception is reported by its display text, here its name, a colon and the message. A
	// plain string is kept as it is.
	poco.setError(Poco::FileNotFoundException("/x"));
	EXPECT_EQ("File not found: /x", poco.error());

	// A later error replaces an earlier one while pending.
	poco.setError("second");
	EXPECT_EQ("second", poco.error());
}

TEST(FutureTest, OutcomeIsFixedOnceComplete)
{
	int live = 0;
	{
		Future<Counted> future(new FutureHolder<Counted>);
		future.holder()->setData(new Counted(&live));
		future.holder()->setData(new Counted(&live)); // replaces and frees the first
		EXPECT_EQ(1, live);
		future.notify();
		future.holder()->setData(new Counted(&live)); // freed at once
		EXPECT_EQ(1, live);
		// After notify() a late error, a cancellation and a second notify() are all ignored, so a
		// reader never sees a finished outcome change.
		future.setError("late");
		future.setCancelled();
		future.notify();
		EXPECT_FALSE(future.failed());
		EXPECT_FALSE(future.cancelled());
		EXPECT_EQ("", future.error());
	}
	// Leaving the block drops the last future, and the holder frees its value with it.
	EXPECT_EQ(0, live);
}

TEST(FutureTest, TimedWaitOnPendingFuture)
{
	Future<int> future(new FutureHolder<int>);
	Poco::Timestamp start;
	EXPECT_THROW(future.wait(10), Poco::TimeoutException);
	// elapsed() counts microseconds, so 10 ms are 10000.
	EXPECT_GE(start.elapsed(), 10000);
	start.update();
	EXPECT_FALSE(future.tryWait(10));
	EXPECT_GE(start.elapsed(), 10000);
	EXPECT_FALSE(future.tryWait(0));

	// Still pending after a timeout: it may complete later.
	future.holder()->setData(new int(1));
	future.notify();
	EXPECT_NO_THROW(future.wait(10));
	EXPECT_TRUE(future.tryWait(10));
	future.wait();
}

TEST(FutureTest, CopiesShareTheHolder)
{
	Future<int> original(new FutureHolder<int>);
	EXPECT_TRUE(original.onlyInstance());
	{
		Future<int> copy(original);
		Future<int> assigned;
		assigned = copy;
		// Three futures refer to the same holder now: assigned gave up its own for that of copy.
		// What is completed through one is read through the others.
		EXPECT_FALSE(original.onlyInstance());
		copy.holder()->setData(new int(3));
		copy.notify();
		EXPECT_EQ(3, assigned.data());
	}
	EXPECT_TRUE(original.onlyInstance());
	EXPECT_EQ(3, original.data());
}

TEST(FutureTest, OperationCancelledExceptionBehavesLikePocoExceptions)
{
	OperationCancelledException plain;
	EXPECT_STREQ("OperationCancelledException", plain.name());
	EXPECT_EQ(0, plain.code());
	EXPECT_EQ("OperationCancelledException", plain.displayText());
	EXPECT_NE(std::string(), plain.className());

	OperationCancelledException detailed("stopped", "by user", 3);
	// clone() returns a new object that the caller owns.
	std::unique_ptr<Poco::Exception> copy(detailed.clone());
	// The argument is joined to the message with a colon: "stopped" and "by user" become "stopped:
	// by user", with the name in front.
	EXPECT_EQ("OperationCancelledException: stopped: by user", copy->displayText());
	EXPECT_EQ(3, copy->code());
	// A clone thrown again keeps its real type, and the check below shows that handlers for
	// Poco::RuntimeException catch it too.
	EXPECT_THROW(copy->rethrow(), OperationCancelledException);
	EXPECT_THROW(detailed.rethrow(), Poco::RuntimeException);
}

TEST_F(ErrorHandlerFixture, RunnableStoresValueOrError)
{
	Future<int> value;
	runJob(value, Callback<int, NullType>(&fortyTwo));
	EXPECT_TRUE(value.available());
	EXPECT_EQ(42, value.data());

	Future<int> stdError;
	runJob(stdError, Callback<int, NullType>(&throwsStd));
	EXPECT_TRUE(stdError.available());
	EXPECT_EQ("disk on fire", stdError.error());

	Future<int> pocoError;
	runJob(pocoError, Callback<int, NullType>(&throwsPoco));
	EXPECT_EQ("File not found: /nowhere", pocoError.error());
	ASSERT_NE(nullptr, pocoError.exception());
	// The future keeps the exception with its own type and not just its text, so callers can tell
	// the cases apart.
	EXPECT_NE(nullptr, dynamic_cast<const Poco::FileNotFoundException*>(pocoError.exception()));

	Future<int> unknown;
	runJob(unknown, Callback<int, NullType>(&throwsInt));
	EXPECT_EQ("unknown exception", unknown.error());

	// A callback with nothing to call does not make run() throw; the NullPointerException ends up
	// in the future like any other error.
	Future<int> empty;
	runJob(empty, Callback<int, NullType>());
	EXPECT_TRUE(empty.failed());
	ASSERT_NE(nullptr, empty.exception());
	EXPECT_NE(nullptr, dynamic_cast<const Poco::NullPointerException*>(empty.exception()));

	// Somebody still holds each future: nothing reaches the error handler.
	EXPECT_EQ("", handler.log);
}

TEST_F(ErrorHandlerFixture, ErrorsOfAbandonedJobsGoToTheErrorHandler)
{
	struct Case
	{
		int (*job)();
		std::string expected;
	};
	const Case cases[] = {
		{&throwsStd, "std:disk on fire;"},
		{&throwsPoco, "poco:File not found: /nowhere;"},
		{&throwsInt, "unknown;"},
	};
	for (const Case& c: cases)
	{
		// The cases share one handler, so each starts with an empty log.
		handler.log.clear();
		CallbackRunnable<int>* runnable;
		{
			// The block ends before run(), which leaves the runnable as the only holder of this
			// future. Nobody could read the error from it, so it has to go to the handler.
			Future<int> dropped;
			runnable = new CallbackRunnable<int>(dropped, Callback<int, NullType>(c.job), true);
		}
		runnable->run(); // deletes itself: created with release-after-run
		EXPECT_EQ(c.expected, handler.log);
	}
}

TEST(FutureTest, CancelCompletesAsCancelledUnlessAlreadyDone)
{
	Future<int> pending;
	AutoPtr<CallbackRunnable<int> > runnable(new CallbackRunnable<int>(pending, Callback<int, NullType>(&fortyTwo), false));
	// The job never ran: cancel() alone completes the future, so nobody is left waiting for it.
	runnable->cancel();
	EXPECT_TRUE(pending.available());
	EXPECT_TRUE(pending.cancelled());

	Future<int> done;
	AutoPtr<CallbackRunnable<int> > finished(new CallbackRunnable<int>(done, Callback<int, NullType>(&fortyTwo), false));
	finished->run();
	// Too late to have an effect, as run() has already completed the future with 42.
	finished->cancel();
	EXPECT_FALSE(done.cancelled());
	EXPECT_EQ(42, done.data());
	EXPECT_EQ(1, finished->referenceCount()); // run() gave its guard back
}
