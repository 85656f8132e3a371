/*
 * Covers thin wrappers around the standard containers, whose underlying container is reached with
 * -> or *. Copies are deep, unlike those of Buffer. Pick transfers contents once from one
 * container to another, and the remaining tests cover an optional value and the mapping between
 * enumerators and names.
 */
#include "Vornex/Foundation/EnumString.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Nullable.h"
#include "Vornex/Foundation/Pair.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/Vector.h"

#include <gtest/gtest.h>

#include <string>

using namespace Vornex::Foundation;

namespace {

enum class Colour { Red, Green, Blue };

List<int> makeList()
{
	List<int> local;
	local->push_back(1);
	local->push_back(2);
	// The contents pass through Pick into the returned list instead of being copied; local is left
	// empty.
	return List<int>(Pick<List<int> >(local));
}

}

template <>
void EnumString<Colour>::registerEnumerators()
{
	// Green gets two names and Blue none, and the name tests depend on both cases. The
	// specialization has to stand before the first use of EnumString<Colour> that needs it.
	registerEnumerator(Colour::Red, "red");
	registerEnumerator(Colour::Green, "green");
	registerEnumerator(Colour::Green, "lime");
}

TEST(ContainersTest, CopiesAreDeep)
{
	Map<std::string, int> a;
	a["one"] = 1;
	Map<std::string, int> b(a);
	b["one"] = 2;
	b["two"] = 3;
	EXPECT_EQ(1, a.at("one"));
	EXPECT_EQ(1u, a->size());

	Vector<int> v{1, 2};
	Vector<int> w;
	w = v;
	w[0] = 9;
	EXPECT_EQ(1, v[0]);
}

TEST(ContainersTest, MapAtThrowsAndGetReturnsDefault)
{
	Map<std::string, std::string> m;
	m["k"] = "v";
	try
	{
		m.at("absent");
		FAIL() << "no exception";
	}
	catch (const std::out_of_range& e)
	{
		EXPECT_STREQ("Map index is out of range", e.what());
	}
	// The failed lookup must not insert the key, as operator[] would.
	EXPECT_EQ(1u, m->size());
	// The default is a temporary of the caller; the result must outlive it.
	std::string value = m.get("absent", std::string("fallback"));
	EXPECT_EQ("fallback", value);
	EXPECT_EQ("v", m.get("k", "fallback"));
}

TEST(ContainersTest, PickHandsOverOnce)
{
	List<int> source{1, 2, 3};
	Pick<List<int> > pick(source);
	// The source is emptied as soon as the Pick is built, not when it is applied.
	EXPECT_TRUE(source->empty());
	List<int> target(pick);
	EXPECT_EQ(3u, target->size());

	List<int> second{7};
	// The contents were already handed to target. A second use throws before it touches the
	// receiver, so second keeps its 7.
	EXPECT_THROW(pick.apply(second), Poco::IllegalStateException);
	EXPECT_EQ(1u, second->size());
	EXPECT_EQ(7, second->front());

	Pick<List<int> > other(target);
	EXPECT_THROW(other.apply(static_cast<List<int>*>(nullptr)), Poco::NullPointerException);

	EXPECT_EQ(2u, makeList()->size());
}

TEST(ContainersTest, VectorEraseRemovesEveryMatch)
{
	Vector<int> v{5, 1, 5, 2, 5};
	// The argument is a value, not a position: all three fives go and {1, 2} keeps its order. A
	// value that is absent changes nothing.
	v.erase(5);
	EXPECT_EQ((std::vector<int>{1, 2}), *v);
	v.erase(42);
	EXPECT_EQ(2u, v->size());
}

TEST(ContainersTest, ListContainsAndSet)
{
	List<std::string> l{"a", "b"};
	EXPECT_TRUE(l.contains("b"));
	EXPECT_FALSE(l.contains("c"));
	Set<int> s{3, 1};
	Set<int> t(s);
	t->insert(4);
	EXPECT_EQ(2u, s->size());
	EXPECT_TRUE(t.contains(4));
	Pair<int, std::string> p{1, "x"};
	EXPECT_EQ(1, p.first);
}

TEST(ContainersTest, NullableRefusesEmptyRead)
{
	Nullable<std::string> empty;
	Nullable<std::string> copy(empty);
	EXPECT_TRUE(copy.isNull());
	EXPECT_THROW(copy.value(), Poco::NullValueException);
	Nullable<std::string> full("x");
	copy.assign(full);
	EXPECT_EQ("x", copy.value());
	// The earlier assign copied the value, so changing full leaves copy at "x".
	full.assign(std::string("y"));
	EXPECT_EQ("x", copy.value());
}

TEST(ContainersTest, EnumStringNames)
{
	typedef EnumString<Colour> Names;
	EXPECT_EQ("red", Names::from(Colour::Red));
	// A name is returned only if it is the single one registered. With two names or none the
	// result is an empty string, not an exception.
	EXPECT_EQ("", Names::from(Colour::Green)); // two names
	EXPECT_EQ("", Names::from(Colour::Blue));  // none
	Colour c = Colour::Blue;
	// In this direction every registered name works, so both "lime" and "green" lead to Green.
	EXPECT_TRUE(Names::to(c, "lime"));
	EXPECT_EQ(Colour::Green, c);
	c = Colour::Red;
	EXPECT_TRUE(Names::to(c, "green"));
	EXPECT_EQ(Colour::Green, c);
	// Names are case sensitive, and a failed lookup leaves the output variable as it was.
	EXPECT_FALSE(Names::to(c, "Red"));
	EXPECT_EQ(Colour::Green, c);
}
