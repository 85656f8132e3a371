#ifndef Vornex_Foundation_FutureHolderBase_INCLUDED
#define Vornex_Foundation_FutureHolderBase_INCLUDED

#include "Vornex/Foundation/RefCountedObject.h"

#include <Poco/Condition.h>
#include <Poco/Exception.h>
#include <Poco/Mutex.h>

#include <string>

namespace Vornex {
namespace Foundation {

class FutureHolderBase: public RefCountedObject
	/// The outcome of a job, shared by every copy of its future and by the
	/// job: pending until notify(), then complete for good. Errors and values
	/// given after completion are ignored.
{
public:
	FutureHolderBase();

	~FutureHolderBase() override;

	virtual void wait();
		/// Waits until the future is complete.

	virtual bool tryWait(long milliseconds);
		/// Waits at most the given time; returns whether the future is complete.

	virtual void wait(long milliseconds);
		/// As tryWait, but throws Poco::TimeoutException when still pending.

	void notify();
		/// Completes the future and wakes every waiter; later calls do nothing.

	void setError(const std::string& message);
		/// Stores a Poco::UnhandledException with the text.

	void setError(const Poco::Exception& exception);
		/// Stores a clone of the exception unless the future is complete.
		/// Does not complete the future.

	void setCancelled();
		/// Stores an OperationCancelledException.

	bool cancelled() const;

	bool failed() const;
		/// Whether an error is stored.

	std::string error() const;
		/// Empty without an error; the text given to setError(string); else
		/// the error's displayText().

	const Poco::Exception* exception() const;
		/// The stored error, owned by the holder, or null.

	bool isComplete() const;
		/// The complete flag, without waiting.

protected:
	bool waitFor(long milliseconds);
		/// The plain timed wait behind tryWait and wait(long).

	mutable Poco::Mutex _mutex;
	bool _complete;

private:
	Poco::Condition _condition;
	Poco::Exception* _error;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FutureHolderBase_INCLUDED
