#ifndef Vornex_Foundation_EnumString_INCLUDED
#define Vornex_Foundation_EnumString_INCLUDED

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace Vornex {
namespace Foundation {

template <class Derived, class E>
class EnumStringBase
	/// Translates the enumerators of one enum type to names and back. The
	/// name table is filled once, by Derived::registerEnumerators(), on the
	/// first look-up.
{
public:
	typedef std::map<std::string, E> AssocMap;

	static const AssocMap& getMap()
	{
		static std::once_flag filled;
		std::call_once(filled, []()
		{
			Derived::registerEnumerators();
			if (table().empty())
				fail("!assocMap.empty()");
		});
		return table();
	}

	static void registerEnumerator(E value, const std::string& name)
		/// Adds one name; called from registerEnumerators() only.
	{
		bool bRegistered = table().insert(typename AssocMap::value_type(name, value)).second;
		if (!bRegistered)
			fail("bRegistered");
	}

	static const std::string& from(E value)
		/// The one name of the enumerator; empty when it has none or more
		/// than one.
	{
		// Never destroyed, like the table: servers stopped by static
		// destructors still name their states.
		static const std::string& empty = *new std::string;
		const AssocMap& map = getMap();
		typename AssocMap::const_iterator found = map.end();
		for (typename AssocMap::const_iterator it = map.begin(); it != map.end(); ++it)
		{
			if (it->second == value)
			{
				if (found != map.end())
					return empty;
				found = it;
			}
		}
		return found == map.end() ? empty : found->first;
	}

	static bool to(E& value, const std::string& name)
		/// The enumerator of an exact name; false (value unchanged) when the
		/// name is unknown.
	{
		const AssocMap& map = getMap();
		typename AssocMap::const_iterator it = map.find(name);
		if (it == map.end())
			return false;
		value = it->second;
		return true;
	}

private:
	static AssocMap& table()
	{
		static AssocMap& map = *new AssocMap;
		return map;
	}

	[[noreturn]] static void fail(const char* condition)
	{
		std::fprintf(stderr, "Assertion violation: %s\n", condition);
		std::abort();
	}
};

template <class E>
class EnumString: public EnumStringBase<EnumString<E>, E>
	/// Specialise registerEnumerators() per enum type, calling
	/// registerEnumerator() once per name.
{
public:
	static void registerEnumerators();
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_EnumString_INCLUDED
