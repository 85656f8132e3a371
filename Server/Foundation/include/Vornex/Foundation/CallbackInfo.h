#ifndef Vornex_Foundation_CallbackInfo_INCLUDED
#define Vornex_Foundation_CallbackInfo_INCLUDED

#include <typeinfo>

namespace Vornex {
namespace Foundation {
namespace Private {

class CallbackInfo
	/// What a callback knows about the object it is bound to.
{
public:
	virtual bool isClassMemberCallback() const = 0;
		/// Whether the callback calls a member function on an object.

	virtual const std::type_info& getClassType() const = 0;
		/// The run-time type of the bound object, typeid(void) when none.

	virtual void* getInstancePointer() const = 0;
		/// The bound object, null when none.

	virtual bool retainInstance() = 0;
		/// Takes a call-time reference on the bound object; false when the
		/// object is dying and the call must be skipped.

	virtual void releaseInstance() = 0;
		/// Gives the call-time reference back.

protected:
	~CallbackInfo() = default;
};

} } } // namespace Vornex::Foundation::Private

#endif // Vornex_Foundation_CallbackInfo_INCLUDED
