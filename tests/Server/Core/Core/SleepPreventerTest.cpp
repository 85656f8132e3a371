/*
 * Drives SleepPreventerImpl against a recording back end and checks how its usage counter turns
 * into power assertions: the first raise asks for one, and the last lowering gives it back. The
 * fixture installs the fake through setBackend() before a preventer is made and puts the former
 * back end back afterwards. A test then compares what the back end was asked, what was logged and
 * what the preventer reports. The last test looks at the process-wide instance instead.
 */
#include "../../Logging/Logging/LoggingTestSupport.h"

#include "Vornex/Platform/PowerManagement.h"
#include "Vornex/Tindral/Core/SleepPreventer.h"
#include "Vornex/Tindral/Core/SleepPreventerImpl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace PowerManagement = Vornex::Platform::PowerManagement;
using LoggingTest::CaptureSink;
using Vornex::Tindral::Core::SleepPreventer;
using Vornex::Tindral::Core::SleepPreventerImpl;

namespace {

class FakeBackend: public PowerManagement::Backend
	/// Records every call; refuses creation when told to.
{
public:
	int createAssertion(const std::string& type, int level, const std::string& name, PowerManagement::AssertionID& id) override
	{
		// Needed for the concurrent test, where creates and releases come from several threads.
		std::lock_guard<std::mutex> lock(mutex);
		calls.push_back("create " + type + " " + std::to_string(level) + " " + name);
		// A refused request is still in calls, but neither held nor nextId moves.
		if (refuse)
		{
			id = 0;
			return PowerManagement::RESULT_UNAVAILABLE;
		}
		id = nextId++;
		++held;
		return PowerManagement::RESULT_SUCCESS;
	}

	int releaseAssertion(PowerManagement::AssertionID id) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		calls.push_back("release " + std::to_string(id));
		// Lowered even when the release is told to fail, so held follows the requests and not
		// their results.
		--held;
		return failRelease ? PowerManagement::RESULT_ERROR : PowerManagement::RESULT_SUCCESS;
	}

	std::string lastError() const override
	{
		return "fake refusal";
	}

	std::mutex mutex;
	std::vector<std::string> calls;
	bool refuse = false;
	bool failRelease = false;
	int held = 0;
	// Starts away from 0, the id that stands for no assertion; the first test expects this very
	// number in "release 7".
	PowerManagement::AssertionID nextId = 7;
};

struct SleepPreventerTest: public ::testing::Test
{
	// Must stay declared before previous, whose initializer hands this pointer to setBackend().
	std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
	std::shared_ptr<PowerManagement::Backend> previous;

	SleepPreventerTest(): previous(PowerManagement::setBackend(backend))
	{
		// The sink is shared by the whole process and may hold lines of earlier tests.
		CaptureSink::instance().clear();
	}

	~SleepPreventerTest() override
	{
		PowerManagement::setBackend(previous);
	}

	// Leaves out the "power assertion refused" lines, so the tests compare just the preventer's
	// other messages, in order.
	std::vector<std::string> lines()
	{
		std::vector<std::string> result;
		for (const auto& record : CaptureSink::instance().take())
			if (record.category == "core.sleepPreventer" && record.message.text().find("power assertion refused") == std::string::npos)
				result.push_back(record.message.text());
		return result;
	}
};

} // namespace

TEST_F(SleepPreventerTest, OneAssertionFromTheFirstRaiseToTheLastLowering)
{
	SleepPreventerImpl preventer("Quillon");
	preventer.increaseUsageCounter();
	preventer.increaseUsageCounter();
	preventer.decreaseUsageCounter();
	EXPECT_EQ(1, backend->held);
	preventer.decreaseUsageCounter();

	// Two raises and two lowerings give one create and one release: 0 to 1 asks, 1 to 2 and 2 to 1
	// do nothing, 1 to 0 releases. The name is the constructor's argument followed by " Network
	// Access".
	EXPECT_EQ((std::vector<std::string>{"create NetworkClientActive 255 Quillon Network Access", "release 7"}), backend->calls);
	EXPECT_EQ((std::vector<std::string>{"preventing sleep", "allowing sleep"}), lines());
	EXPECT_EQ(0, preventer.usageCounter());
	EXPECT_EQ(0u, preventer.assertionId());
}

TEST_F(SleepPreventerTest, ALoweringAtZeroIsRefusedAndChangesNothing)
{
	SleepPreventerImpl preventer("Quillon");
	preventer.decreaseUsageCounter();
	EXPECT_EQ(0, preventer.usageCounter());
	EXPECT_TRUE(backend->calls.empty());
	EXPECT_EQ((std::vector<std::string>{"usage counter is invalid (0)!"}), lines());

	// Had the refused lowering left the counter at -1, this raise would end at 0 instead of 1.
	preventer.increaseUsageCounter();
	EXPECT_EQ(1u, backend->calls.size());
	EXPECT_EQ(1, preventer.usageCounter());
	preventer.decreaseUsageCounter();
}

TEST_F(SleepPreventerTest, ARefusedAssertionStillCountsAndIsNotReleased)
{
	backend->refuse = true;
	SleepPreventerImpl preventer("Quillon");
	preventer.increaseUsageCounter();
	// The counter follows the users and not the back end, so that raises and lowerings stay
	// balanced after a refusal.
	EXPECT_EQ(1, preventer.usageCounter());
	preventer.decreaseUsageCounter();

	EXPECT_EQ(1u, backend->calls.size()) << "no release without an assertion";
	EXPECT_EQ((std::vector<std::string>{"Failed to set system sleep state", "preventing sleep", "allowing sleep"}), lines());

	// The next raise asks again.
	backend->refuse = false;
	preventer.increaseUsageCounter();
	EXPECT_EQ(1, backend->held);
	preventer.decreaseUsageCounter();
	EXPECT_EQ(0, backend->held);
}

TEST_F(SleepPreventerTest, ARunOfRefusalsIsLoggedOnceUntilAnAssertionIsGranted)
{
	SleepPreventerImpl preventer("Quillon");
	const auto raiseAndLower = [&](bool refuse)
	{
		backend->refuse = refuse;
		preventer.increaseUsageCounter();
		preventer.decreaseUsageCounter();
	};
	// The first refusal is logged and the next two are silent; the grant ends the run, so the
	// fifth round logs again and the sixth is silent. That makes two lines out of five refusals.
	for (bool refuse : {true, true, true, false, true, true})
		raiseAndLower(refuse);
	std::vector<std::string> errors;
	for (const std::string& line : lines())
		if (line != "preventing sleep" && line != "allowing sleep")
			errors.push_back(line);
	EXPECT_EQ((std::vector<std::string>{"Failed to set system sleep state", "Failed to set system sleep state"}), errors);
	EXPECT_EQ(6u + 1u, backend->calls.size()) << "each raise asks, the granted one is released";
}

TEST_F(SleepPreventerTest, AFailedReleaseIsLogged)
{
	backend->failRelease = true;
	SleepPreventerImpl preventer("Quillon");
	preventer.increaseUsageCounter();
	preventer.decreaseUsageCounter();
	EXPECT_EQ((std::vector<std::string>{"preventing sleep", "Failed to recover system sleep state", "allowing sleep"}), lines());
	// The id is dropped although the release failed, so it is not released a second time.
	EXPECT_EQ(0u, preventer.assertionId());
}

TEST_F(SleepPreventerTest, ConcurrentUsersShareOneAssertion)
{
	SleepPreventerImpl preventer("Quillon");
	std::vector<std::thread> threads;
	for (int t = 0; t < 8; ++t)
		threads.emplace_back([&]() {
			for (int i = 0; i < 200; ++i)
			{
				preventer.increaseUsageCounter();
				preventer.decreaseUsageCounter();
			}
		});
	// Each thread lowers as often as it raises, so after the joins this raise alone is left and
	// held must be 1. How many creates it took depends on the scheduling and is not checked.
	preventer.increaseUsageCounter(); // may come before or after the threads' own raises
	for (auto& thread : threads)
		thread.join();
	EXPECT_EQ(1, backend->held);
	preventer.decreaseUsageCounter();
	EXPECT_EQ(0, backend->held);
	EXPECT_EQ(0, preventer.usageCounter());
}

TEST_F(SleepPreventerTest, TheProcessWideInstanceUsesTheApplicationName)
{
	SleepPreventer* first = SleepPreventer::instance();
	EXPECT_EQ(first, SleepPreventer::instance());
	auto* impl = dynamic_cast<SleepPreventerImpl*>(first);
	ASSERT_NE(nullptr, impl);
	EXPECT_EQ("Quillon Network Access", impl->assertionName());
	first->waitForFinish();
}
