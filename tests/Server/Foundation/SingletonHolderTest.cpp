/*
 * Checks the life cycle of a lazily created object: the first get() constructs it, later calls
 * return the same pointer, and freeInstance() or the holder's destructor deletes it. A release is
 * final, even on a holder that never created anything. Static counters in Service record
 * construction and destruction, and the fixture zeroes them before each test.
 */
#include "Vornex/Foundation/SingletonHolder.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

using namespace Vornex::Foundation;

namespace {

struct Service
{
	Service()
	{
		++constructed;
	}

	~Service()
	{
		++destroyed;
	}

	static int constructed;
	static int destroyed;
};

int Service::constructed = 0;
int Service::destroyed = 0;

class SingletonHolderTest: public testing::Test
{
protected:
	void SetUp() override
	{
		// The counters are static and outlive a test, so without this reset the exact counts would
		// depend on which tests ran before.
		Service::constructed = 0;
		Service::destroyed = 0;
	}
};

}

TEST_F(SingletonHolderTest, CreatesOnFirstGetAndFreesOnce)
{
	SingletonHolder<Service> holder;
	EXPECT_EQ(0, Service::constructed);
	Service* first = holder.get();
	EXPECT_EQ(first, holder.get());
	EXPECT_EQ(1, Service::constructed);
	holder.freeInstance();
	EXPECT_EQ(1, Service::destroyed);
	holder.freeInstance();
	EXPECT_EQ(1, Service::destroyed);
}

TEST_F(SingletonHolderTest, GetAfterReleaseThrowsAndCreatesNothing)
{
	SingletonHolder<Service> holder;
	holder.get();
	holder.freeInstance();
	try
	{
		holder.get();
		FAIL() << "get() after release must throw";
	}
	catch (const Poco::NotFoundException& e)
	{
		EXPECT_EQ("Singleton has already been released!", e.message());
	}
	EXPECT_EQ(1, Service::constructed);
}

TEST_F(SingletonHolderTest, ReleasingUnusedHolderOnlyRefusesLaterCreation)
{
	{
		SingletonHolder<Service> holder;
		holder.freeInstance();
		EXPECT_THROW(holder.get(), Poco::NotFoundException);
	}
	EXPECT_EQ(0, Service::constructed);
	EXPECT_EQ(0, Service::destroyed);

	{
		SingletonHolder<Service> holder;
		holder.get();
	} // the holder's destruction frees the instance
	EXPECT_EQ(1, Service::destroyed);
}
