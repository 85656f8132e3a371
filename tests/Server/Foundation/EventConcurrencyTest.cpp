/*
 * Stresses SyncEvent from several threads. One test fires without pause while other threads create
 * and destroy subscribers that the event does not keep alive. The other registers from four
 * threads at once and checks that the ids are distinct and complete.
 */
#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/SyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Vornex::Foundation;

namespace {

typedef SyncEvent<void, TypeList<void*, NullType> > Event;
typedef Callback<void, TypeList<void*, NullType> > EventCallback;

struct Subscriber: RefCountedObject
	/// Registers itself without being kept alive and leaves in its destructor,
	/// the usual pattern of objects that listen to an event.
{
	Subscriber(Event& event, std::atomic<int>* calls): event(event), calls(calls)
	{
		// Another thread may call onEvent before the constructor returns. All members already have
		// their initial values at this point, and onEvent does not read id, which is assigned only
		// after registration.
		id = event.registerCallback(EventCallback(this, &Subscriber::onEvent));
	}

	~Subscriber() override
	{
		// Removal comes while the object is still whole. The flag is cleared after it, so a call
		// that still arrived later would be counted as an error.
		event.unregisterCallback(id);
		alive = false;
	}

	void onEvent(void*)
	{
		if (!alive)
			++*calls; // a call into a destroyed subscriber: must never happen
	}

	Event& event;
	std::atomic<int>* calls;
	unsigned long id = 0;
	// Atomic because the firing thread reads it while the destroying thread writes it.
	std::atomic<bool> alive{true};
};

struct Counter
{
	void onEvent(void*)
	{
		++calls;
	}

	std::atomic<int> calls{0};
};

}

TEST(EventConcurrencyTest, SubscribersDyingDuringFiringAreSkippedSafely)
{
	Event event;
	std::atomic<int> lateCalls(0);
	std::atomic<bool> done(false);
	std::thread firer([&]() {
		while (!done.load())
			event.fire(nullptr);
	});
	std::vector<std::thread> churners;
	for (int t = 0; t < 3; ++t)
	{
		churners.emplace_back([&]() {
			for (int i = 0; i < 300; ++i)
			{
				// The only reference is held here, so each round ends with the destruction of a
				// subscriber that may be in the middle of a firing.
				AutoPtr<Subscriber> subscriber(new Subscriber(event, &lateCalls));
				// Gives the firing thread a chance to run while the subscriber exists.
				std::this_thread::yield();
			}
		});
	}
	for (std::thread& t: churners)
		t.join();
	// Set only after all churners have finished, so that firing overlaps with all 900 subscribers.
	// The firing thread uses event by reference and must be joined before the test returns.
	done = true;
	firer.join();
	EXPECT_EQ(0, lateCalls.load());
}

TEST(EventConcurrencyTest, RegistrationsFromManyThreadsGetDistinctIds)
{
	Event event;
	Counter counter;
	// Sized before the threads start. Each thread appends only to its own inner vector, so no lock
	// is needed around the ids.
	std::vector<std::vector<unsigned long> > ids(4);
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
	{
		// The index is captured by value, because t changes while the threads run.
		threads.emplace_back([&, t]() {
			for (int i = 0; i < 50; ++i)
				ids[t].push_back(event.registerCallback(EventCallback(&counter, &Counter::onEvent)));
		});
	}
	for (std::thread& t: threads)
		t.join();
	// 4 threads with 50 registrations give the ids 1 to 200; slot 0 stays unused so that an id can
	// serve as the index.
	std::vector<bool> seen(201, false);
	for (const std::vector<unsigned long>& list: ids)
	{
		for (unsigned long id: list)
		{
			// The range is asserted before the id is used as an index, since a value outside it
			// would access memory beyond the vector.
			ASSERT_GE(id, 1u);
			ASSERT_LE(id, 200u);
			EXPECT_FALSE(seen[id]);
			seen[id] = true;
		}
	}
	event.fire(nullptr);
	// Registering the same object and method repeatedly is not merged: one firing makes 200 calls.
	EXPECT_EQ(200, counter.calls.load());
}
