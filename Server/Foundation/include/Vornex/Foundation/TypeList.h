#ifndef Vornex_Foundation_TypeList_INCLUDED
#define Vornex_Foundation_TypeList_INCLUDED

#include <type_traits>

namespace Vornex {
namespace Foundation {

struct NullType
	/// Ends a TypeList; also the parameter list of a callback without arguments.
{
};

template <class Head, class Tail>
struct TypeList
	/// A compile-time list of parameter types: TypeList<A, TypeList<B, NullType> >.
{
	typedef Head HeadType;
	typedef Tail TailType;
};

namespace Private {

template <class... A>
struct Pack
{
};

template <class L>
struct PackOf;

template <>
struct PackOf<NullType>
{
	typedef Pack<> Type;
};

template <class Head, class Tail>
struct PackOf<TypeList<Head, Tail> >
{
	template <class P>
	struct Prepend;

	template <class... A>
	struct Prepend<Pack<A...> >
	{
		typedef Pack<Head, A...> Type;
	};

	typedef typename Prepend<typename PackOf<Tail>::Type>::Type Type;
};

template <class A>
struct ParamType
	/// How a parameter travels through a call: scalars and references as they
	/// are, everything else by const reference.
{
	typedef typename std::conditional<std::is_scalar<A>::value || std::is_reference<A>::value,
		A, const A&>::type Type;
};

} // namespace Private

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_TypeList_INCLUDED
