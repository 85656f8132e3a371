/*
 * Interface for waiting on, querying, cancelling or failing a future without knowing its result
 * type. It holds no state, and the result itself is not reachable through it.
 */
#ifndef Vornex_Foundation_AbstractFuture_INCLUDED
#define Vornex_Foundation_AbstractFuture_INCLUDED

#include <Poco/Exception.h>

#include <string>

namespace Vornex {
namespace Foundation {

class AbstractFuture
	/// What every future offers, whatever its result type.
{
public:
	// Virtual, so that deleting a future through this base also runs the derived destructor.
	virtual ~AbstractFuture() = default;

	virtual void wait() = 0;
	virtual bool tryWait(long milliseconds) = 0;
	virtual void wait(long milliseconds) = 0;
	virtual bool available() const = 0;
	virtual bool cancelled() const = 0;
	virtual void setCancelled() = 0;
	virtual bool failed() const = 0;
	virtual std::string error() const = 0;
	virtual const Poco::Exception* exception() const = 0;
	virtual void notify() = 0;
	virtual void setError(const std::string& message) = 0;
	virtual void setError(const Poco::Exception& exception) = 0;
	virtual bool onlyInstance() = 0;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_AbstractFuture_INCLUDED
