#ifndef Vornex_Foundation_CancellableRunnable_INCLUDED
#define Vornex_Foundation_CancellableRunnable_INCLUDED

#include <Poco/Runnable.h>

namespace Vornex {
namespace Foundation {

class CancellableRunnable: public Poco::Runnable
	/// A job that can be cancelled before it runs.
{
public:
	virtual void cancel() = 0;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_CancellableRunnable_INCLUDED
