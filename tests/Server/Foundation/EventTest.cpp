/*
 * Describes the single-threaded behaviour of SyncEvent: the order of calls, the ids, and what
 * happens when a callback changes the event, throws, or belongs to a dying object. Listener writes
 * its name to a shared log, so the order of calls can be compared as a list. References taken for
 * a firing must all be given back, also when an exception ends it early.
 */
#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/SyncEvent.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Vornex::Foundation;

namespace {

typedef SyncEvent<void, TypeList<void*, NullType> > Event;
typedef Callback<void, TypeList<void*, NullType> > EventCallback;

struct Listener: RefCountedObject
	/// Records its calls and can act on the event from inside a call.
{
	Listener(std::vector<std::string>* log, const std::string& name): log(log), name(name)
	{
	}

	void onEvent(void* argument)
	{
		log->push_back(name);
		lastArgument = argument;
		// Runs after the call has been logged, so a listener whose action throws still appears in
		// the log.
		if (action)
			action();
	}

	std::vector<std::string>* log;
	std::string name;
	void* lastArgument = nullptr;
	std::function<void()> action;
};

}

TEST(EventTest, IdsCountFromOneAndCallsFollowRegistrationOrder)
{
	Event event;
	std::vector<std::string> log;
	AutoPtr<Listener> a(new Listener(&log, "a"));
	AutoPtr<Listener> b(new Listener(&log, "b"));
	EXPECT_EQ(1u, event.registerCallback(EventCallback(a.get(), &Listener::onEvent)));
	EXPECT_EQ(2u, event.registerCallback(EventCallback(b.get(), &Listener::onEvent)));
	int marker = 0;
	event.fire(&marker);
	EXPECT_EQ((std::vector<std::string>{"a", "b"}), log);
	EXPECT_EQ(&marker, a->lastArgument);

	event.unregisterCallback(1);
	event.unregisterCallback(42); // unknown: nothing changes
	log.clear();
	event.fire(nullptr);
	EXPECT_EQ((std::vector<std::string>{"b"}), log);
	// Ids are not reused: 1 is free again, yet the next registration gets 3. An old id can
	// therefore not remove a newer callback by mistake.
	EXPECT_EQ(3u, event.registerCallback(EventCallback(a.get(), &Listener::onEvent)));
}

TEST(EventTest, ChangesDuringFiringFollowTheSnapshotRules)
{
	Event event;
	std::vector<std::string> log;
	AutoPtr<Listener> first(new Listener(&log, "first"));
	AutoPtr<Listener> second(new Listener(&log, "second"));
	AutoPtr<Listener> third(new Listener(&log, "third"));
	AutoPtr<Listener> late(new Listener(&log, "late"));
	unsigned long firstId = event.registerCallback(EventCallback(first.get(), &Listener::onEvent));
	unsigned long secondId = event.registerCallback(EventCallback(second.get(), &Listener::onEvent));
	event.registerCallback(EventCallback(third.get(), &Listener::onEvent));

	// The first unregisters itself and the second, and registers a late one.
	first->action = [&]() {
		// An object may remove its own registration while it is being called.
		event.unregisterCallback(firstId);
		event.unregisterCallback(secondId);
		event.registerCallback(EventCallback(late.get(), &Listener::onEvent));
		first->action = nullptr;
	};
	event.fire(nullptr);
	// The second was removed before its turn and is skipped in the running firing. The late one
	// was added during it and has to wait for the next.
	EXPECT_EQ((std::vector<std::string>{"first", "third"}), log);

	log.clear();
	event.fire(nullptr);
	// The late callback comes after the third, because order follows registration.
	EXPECT_EQ((std::vector<std::string>{"third", "late"}), log);
}

TEST(EventTest, SkipsDyingObjectWithoutWarning)
{
	struct Dying: RefCountedObject
	{
		void onEvent(void*)
		{
			called = true;
		}

		void deleteInstance() override
		{
			// Fire while the count holds the dying mark.
			testing::internal::CaptureStderr();
			// The callback is still registered here, so the event meets an object whose count
			// refuses a retain. It must skip the object without calling it or printing the AutoPtr
			// warning.
			event->fire(nullptr);
			*output = testing::internal::GetCapturedStderr();
			*wasCalled = called;
			*dyingReleases = releasesWhileDying;
			delete this;
		}

		void release() const override
		{
			// A reference that was never taken must not be given back: once
			// the firing has left the event's lock, the object may be gone.
			if (isDying())
				++releasesWhileDying;
			// The count is checked before passing the call on. The ordinary last release arrives
			// when the object is not yet dying and so is not recorded.
			RefCountedObject::release();
		}

		Event* event = nullptr;
		std::string* output = nullptr;
		bool* wasCalled = nullptr;
		bool called = false;
		int* dyingReleases = nullptr;
		mutable int releasesWhileDying = 0;
	};

	Event event;
	// The variables start with values opposite to the expected ones: "unset", true and -1. If
	// deleteInstance never ran, the checks would fail instead of passing by accident.
	std::string output = "unset";
	bool called = true;
	Dying* dying = new Dying;
	dying->event = &event;
	dying->output = &output;
	dying->wasCalled = &called;
	int dyingReleases = -1;
	dying->dyingReleases = &dyingReleases;
	unsigned long id = event.registerCallback(EventCallback(dying, &Dying::onEvent));
	dying->release();
	EXPECT_FALSE(called);
	EXPECT_EQ("", output);
	EXPECT_EQ(0, dyingReleases);
	// The registration outlives the object, because the callback held no reference and nobody
	// removed it. Removing it needs only the id.
	event.unregisterCallback(id);
}

TEST(EventTest, ExceptionStopsTheFiringAndGivesReferencesBack)
{
	Event event;
	std::vector<std::string> log;
	AutoPtr<Listener> thrower(new Listener(&log, "thrower"));
	AutoPtr<Listener> after(new Listener(&log, "after"));
	thrower->action = []() { throw std::runtime_error("boom"); };
	event.registerCallback(EventCallback(thrower.get(), &Listener::onEvent));
	event.registerCallback(EventCallback(after.get(), &Listener::onEvent));
	// The exception passes through fire to the caller, and the callbacks behind the throwing one
	// are not called.
	EXPECT_THROW(event.fire(nullptr), std::runtime_error);
	EXPECT_EQ((std::vector<std::string>{"thrower"}), log);
	// A count of 1 shows that no reference taken for the firing was left behind, neither for the
	// thrower nor for the listener that was not reached.
	EXPECT_EQ(1, thrower->referenceCount());
	EXPECT_EQ(1, after->referenceCount());
}

TEST(EventTest, DestroyingEventReleasesHeldObjects)
{
	// The log may be null because this event is never fired; onEvent would dereference it.
	AutoPtr<Listener> listener(new Listener(nullptr, "held"));
	{
		Event event;
		// With the holding policy the registration owns a reference, 1 + 1 = 2. The destructor of
		// the event must drop it, although the callback was never unregistered.
		event.registerCallback(EventCallback(listener.get(), &Listener::onEvent,
			ReferenceOwnershipPolicy<Listener>()));
		EXPECT_EQ(2, listener->referenceCount());
	}
	EXPECT_EQ(1, listener->referenceCount());
}
