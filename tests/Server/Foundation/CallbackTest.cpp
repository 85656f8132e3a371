/*
 * Tests callbacks that wrap either a plain function or an object with a member function, and that
 * can have leading arguments bound. Two independent mechanisms protect the object. A holding
 * policy given at construction keeps a reference as long as the callback's shared implementation
 * lives. For a single call, retainInstance takes a reference and setInstanceRetained records it,
 * so that the callback gives it back when destroyed or reassigned.
 */
#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/RefCountedObjectWithDeleteEvent.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

using namespace Vornex::Foundation;

namespace {

struct Counter: RefCountedObject
{
	int add(int value)
	{
		total += value;
		return total;
	}

	void bump()
	{
		++total;
	}

	std::string join(const std::string& a, const std::string& b, int n) const
	{
		return a + "/" + b + "/" + std::to_string(n);
	}

	int total = 0;
};

// Has no reference count, so callbacks on it have nothing to retain.
struct Plain
{
	bool flip()
	{
		on = !on;
		return on;
	}

	bool on = false;
};

int twice(int value)
{
	return 2 * value;
}

std::string describe(std::string text, int number)
{
	return text + ":" + std::to_string(number);
}

// Parameter types form a nested list closed by NullType; NullType alone means no parameters.
typedef Callback<void, NullType> VoidCallback;
typedef Callback<int, TypeList<int, NullType> > IntCallback;
typedef Callback<std::string, TypeList<std::string, TypeList<std::string, TypeList<int, NullType> > > > JoinCallback;

}

TEST(CallbackTest, CallsMemberFunctionsAndPlainFunctions)
{
	AutoPtr<Counter> counter(new Counter);
	IntCallback add(counter.get(), &Counter::add);
	EXPECT_EQ(3, add(3));
	EXPECT_EQ(7, add(4));

	IntCallback plain(&twice);
	EXPECT_EQ(10, plain(5));
	EXPECT_FALSE(plain.isClassMemberCallback());
	EXPECT_EQ(typeid(void), plain.getClassType());
	EXPECT_EQ(nullptr, plain.getInstancePointer());
	// True means that the call may go ahead. A plain function has no object that could be dying,
	// so nothing is counted.
	EXPECT_TRUE(plain.retainInstance());

	EXPECT_TRUE(add.isClassMemberCallback());
	EXPECT_EQ(typeid(Counter), add.getClassType());
	EXPECT_EQ(static_cast<void*>(counter.get()), add.getInstancePointer());

	Plain flag;
	Callback<bool, NullType> flip(&flag, &Plain::flip);
	EXPECT_TRUE(flip());
	EXPECT_FALSE(flip());
	EXPECT_EQ(typeid(Plain), flip.getClassType());
}

TEST(CallbackTest, BindRemovesLeadingParameters)
{
	AutoPtr<Counter> counter(new Counter);
	JoinCallback join(counter.get(), &Counter::join);
	// Binding index 0 fills the first parameter and returns a callback for the remaining ones,
	// here a string and an int: "a" is fixed, and the call adds "b" and 1 to give "a/b/1".
	Callback<std::string, TypeList<std::string, TypeList<int, NullType> > > first = join.bind<0>("a");
	EXPECT_EQ("a/b/1", first("b", 1));
	Callback<std::string, NullType> all = join.bindAll(std::string("x"), std::string("y"), 9);
	EXPECT_EQ("x/y/9", all());

	// The bound callback forwards what it knows of the object.
	EXPECT_TRUE(all.isClassMemberCallback());
	EXPECT_EQ(typeid(Counter), all.getClassType());
	EXPECT_EQ(static_cast<void*>(counter.get()), all.getInstancePointer());

	Callback<std::string, TypeList<std::string, TypeList<int, NullType> > > plain(&describe);
	EXPECT_EQ("t:4", plain.bind<0>("t")(4));
}

TEST(CallbackTest, EmptyCallbackThrowsAndBindsToEmptyBehaviour)
{
	VoidCallback empty;
	EXPECT_TRUE(empty.isEmpty());
	EXPECT_THROW(empty(), Poco::NullPointerException);
	EXPECT_FALSE(empty.isClassMemberCallback());
	EXPECT_EQ(typeid(void), empty.getClassType());
	EXPECT_EQ(nullptr, empty.getInstancePointer());
	// False tells a caller not to make the call, in contrast to a plain function, where there is
	// merely nothing to retain.
	EXPECT_FALSE(empty.retainInstance());

	IntCallback emptyInt;
	// Binding to an empty callback succeeds and the result does not count as empty, so isEmpty
	// cannot detect this case. The failure appears only at the call, or earlier as a false from
	// retainInstance.
	Callback<int, NullType> bound = emptyInt.bind<0>(1);
	EXPECT_FALSE(bound.isEmpty());
	EXPECT_FALSE(bound.isClassMemberCallback());
	EXPECT_EQ(typeid(void), bound.getClassType());
	EXPECT_EQ(nullptr, bound.getInstancePointer());
	EXPECT_FALSE(bound.retainInstance());
	EXPECT_THROW(bound(), Poco::NullPointerException);
}

TEST(CallbackTest, HoldPolicyDecidesWhetherObjectIsKeptAlive)
{
	Counter* counter = new Counter;
	{
		// Without a policy the callback keeps just the pointer, and the count stays at 1. The
		// caller must then see to it that the object outlives the calls.
		VoidCallback loose(counter, &Counter::bump);
		EXPECT_EQ(1, counter->referenceCount());
		VoidCallback holding(counter, &Counter::bump, ReferenceOwnershipPolicy<Counter>());
		EXPECT_EQ(2, counter->referenceCount());
		VoidCallback copy(holding); // copies share the implementation
		EXPECT_EQ(2, counter->referenceCount());
		// The temporary callback is gone after this statement, but the bound one keeps its
		// implementation and with it the reference. The count is therefore 3: the creator, holding
		// together with its copy, and this one.
		Callback<int, NullType> viaBind = Callback<int, TypeList<int, NullType> >(
			counter, &Counter::add, ReferenceOwnershipPolicy<Counter>()).bind<0>(5);
		EXPECT_EQ(3, counter->referenceCount());
		viaBind();
		EXPECT_EQ(5, counter->total);
	}
	EXPECT_EQ(1, counter->referenceCount());
	counter->release();
}

TEST(CallbackTest, CallTimeReferenceIsGivenBackExactlyOnce)
{
	Counter* counter = new Counter;
	{
		VoidCallback callback(counter, &Counter::bump);
		{
			VoidCallback local(callback);
			// Taking the reference and setting the flag are separate steps. The flag makes local
			// responsible for giving the reference back.
			ASSERT_TRUE(local.retainInstance());
			local.setInstanceRetained(true);
			EXPECT_EQ(2, counter->referenceCount());
			// If the copy carried the flag too, both callbacks would release the one reference
			// that was taken.
			VoidCallback copy(local); // a copy does not carry the flag
			EXPECT_FALSE(copy.isInstanceRetained());
			local = copy; // reassigning gives the reference back first
			EXPECT_EQ(1, counter->referenceCount());
			ASSERT_TRUE(local.retainInstance());
			// This second reference is given back by the destructor of local at the end of the
			// block, which brings the count from 2 to 1.
			local.setInstanceRetained(true);
		}
		EXPECT_EQ(1, counter->referenceCount());
	}
	EXPECT_EQ(1, counter->referenceCount());
	counter->release();

	// Plain classes are called unconditionally: nothing to retain.
	Plain plain;
	Callback<bool, NullType> flip(&plain, &Plain::flip);
	EXPECT_TRUE(flip.retainInstance());
}

TEST(CallbackTest, CallPolicyRefusesDyingObject)
{
	struct Dying: RefCountedObject
	{
		void ping()
		{
		}

		void deleteInstance() override
		{
			// Built without a holding policy, so creating the callback takes no reference and
			// works on a dying object. After the refusal no flag is set, which leaves nothing to
			// give back once the object is deleted.
			VoidCallback callback(this, &Dying::ping);
			refused = !callback.retainInstance();
			delete this;
		}

		bool* refusedFlag = nullptr;
		bool refused = false;

		// Copies the result out, since the member disappears with the object.
		~Dying() override
		{
			*refusedFlag = refused;
		}
	};

	bool refused = false;
	Dying* dying = new Dying;
	dying->refusedFlag = &refused;
	dying->release();
	EXPECT_TRUE(refused);
}

namespace {

struct Observable: RefCountedObjectWithDeleteEvent
{
	int value() const
	{
		return 11;
	}
};

}

TEST(CallbackTest, WorksOnObjectsWithDeleteEventAndConstObjects)
{
	AutoPtr<Observable> object(new Observable);
	const Observable* constant = object.get();
	// The object is reached through a const pointer, so the policy is typed on the const class as
	// well. Retaining must therefore work on const objects.
	Callback<int, NullType> holding(constant, &Observable::value, ReferenceOwnershipPolicy<const Observable>());
	EXPECT_EQ(2, object->referenceCount());
	EXPECT_EQ(11, holding());
	ASSERT_TRUE(holding.retainInstance()); // the call policy counts references
	EXPECT_EQ(3, object->referenceCount());
	// The reference was taken without setting the flag, so it has to be given back by hand.
	holding.releaseInstance();
	// typeid ignores a top-level const, so the class type compares equal to the one without it.
	EXPECT_EQ(typeid(Observable), holding.getClassType());
}
