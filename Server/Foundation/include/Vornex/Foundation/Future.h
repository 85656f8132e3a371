#ifndef Vornex_Foundation_Future_INCLUDED
#define Vornex_Foundation_Future_INCLUDED

#include "Vornex/Foundation/FutureBase.h"
#include "Vornex/Foundation/OperationCancelledException.h"

namespace Vornex {
namespace Foundation {

template <class T>
class Future: public FutureBase<T>
	/// The caller's handle on the outcome of a job: a value, an error or a
	/// cancellation.
	///
	///     Future<int> f = AsyncExecutor::defaultExecutor()->run<int>(job);
	///     f.wait();
	///     if (!f.failed()) use(f.data());
{
public:
	using FutureBase<T>::FutureBase;

	T& data() const
		/// The value; Poco::NullPointerException when none was stored (as for
		/// a failed or cancelled future).
	{
		return this->holder()->data();
	}
};

template <>
class Future<void>: public FutureBase<void>
{
public:
	using FutureBase<void>::FutureBase;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_Future_INCLUDED
