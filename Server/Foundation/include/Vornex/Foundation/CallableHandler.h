#ifndef Vornex_Foundation_CallableHandler_INCLUDED
#define Vornex_Foundation_CallableHandler_INCLUDED

#include "Vornex/Foundation/CallbackImpl.h"

#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Vornex {
namespace Foundation {

template <class CallbackType, class Function>
class CallableHandler: public Private::CallbackImplAdapter<CallableHandler<CallbackType, Function>,
	typename CallbackType::ReturnType, typename CallbackType::ParamList>
	/// Calls a plain function; not bound to any object.
{
public:
	typedef typename CallbackType::ReturnType ReturnType;

	explicit CallableHandler(Function function): _function(function)
	{
	}

	template <class... X>
	ReturnType invoke(X&&... args)
	{
		if constexpr (std::is_void<ReturnType>::value)
			_function(std::forward<X>(args)...);
		else
			return _function(std::forward<X>(args)...);
	}

	bool isClassMemberCallback() const override
	{
		return false;
	}

	const std::type_info& getClassType() const override
	{
		return typeid(void);
	}

	void* getInstancePointer() const override
	{
		return nullptr;
	}

	bool retainInstance() override
	{
		return true;
	}

	void releaseInstance() override
	{
	}

private:
	Function _function;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_CallableHandler_INCLUDED
