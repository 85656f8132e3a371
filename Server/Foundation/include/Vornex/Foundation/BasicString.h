#ifndef Vornex_Foundation_BasicString_INCLUDED
#define Vornex_Foundation_BasicString_INCLUDED

#include <string>
#include <utility>

namespace Vornex {
namespace Foundation {

template <class C>
class BasicString: public std::basic_string<C>
	/// A standard string of code units C with a few additions. Every
	/// operation of the standard string (length, data, find, append,
	/// compare, ordering) is used directly. The destructor is virtual so
	/// that derived strings are deleted correctly through a base reference.
{
public:
	typedef std::basic_string<C> StdString;
	typedef typename StdString::size_type size_type;
	using StdString::npos;

	using StdString::StdString;

	BasicString() = default;
	BasicString(const BasicString&) = default;
	BasicString(BasicString&&) noexcept = default;
	BasicString& operator=(const BasicString&) = default;
	BasicString& operator=(BasicString&&) noexcept = default;

	BasicString(const StdString& other): StdString(other)
	{
	}

	BasicString(StdString&& other) noexcept: StdString(std::move(other))
	{
	}

	virtual ~BasicString() = default;

	BasicString substr(size_type pos = 0, size_type len = npos) const
		/// The standard substring; the length is clipped at the end.
		/// Throws std::out_of_range when pos lies beyond the end.
	{
		return BasicString(StdString::substr(pos, len));
	}

	void replaceAll(const StdString& what, const StdString& with)
		/// Replaces every occurrence of what, left to right. The search
		/// resumes behind the inserted text, so it is never searched again.
		/// An empty what leaves the text unchanged. The text is rebuilt
		/// once, so the cost stays linear however many occurrences it has.
	{
		if (what.empty())
			return;
		size_type pos = StdString::find(what);
		if (pos == npos)
			return;
		StdString result;
		result.reserve(StdString::length());
		size_type from = 0;
		do
		{
			result.append(*this, from, pos - from);
			result.append(with);
			from = pos + what.length();
		}
		while ((pos = StdString::find(what, from)) != npos);
		result.append(*this, from, npos);
		StdString::swap(result);
	}

	bool endsWith(const StdString& suffix) const
		/// True when the text ends with suffix; an empty suffix always matches.
	{
		return suffix.length() <= StdString::length()
			&& StdString::compare(StdString::length() - suffix.length(), suffix.length(), suffix) == 0;
	}

	bool endsWith(const C* suffix) const
	{
		return endsWith(StdString(suffix));
	}
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_BasicString_INCLUDED
