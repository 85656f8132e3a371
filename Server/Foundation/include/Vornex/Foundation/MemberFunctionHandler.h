#ifndef Vornex_Foundation_MemberFunctionHandler_INCLUDED
#define Vornex_Foundation_MemberFunctionHandler_INCLUDED

#include "Vornex/Foundation/CallbackImpl.h"

#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Vornex {
namespace Foundation {

template <class CallbackType, class ObjectPtr, class MemberFunction, class HoldPolicy, class CallPolicy>
class MemberFunctionHandler: public Private::CallbackImplAdapter<
	MemberFunctionHandler<CallbackType, ObjectPtr, MemberFunction, HoldPolicy, CallPolicy>,
	typename CallbackType::ReturnType, typename CallbackType::ParamList>
	/// Calls a member function on an object. The hold policy decides whether
	/// the handler keeps the object alive, the call policy whether a call
	/// takes (and can fail to take) a reference on it.
{
public:
	typedef typename CallbackType::ReturnType ReturnType;

	MemberFunctionHandler(ObjectPtr object, MemberFunction function): _object(object), _function(function)
	{
		HoldPolicy::hold(_object);
	}

	~MemberFunctionHandler() override
	{
		HoldPolicy::unhold(_object);
	}

	template <class... X>
	ReturnType invoke(X&&... args)
	{
		if constexpr (std::is_void<ReturnType>::value)
			(_object->*_function)(std::forward<X>(args)...);
		else
			return (_object->*_function)(std::forward<X>(args)...);
	}

	bool isClassMemberCallback() const override
	{
		return true;
	}

	const std::type_info& getClassType() const override
	{
		return typeid(*_object);
	}

	void* getInstancePointer() const override
	{
		return const_cast<void*>(static_cast<const volatile void*>(_object));
	}

	bool retainInstance() override
	{
		return CallPolicy::retainInstance(_object);
	}

	void releaseInstance() override
	{
		CallPolicy::releaseInstance(_object);
	}

private:
	ObjectPtr _object;
	MemberFunction _function;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_MemberFunctionHandler_INCLUDED
