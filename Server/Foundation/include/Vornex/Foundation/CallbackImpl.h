#ifndef Vornex_Foundation_CallbackImpl_INCLUDED
#define Vornex_Foundation_CallbackImpl_INCLUDED

#include "Vornex/Foundation/CallbackInfo.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/TypeList.h"

namespace Vornex {
namespace Foundation {

namespace Private {

template <class R>
class CallbackImplBase: public RefCountedObject, public CallbackInfo
	/// The shared, reference-counted part of a callback.
{
};

} // namespace Private

template <class R, class Params, class P = typename Private::PackOf<Params>::Type>
class CallbackImpl;

template <class R, class Params, class... A>
class CallbackImpl<R, Params, Private::Pack<A...> >: public Private::CallbackImplBase<R>
	/// A callback implementation with the call operator for Params.
{
public:
	virtual R operator()(typename Private::ParamType<A>::Type... args) = 0;
};

namespace Private {

template <class Derived, class R, class Params, class Base = CallbackImpl<R, Params>,
	class P = typename PackOf<Params>::Type>
class CallbackImplAdapter;

template <class Derived, class R, class Params, class Base, class... A>
class CallbackImplAdapter<Derived, R, Params, Base, Pack<A...> >: public Base
	/// Implements the call operator of Base (a CallbackImpl<R, Params>) by
	/// forwarding to Derived::invoke.
{
public:
	using Base::Base;

	R operator()(typename ParamType<A>::Type... args) override
	{
		return static_cast<Derived*>(this)->invoke(args...);
	}
};

} // namespace Private

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_CallbackImpl_INCLUDED
