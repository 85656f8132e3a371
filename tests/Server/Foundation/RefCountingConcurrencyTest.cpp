/*
 * Puts reference counting under pressure from several threads. An object has to be deleted exactly
 * once, by whichever thread gives back the last reference, and a weak pointer has to yield a live
 * object or null. The destructors count into an atomic that lies outside the object, so the number
 * can still be read afterwards. Because a bad interleaving is rare, short races are repeated for
 * 200 rounds.
 */
#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"
#include "Vornex/Foundation/WeakPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Vornex::Foundation;

namespace {

struct Shared: RefCountedObject
{
	explicit Shared(std::atomic<int>* deletions): deletions(deletions)
	{
	}

	~Shared() override
	{
		++*deletions;
	}

	std::atomic<int>* deletions;
};

struct Observed: RefCountedObjectWithDeleteEvent
{
	explicit Observed(std::atomic<int>* deletions): deletions(deletions)
	{
	}

	~Observed() override
	{
		// A reader may still try to take a reference while this runs.
		value = -1;
		++*deletions;
	}

	int read() const
	{
		return value;
	}

	std::atomic<int>* deletions;
	// 7 as long as the object lives. It is atomic so that a reader who wrongly got hold of a dying
	// object sees -1 and not a torn value.
	std::atomic<int> value{7};
};

}

TEST(RefCountingConcurrencyTest, ConcurrentCopiesKeepTheCountExact)
{
	std::atomic<int> deletions(0);
	AutoPtr<Shared> shared(new Shared(&deletions));
	std::vector<std::thread> threads;
	for (int t = 0; t < 4; ++t)
	{
		// Captured by value, so each thread has a reference of its own from the start.
		threads.emplace_back([shared]() {
			for (int i = 0; i < 2000; ++i)
			{
				AutoPtr<Shared> copy(shared);
				AutoPtr<Shared> other;
				other = copy;
			}
		});
	}
	for (std::thread& t: threads)
		t.join();
	// The closures and their references went with the threads, so only the one in shared is left.
	EXPECT_EQ(1, shared->referenceCount());
	EXPECT_EQ(0, deletions.load());
	shared.reset();
	EXPECT_EQ(1, deletions.load());
}

TEST(RefCountingConcurrencyTest, LastReleaseRacingWithOwnersDeletesOnce)
{
	std::atomic<int> deletions(0);
	const int rounds = 200;
	for (int round = 0; round < rounds; ++round)
	{
		Shared* object = new Shared(&deletions);
		object->retain(); // two owners, each on its own thread
		std::thread a([object]() { object->release(); });
		std::thread b([object]() { object->release(); });
		a.join();
		b.join();
	}
	// One deletion per round: fewer would be a leak, more a double deletion.
	EXPECT_EQ(rounds, deletions.load());
}

TEST(RefCountingConcurrencyTest, WeakPtrReadersRaceWithTheLastRelease)
{
	std::atomic<int> deletions(0);
	const int rounds = 200;
	std::atomic<int> badReads(0);
	for (int round = 0; round < rounds; ++round)
	{
		AutoPtr<Observed> owner(new Observed(&deletions));
		WeakPtr<Observed> weak(owner.get());
		std::atomic<bool> go(false);
		std::vector<std::thread> readers;
		for (int r = 0; r < 2; ++r)
		{
			// Capturing by reference is allowed here because the readers are joined before the
			// round's variables go out of scope.
			readers.emplace_back([&]() {
				while (!go.load())
					std::this_thread::yield();
				// Read until the target is gone; a strong reference obtained
				// here is always to a live object.
				for (int i = 0; i < 100000; ++i)
				{
					AutoPtr<Observed> strong = weak.get();
					if (strong.isNull())
						break;
					if (strong->read() != 7)
						++badReads;
				}
			});
		}
		// Lets the readers go and drops the owner right after, so that the release falls among
		// their attempts. If a reader holds a strong reference at that moment, the reader deletes
		// the object.
		go = true;
		owner.reset(); // may or may not be the last release
		for (std::thread& t: readers)
			t.join();
		EXPECT_TRUE(weak.get().isNull());
	}
	EXPECT_EQ(rounds, deletions.load());
	EXPECT_EQ(0, badReads.load());
}

TEST(RefCountingConcurrencyTest, WeakPtrsComeAndGoWhileTargetDies)
{
	std::atomic<int> deletions(0);
	const int rounds = 200;
	for (int round = 0; round < rounds; ++round)
	{
		// Starts with one reference, held by no smart pointer; the killer thread gives it back.
		Observed* target = new Observed(&deletions);
		WeakPtr<Observed> seed(target);
		std::thread observers([&seed]() {
			for (int i = 0; i < 20; ++i)
			{
				WeakPtr<Observed> copy(seed);
				WeakPtr<Observed> other;
				other = copy;
				// The strong pointer returned is dropped at once, so this thread too may be the
				// one that does the last release.
				copy.get();
			}
		});
		std::thread killer([target]() { target->release(); });
		observers.join();
		killer.join();
		EXPECT_TRUE(seed.get().isNull());
	}
	EXPECT_EQ(rounds, deletions.load());
}
