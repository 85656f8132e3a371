#ifndef Vornex_Foundation_Callback_INCLUDED
#define Vornex_Foundation_Callback_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Binder.h"
#include "Vornex/Foundation/CallableHandler.h"
#include "Vornex/Foundation/CallbackImpl.h"
#include "Vornex/Foundation/CallbackInfo.h"
#include "Vornex/Foundation/MemberFunctionHandler.h"
#include "Vornex/Foundation/OwnershipPolicy.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/TypeList.h"

#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Vornex {
namespace Foundation {

namespace Private {

template <class C>
struct CallPolicyFor
	/// Calls on reference-counted objects are skipped once the object is dying.
{
	typedef typename std::conditional<std::is_base_of<RefCountedObject, typename std::remove_cv<C>::type>::value,
		ReferenceOwnershipPolicy<C>, DoNothingOwnershipPolicy<C> >::type Type;
};

} // namespace Private

template <class R, class Params>
class Callback: public Private::CallbackInfo
	/// A delegate: calls a member function on an object, a plain function, or
	/// another callback with leading arguments bound. Copies share one
	/// reference-counted implementation.
	///
	///     Callback<void, NullType> tick(this, &Clock::tick);
	///     Callback<int, TypeList<int, NullType> > square(&squareOf);
	///     Callback<int, NullType> nine = square.bind<0>(3);
	///
	/// Calling an empty callback throws Poco::NullPointerException.
{
public:
	typedef R ReturnType;
	typedef Params ParamList;
	typedef CallbackImpl<R, Params> Impl;

	template <int Position>
	struct BinderTraits
	{
		static_assert(Position == 0, "only the first parameter can be bound");
		typedef Callback<R, typename Params::TailType> BoundCallbackType;
		typedef typename std::decay<typename Params::HeadType>::type ValueType;
	};

	Callback(): _instanceRetained(false)
		/// An empty callback.
	{
	}

	template <class C, class MemberFunction,
		class = typename std::enable_if<std::is_member_function_pointer<MemberFunction>::value>::type>
	Callback(C* object, MemberFunction function):
		/// A member-function callback that does not keep its object alive.
		_impl(new MemberFunctionHandler<Callback, C*, MemberFunction, DoNothingOwnershipPolicy<C>,
			typename Private::CallPolicyFor<C>::Type>(object, function)),
		_instanceRetained(false)
	{
	}

	template <class C, class MemberFunction, class HoldPolicy,
		class = typename std::enable_if<std::is_member_function_pointer<MemberFunction>::value>::type>
	Callback(C* object, MemberFunction function, const HoldPolicy&):
		/// A member-function callback with the given hold policy;
		/// ReferenceOwnershipPolicy<C>() keeps the object alive.
		_impl(new MemberFunctionHandler<Callback, C*, MemberFunction, HoldPolicy,
			typename Private::CallPolicyFor<C>::Type>(object, function)),
		_instanceRetained(false)
	{
	}

	template <class Function, class = typename std::enable_if<std::is_function<Function>::value>::type>
	Callback(Function* function):
		/// A callback on a plain function.
		_impl(new CallableHandler<Callback, Function*>(function)),
		_instanceRetained(false)
	{
	}

	explicit Callback(const AutoPtr<Impl>& impl): _impl(impl), _instanceRetained(false)
		/// Shares the given implementation.
	{
	}

	Callback(const Callback& other): _impl(other._impl), _instanceRetained(false)
	{
	}

	~Callback()
	{
		if (_instanceRetained)
			releaseInstance();
	}

	Callback& operator=(const Callback& other)
		/// Shares the other's implementation. A call-time reference taken
		/// through this object is given back first.
	{
		if (&other != this)
		{
			if (_instanceRetained)
			{
				_instanceRetained = false;
				releaseInstance();
			}
			_impl = other._impl;
		}
		return *this;
	}

	template <class... X>
	R operator()(X&&... args) const
		/// Calls the implementation. Takes no call-time reference by itself.
	{
		return (*_impl)(std::forward<X>(args)...);
	}

	template <int Position>
	typename BinderTraits<Position>::BoundCallbackType bind(const typename BinderTraits<Position>::ValueType& value) const
		/// A callback without the first parameter, which is given value.
	{
		typedef typename BinderTraits<Position>::BoundCallbackType Bound;
		typedef Binder<Callback, Position, typename BinderTraits<Position>::ValueType> BinderType;
		AutoPtr<typename Bound::Impl> impl(new BinderType(*this, value));
		return Bound(impl);
	}

	template <class A0, class... Rest>
	auto bindAll(const A0& first, const Rest&... rest) const
		/// Binds every parameter in order; gives a callback without parameters.
	{
		if constexpr (sizeof...(Rest) == 0)
			return bind<0>(first);
		else
			return bind<0>(first).bindAll(rest...);
	}

	bool isEmpty() const
	{
		return _impl.isNull();
	}

	explicit operator bool() const
	{
		return !_impl.isNull();
	}

	bool isClassMemberCallback() const override
	{
		return _impl ? _impl->isClassMemberCallback() : false;
	}

	const std::type_info& getClassType() const override
	{
		return _impl ? _impl->getClassType() : typeid(void);
	}

	void* getInstancePointer() const override
	{
		return _impl ? _impl->getInstancePointer() : nullptr;
	}

	bool retainInstance() override
	{
		return _impl ? _impl->retainInstance() : false;
	}

	void releaseInstance() override
	{
		if (_impl)
			_impl->releaseInstance();
	}

	void setInstanceRetained(bool retained)
		/// Records that a call-time reference was taken through this object;
		/// the destructor gives it back.
	{
		_instanceRetained = retained;
	}

	bool isInstanceRetained() const
	{
		return _instanceRetained;
	}

	const AutoPtr<Impl>& impl() const
	{
		return _impl;
	}

private:
	AutoPtr<Impl> _impl;
	bool _instanceRetained;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Callback_INCLUDED
