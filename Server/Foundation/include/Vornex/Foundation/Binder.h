#ifndef Vornex_Foundation_Binder_INCLUDED
#define Vornex_Foundation_Binder_INCLUDED

#include "Vornex/Foundation/CallbackImpl.h"

#include <typeinfo>
#include <utility>

namespace Vornex {
namespace Foundation {

template <class CallbackType>
class BinderBase: public CallbackImpl<typename CallbackType::ReturnType, typename CallbackType::ParamList::TailType>
	/// Holds a callback with one more leading parameter; everything about
	/// the bound object is that callback's.
{
public:
	explicit BinderBase(const CallbackType& callback): _callback(callback)
	{
	}

	bool isClassMemberCallback() const override
	{
		return _callback.isClassMemberCallback();
	}

	const std::type_info& getClassType() const override
	{
		return _callback.getClassType();
	}

	void* getInstancePointer() const override
	{
		return _callback.getInstancePointer();
	}

	bool retainInstance() override
	{
		return _callback.retainInstance();
	}

	void releaseInstance() override
	{
		_callback.releaseInstance();
	}

protected:
	CallbackType _callback;
};

template <class CallbackType, int Position, class Value>
class Binder: public Private::CallbackImplAdapter<Binder<CallbackType, Position, Value>,
	typename CallbackType::ReturnType, typename CallbackType::ParamList::TailType, BinderBase<CallbackType> >
	/// Calls the wrapped callback with the bound value first.
{
public:
	static_assert(Position == 0, "only the first parameter can be bound");

	typedef typename CallbackType::ReturnType ReturnType;
	typedef Private::CallbackImplAdapter<Binder<CallbackType, Position, Value>,
		typename CallbackType::ReturnType, typename CallbackType::ParamList::TailType, BinderBase<CallbackType> > Adapter;

	Binder(const CallbackType& callback, const Value& value): Adapter(callback), _value(value)
	{
	}

	template <class... X>
	ReturnType invoke(X&&... args)
	{
		return this->_callback(_value, std::forward<X>(args)...);
	}

private:
	Value _value;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Binder_INCLUDED
