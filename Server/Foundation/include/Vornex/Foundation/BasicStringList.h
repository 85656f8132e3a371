#ifndef Vornex_Foundation_BasicStringList_INCLUDED
#define Vornex_Foundation_BasicStringList_INCLUDED

#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/Vector.h"

#include <initializer_list>

namespace Vornex {
namespace Foundation {

template <class S>
class BasicStringList: public Vector<S>
	/// A vector of strings that can be joined.
{
public:
	BasicStringList()
	{
	}

	BasicStringList(const Vector<S>& other): Vector<S>(other)
	{
	}

	BasicStringList(const Pick<Vector<S> >& pick): Vector<S>(pick)
	{
	}

	BasicStringList(std::initializer_list<S> values): Vector<S>(values)
	{
	}

	S join(const S& separator) const
		/// The elements in order; the separator goes in front of an element
		/// only when the text built so far is not empty.
	{
		S result;
		for (const S& element: *this)
		{
			if (!result.empty())
				result += separator;
			result += element;
		}
		return result;
	}
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_BasicStringList_INCLUDED
