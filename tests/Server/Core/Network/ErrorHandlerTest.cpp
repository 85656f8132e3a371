/*
 * Checks that an exception escaping a thread or a pooled job reaches the installed Poco error
 * handler and is logged once, with the right text. The fixture installs the handler for the whole
 * process and puts the previous one back afterwards. For each case a Thrower fails on a thread,
 * the thread is joined, and errors() then picks the matching records out of the capture.
 */
#include "../../Logging/Logging/LoggingTestSupport.h"

#include "Vornex/Tindral/Network/ErrorHandler.h"

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Runnable.h>
#include <Poco/Thread.h>
#include <Poco/ThreadPool.h>

#include <gtest/gtest.h>

#include <stdexcept>

using LoggingTest::CaptureSink;

namespace {

class Thrower: public Poco::Runnable
{
public:
	explicit Thrower(int kind): _kind(kind)
	{
	}

	void run() override
	{
		if (_kind == 0)
			throw Poco::FileNotFoundException("/missing");
		if (_kind == 1)
			throw std::runtime_error("plain failure");
		// An int is neither a Poco nor a standard exception, so it takes the path for unknown
		// ones.
		throw 42;
	}

private:
	int _kind;
};

struct ErrorHandlerTest: public ::testing::Test
{
	Vornex::Tindral::Network::ErrorHandler handler;
	Poco::ErrorHandler* previous;

	// set() returns the handler it replaces. The member handler is declared first and so already
	// exists when its address is passed.
	ErrorHandlerTest(): previous(Poco::ErrorHandler::set(&handler))
	{
		CaptureSink::instance().clear();
	}

	~ErrorHandlerTest() override
	{
		Poco::ErrorHandler::set(previous);
	}

	std::vector<std::string> errors()
	{
		std::vector<std::string> result;
		for (const auto& record : CaptureSink::instance().take())
			if (record.category == "core.errorHandler" && record.message.priority() == 1)
				result.push_back(record.message.text());
		return result;
	}
};

} // namespace

TEST_F(ErrorHandlerTest, LogsWhatEscapesThreadsAndPooledJobs)
{
	struct Case
	{
		int kind;
		bool pooled;
		const char* expected;
	};
	const Case cases[] = {
		{0, false, "Exception caught: File not found: /missing"},
		{1, false, "Exception caught: plain failure"},
		{2, true, "Unknown exception caught"},
		{0, true, "Exception caught: File not found: /missing"},
	};
	Poco::ThreadPool pool(1, 1);
	for (const Case& c : cases)
	{
		Thrower thrower(c.kind);
		if (c.pooled)
		{
			pool.start(thrower);
			// Waits for the job, because thrower is a local of this pass and its record must be
			// logged before errors() looks.
			pool.joinAll();
		}
		else
		{
			Poco::Thread thread;
			thread.start(thrower);
			thread.join();
		}
		EXPECT_EQ(std::vector<std::string>{c.expected}, errors()) << c.kind << " pooled " << c.pooled;
	}
}
