/*
 * These tests pin down how AutoPtr and the intrusive count of RefCountedObject work together. An
 * object is created with a count of one, an AutoPtr built from a raw pointer adopts that
 * reference, and copies, casts and shared construction add their own. The last release puts the
 * count into a dying state and calls deleteInstance, during which further retains are refused. The
 * helper types report through pointers to variables of the test, because the objects are gone by
 * the time results are checked.
 */
#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/RefCountedObject.h"

#include <Poco/AutoPtr.h>
#include <Poco/Exception.h>
#include <Poco/RefCountedObject.h>

#include <gtest/gtest.h>

#include <string>

using namespace Vornex::Foundation;

namespace {

// Text written to stderr for one failed retain. Tests compare it exactly, so the number of copies
// in the captured output equals the number of refused retains.
const std::string kRetainWarning =
	"Warning: AutoPtr failed to retain object!\n\n*** entering vxf_debug_break ***\n\n\n";

struct Tracked: RefCountedObject
{
	explicit Tracked(int* deletions): deletions(deletions)
	{
	}

	~Tracked() override
	{
		// The counter belongs to the test and must outlive the object; the destructor still writes
		// to it.
		++*deletions;
	}

	int* deletions;
};

struct Derived: Tracked
{
	using Tracked::Tracked;
};

struct Recycled: RefCountedObject
	/// Overrides deleteInstance to observe the dying state before deletion.
{
	explicit Recycled(std::string* log): log(log)
	{
	}

	// The last release ends up here instead of deleting directly, so an override has to delete the
	// object itself.
	void deleteInstance() override
	{
		*log += "dying=" + std::to_string(referenceCount()) + ";";
		// Any further retain or release must be a no-op now.
		*log += retain() ? "retained;" : "refused;";
		// If this release were counted, it could start the deletion again from inside itself. The
		// single entry in the expected log shows that it does not.
		release();
		delete this;
	}

	std::string* log;
};

struct PocoObject: Poco::RefCountedObject
{
	explicit PocoObject(int* deletions): deletions(deletions)
	{
	}

	~PocoObject() override
	{
		++*deletions;
	}

	int* deletions;
};

}

TEST(RefCountedObjectTest, CountStartsAtOneAndLastReleaseDeletes)
{
	int deletions = 0;
	{
		// The pointer adopts the reference that exists from creation, so the count stays at 1. The
		// copy q raises it to 2, and the end of the inner block lowers it to 1 without a deletion.
		AutoPtr<Tracked> p(new Tracked(&deletions));
		EXPECT_EQ(1, p->referenceCount());
		{
			AutoPtr<Tracked> q(p);
			EXPECT_EQ(2, p->referenceCount());
		}
		EXPECT_EQ(1, p->referenceCount());
		EXPECT_EQ(0, deletions);
	}
	EXPECT_EQ(1, deletions);
}

TEST(RefCountedObjectTest, DyingObjectRefusesRetainAndIgnoresRelease)
{
	std::string log;
	Recycled* object = new Recycled(&log);
	object->release();
	// One dying entry and one refusal: the count reads -42 while deleteInstance runs, and the
	// nested release adds nothing to the log.
	EXPECT_EQ("dying=-42;refused;", log);
}

TEST(AutoPtrTest, SharedConstructionTakesNewReference)
{
	int deletions = 0;
	Tracked* raw = new Tracked(&deletions);
	{
		// With true as second argument the pointer takes a reference of its own instead of
		// adopting one: 1 from creation plus 1 makes 2. The creation reference remains with raw,
		// which is why the test has to release it after the block.
		AutoPtr<Tracked> shared(raw, true);
		EXPECT_EQ(2, raw->referenceCount());
	}
	EXPECT_EQ(1, raw->referenceCount());
	raw->release();
	EXPECT_EQ(1, deletions);
}

TEST(AutoPtrTest, NewReferenceToDyingObjectStaysEmptyAndWarns)
{
	// Tries every way of gaining a reference from inside deleteInstance, when the count no longer
	// accepts any. The results are kept in members, since the test can look only after the object
	// is deleted.
	struct Probe: RefCountedObject
	{
		void deleteInstance() override
		{
			testing::internal::CaptureStderr();
			AutoPtr<Probe> shared(this, true);
			// Adoption does not retain, so this pointer is set although the object is dying. It
			// serves as the source for the copy, the assignment and the cast below.
			AutoPtr<Probe> adopted(this, false);
			sharedEmpty = shared.isNull();
			AutoPtr<Probe> copy(adopted); // copy of a pointer to a dying object
			copyEmpty = copy.isNull();
			AutoPtr<Probe> assigned;
			assigned.assign(adopted);
			assignEmpty = assigned.isNull();
			AutoPtr<RefCountedObject> base(adopted.cast<RefCountedObject>());
			castEmpty = base.isNull();
			// The pointer is still in scope when the object is deleted, and its destructor runs
			// after that. It must let go first, or it would release freed memory.
			adopted.detach();
			*output = testing::internal::GetCapturedStderr();
			delete this;
		}

		bool sharedEmpty = false;
		bool copyEmpty = false;
		bool assignEmpty = false;
		bool castEmpty = false;
		std::string* output = nullptr;
	};

	std::string output;
	bool flags[4] = {};
	{
		struct Recorder: Probe
		{
			// A derived destructor runs before its base is destroyed, so the flags of Probe can
			// still be read and copied out here.
			~Recorder() override
			{
				results[0] = sharedEmpty;
				results[1] = copyEmpty;
				results[2] = assignEmpty;
				results[3] = castEmpty;
			}
			bool* results = nullptr;
		};
		Recorder* probe = new Recorder;
		probe->output = &output;
		probe->results = flags;
		AutoPtr<Recorder> owner(probe);
	}
	EXPECT_TRUE(flags[0]);
	EXPECT_TRUE(flags[1]);
	EXPECT_TRUE(flags[2]);
	EXPECT_TRUE(flags[3]);
	// Four warnings for four refused retains: shared, copy, assigned and base. The adopting
	// pointer takes no reference and therefore prints none.
	EXPECT_EQ(kRetainWarning + kRetainWarning + kRetainWarning + kRetainWarning, output);
}

TEST(AutoPtrTest, SelfAssignmentAndSamePointerKeepReference)
{
	int deletions = 0;
	Tracked* raw = new Tracked(&deletions);
	AutoPtr<Tracked> p(raw);
	// Releasing the old object before taking the new one would destroy it here, as p holds the
	// only reference.
	p.assign(p);
	AutoPtr<Tracked>& alias = p;
	p = alias;
	EXPECT_EQ(1, raw->referenceCount());
	// Adopting the same pointer again must not release it, because the count of 1 is the one
	// reference p already owns.
	p = raw; // the pointer already held: nothing happens
	EXPECT_EQ(1, raw->referenceCount());
	AutoPtr<Derived> derived(new Derived(&deletions));
	AutoPtr<Tracked> base(derived);
	EXPECT_EQ(2, derived->referenceCount());
	base.assign(derived); // same object: no change
	EXPECT_EQ(2, derived->referenceCount());
	EXPECT_EQ(0, deletions);
	// The derived object loses a reference, 2 to 1, and base now shares raw with p on a count of
	// 1. The retain that follows makes it 2, one for each owner; without it the second destructor
	// would release a deleted object.
	base = raw; // adopts without retain: give it a reference to adopt
	raw->retain();
	EXPECT_EQ(1, derived->referenceCount());
	EXPECT_EQ(2, raw->referenceCount());
}

TEST(AutoPtrTest, AssignAdoptsAndReleasesPrevious)
{
	int deletions = 0;
	AutoPtr<Tracked> p(new Tracked(&deletions));
	// The old object loses its only reference and is deleted, while the new one is adopted at 1.
	// Together with the reset below that gives two deletions.
	p = new Tracked(&deletions);
	EXPECT_EQ(1, deletions);
	EXPECT_EQ(1, p->referenceCount());
	p.reset();
	EXPECT_EQ(2, deletions);
	EXPECT_TRUE(p.isNull());
}

TEST(AutoPtrTest, CastSharesWithNewReferenceOrIsEmpty)
{
	int deletions = 0;
	AutoPtr<Tracked> base(new Derived(&deletions));
	AutoPtr<Derived> derived = base.cast<Derived>();
	ASSERT_FALSE(derived.isNull());
	EXPECT_EQ(2, base->referenceCount());
	AutoPtr<Tracked> plain(new Tracked(&deletions));
	// A cast to the wrong type gives an empty pointer and leaves the count at 1. Casting an empty
	// pointer is also allowed and does not throw.
	EXPECT_TRUE(plain.cast<Derived>().isNull());
	EXPECT_EQ(1, plain->referenceCount());
	EXPECT_TRUE(AutoPtr<Tracked>().cast<Derived>().isNull());
}

TEST(AutoPtrTest, DereferencingEmptyThrowsNullPointerException)
{
	AutoPtr<Tracked> empty;
	EXPECT_THROW(empty.operator->(), Poco::NullPointerException);
	EXPECT_THROW(*empty, Poco::NullPointerException);
	// That an exception is thrown is established above; this block looks at its code and text.
	try
	{
		*empty;
	}
	catch (const Poco::NullPointerException& e)
	{
		EXPECT_EQ(0, e.code());
		EXPECT_EQ("Null pointer", e.displayText());
	}
	EXPECT_EQ(nullptr, empty.get());
	EXPECT_FALSE(empty);
}

TEST(AutoPtrTest, WorksOverPocoReferenceCountedObjects)
{
	int deletions = 0;
	{
		// AutoPtr relies on the pointee's own counting, so a class built on Poco's counter works
		// as well, starting at one and deleted by the last release.
		AutoPtr<PocoObject> p(new PocoObject(&deletions));
		AutoPtr<PocoObject> q(p);
		EXPECT_EQ(2, p->referenceCount());
	}
	EXPECT_EQ(1, deletions);
}

TEST(AutoPtrTest, ConstPointeesAndConversions)
{
	int deletions = 0;
	AutoPtr<Derived> derived(new Derived(&deletions));
	AutoPtr<const Tracked> constBase(derived);
	EXPECT_EQ(2, constBase->referenceCount());
	AutoPtr<const Derived> back = constBase.cast<const Derived>();
	EXPECT_EQ(derived.get(), back.get());
	EXPECT_TRUE(constBase == derived);
	// The move takes over the reference of derived instead of adding one. Three owners remain,
	// constBase, back and moved, so the count is 3 and only the third reset deletes the object.
	AutoPtr<Tracked> moved(std::move(derived));
	EXPECT_TRUE(derived.isNull());
	EXPECT_EQ(3, moved->referenceCount());
	moved.reset();
	constBase.reset();
	back.reset();
	EXPECT_EQ(1, deletions);
}
