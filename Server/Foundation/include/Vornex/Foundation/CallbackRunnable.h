#ifndef Vornex_Foundation_CallbackRunnable_INCLUDED
#define Vornex_Foundation_CallbackRunnable_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/CancellableRunnable.h"
#include "Vornex/Foundation/Future.h"
#include "Vornex/Foundation/RefCountedObject.h"

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>

#include <exception>
#include <string>
#include <type_traits>

namespace Vornex {
namespace Foundation {

template <class T>
class CallbackRunnable: public CancellableRunnable, public RefCountedObject
	/// Runs a callback and completes its future with the result or the error.
	/// Errors nobody can see any more (no other copy of the future exists)
	/// go to Poco::ErrorHandler as well.
{
public:
	CallbackRunnable(const Future<T>& future, const Callback<T, NullType>& callback, bool releaseAfterRun):
		/// With releaseAfterRun set, run() gives back the creator's reference,
		/// so the runnable deletes itself after running.
		_future(future),
		_callback(callback),
		_releaseAfterRun(releaseAfterRun)
	{
	}

	void run() override
	{
		AutoPtr<CallbackRunnable> guard(this, !_releaseAfterRun);
		try
		{
			if constexpr (std::is_void<T>::value)
				_callback();
			else
				_future.holder()->setData(new T(_callback()));
		}
		catch (const Poco::Exception& exception)
		{
			_future.setError(exception);
			if (_future.onlyInstance())
				Poco::ErrorHandler::handle(exception);
		}
		catch (const std::exception& exception)
		{
			_future.setError(std::string(exception.what()));
			if (_future.onlyInstance())
				Poco::ErrorHandler::handle(exception);
		}
		catch (...)
		{
			_future.setError(std::string("unknown exception"));
			if (_future.onlyInstance())
				Poco::ErrorHandler::handle();
		}
		_future.notify();
	}

	void cancel() override
		/// Completes the future as cancelled.
	{
		_future.setCancelled();
		_future.notify();
	}

	Future<T> future() const
	{
		return _future;
	}

private:
	Future<T> _future;
	Callback<T, NullType> _callback;
	bool _releaseAfterRun;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_CallbackRunnable_INCLUDED
