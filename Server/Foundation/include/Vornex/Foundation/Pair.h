/*
 * Holds two values as an aggregate open to brace initialisation; inequality is the negation of
 * equality, so the two operators cannot disagree.
 */
#ifndef Vornex_Foundation_Pair_INCLUDED
#define Vornex_Foundation_Pair_INCLUDED

namespace Vornex {
namespace Foundation {

template <class First, class Second>
struct Pair
	/// A plain pair of values.
{
	First first;
	Second second;

	bool operator==(const Pair& other) const { return first == other.first && second == other.second; }
	bool operator!=(const Pair& other) const { return !(*this == other); }
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Pair_INCLUDED
