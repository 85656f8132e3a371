/*
 * These tests follow a reference-counted target through its last release and check what its delete
 * event and the weak pointers to it do at that point. Target and Observer can write to one shared
 * log, so the order of destructor and event shows as the order of entries. WeakPtr is tested
 * through the callbacks it registers on the target's delete event.
 */
#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/WeakPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vornex::Foundation;

namespace {

struct Target: RefCountedObjectWithDeleteEvent
{
	explicit Target(std::vector<std::string>* log = nullptr): log(log)
	{
	}

	~Target() override
	{
		if (log)
			log->push_back("~Target");
	}

	std::vector<std::string>* log;
};

struct Observer
{
	void onDelete(void* address)
	{
		log->push_back("deleteEvent");
		deleted = address;
	}

	std::vector<std::string>* log;
	void* deleted = nullptr;
};

}

TEST(WeakPtrTest, DeleteEventFiresAfterDerivedDestructors)
{
	std::vector<std::string> log;
	Observer observer{&log};
	Target* target = new Target(&log);
	// The conversion to the base is done while the object is alive; the event reports this base
	// address, not a Target pointer.
	void* address = static_cast<RefCountedObjectWithDeleteEvent*>(target);
	target->deleteEvent().registerCallback(
		Callback<void, TypeList<void*, NullType> >(&observer, &Observer::onDelete));
	target->release();
	EXPECT_EQ((std::vector<std::string>{"~Target", "deleteEvent"}), log);
	EXPECT_EQ(address, observer.deleted);
}

TEST(WeakPtrTest, GetYieldsTargetUntilLastReleaseThenEmpty)
{
	// A new object starts with one reference, which the AutoPtr takes over; this is why the count
	// below is 1.
	AutoPtr<Target> target(new Target);
	WeakPtr<Target> weak(target.get());
	WeakPtr<Target> copy(weak);
	WeakPtr<Target> assigned;
	EXPECT_TRUE(assigned.get().isNull());
	assigned = copy;
	EXPECT_EQ(target.get(), weak.get().get());
	EXPECT_EQ(target.get(), copy.get().get());
	EXPECT_EQ(target.get(), assigned.get().get());
	EXPECT_EQ(1, target->referenceCount()); // observing takes no reference

	target.reset();
	EXPECT_TRUE(weak.get().isNull());
	EXPECT_TRUE(copy.get().isNull());
	EXPECT_TRUE(assigned.get().isNull());
}

TEST(WeakPtrTest, EqualityComparesTargets)
{
	AutoPtr<Target> one(new Target);
	AutoPtr<Target> two(new Target);
	WeakPtr<Target> a(one.get());
	WeakPtr<Target> b(one.get());
	WeakPtr<Target> c(two.get());
	EXPECT_TRUE(a == b);
	EXPECT_FALSE(a == c);
	c = one.get();
	EXPECT_TRUE(a == c);
	EXPECT_TRUE(WeakPtr<Target>() == WeakPtr<Target>());
}

TEST(WeakPtrTest, DyingTargetGivesEmptyWeakPtrWithoutWarning)
{
	struct Dying: RefCountedObjectWithDeleteEvent
	{
		void deleteInstance() override
		{
			// Capture surrounds just the creation and query of the weak pointer, so a warning from
			// either would land in output. Results go out through pointers because the object
			// deletes itself before the test looks.
			testing::internal::CaptureStderr();
			WeakPtr<Dying> weak(this);
			*empty = weak.get().isNull();
			*output = testing::internal::GetCapturedStderr();
			delete this;
		}

		bool* empty = nullptr;
		std::string* output = nullptr;
	};

	bool empty = false;
	// The start value makes the test fail if deleteInstance() does not run.
	std::string output = "unset";
	Dying* dying = new Dying;
	dying->empty = &empty;
	dying->output = &output;
	dying->release();
	EXPECT_TRUE(empty);
	EXPECT_EQ("", output);
}

TEST(WeakPtrTest, DestroyedWeakPtrLeavesNoRegistration)
{
	std::vector<std::string> log;
	Observer observer{&log};
	AutoPtr<Target> target(new Target);
	{
		WeakPtr<Target> weak(target.get());
		WeakPtr<Target> other(target.get());
		other = static_cast<Target*>(nullptr); // reassigning unregisters too
	}
	// Both weak pointers registered (ids 1 and 2) and are gone again; ours is
	// the only callback left on the event.
	unsigned long id = target->deleteEvent().registerCallback(
		Callback<void, TypeList<void*, NullType> >(&observer, &Observer::onDelete));
	// Ids count up and are not reused: two were taken above, so the next is 3.
	EXPECT_EQ(3u, id);
	target.reset();
	// This Target was given no log, so the entry can come only from the observer.
	EXPECT_EQ((std::vector<std::string>{"deleteEvent"}), log);
}
