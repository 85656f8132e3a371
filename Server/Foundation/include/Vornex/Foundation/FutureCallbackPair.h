#ifndef Vornex_Foundation_FutureCallbackPair_INCLUDED
#define Vornex_Foundation_FutureCallbackPair_INCLUDED

#include "Vornex/Foundation/AbstractFuture.h"
#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/Future.h"

#include <Poco/Exception.h>
#include <Poco/Mutex.h>
#include <Poco/ScopedUnlock.h>
#include <Poco/Timestamp.h>

#include <exception>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace Vornex {
namespace Foundation {
namespace Private {

class FutureCallbackPair
	/// A run-loop entry: a job, its due time and its future.
{
public:
	virtual bool hasFuture(const AbstractFuture& future) const = 0;
		/// Whether future is a future of the same type on this entry's holder.

	virtual void execute(Poco::FastMutex& mutex) = 0;
		/// Runs the job; called with mutex held, which is released during
		/// the call itself.

	virtual void cancel() = 0;
		/// Completes the future as cancelled.

	virtual ~FutureCallbackPair() = default;

	virtual const Poco::Timestamp& dueTime() const = 0;

	virtual unsigned long id() const = 0;
};

template <class T>
class FutureCallbackPairBase: public FutureCallbackPair
{
public:
	FutureCallbackPairBase(const Poco::Timestamp& dueTime, unsigned long id, const Future<T>& future,
		const Callback<T, NullType>& callback):
		_dueTime(dueTime),
		_id(id),
		_future(future),
		_callback(callback)
	{
	}

	bool hasFuture(const AbstractFuture& future) const override
	{
		if (typeid(future) != typeid(_future))
			return false;
		return static_cast<const FutureBase<T>&>(future).holder() == _future.holder();
	}

	void cancel() override
	{
		_future.setCancelled();
		_future.notify();
	}

	const Poco::Timestamp& dueTime() const override
	{
		return _dueTime;
	}

	unsigned long id() const override
	{
		return _id;
	}

	const Future<T>& future() const
	{
		return _future;
	}

protected:
	Poco::Timestamp _dueTime;
	unsigned long _id;
	Future<T> _future;
	Callback<T, NullType> _callback;
};

template <class T>
class FutureCallbackPairImpl: public FutureCallbackPairBase<T>
{
public:
	using FutureCallbackPairBase<T>::FutureCallbackPairBase;

	void execute(Poco::FastMutex& mutex) override
	{
		Callback<T, NullType> local(this->_callback);
		if (!local.retainInstance())
		{
			// The object is dying: skip the call, but never leave a waiter
			// hanging on a future that nothing will complete.
			this->cancel();
			return;
		}
		local.setInstanceRetained(true);

		Poco::ScopedUnlock<Poco::FastMutex> unlock(mutex);
		try
		{
			if constexpr (std::is_void<T>::value)
				local();
			else
				this->_future.holder()->setData(new T(local()));
		}
		catch (const Poco::Exception& exception)
		{
			this->_future.setError(exception);
		}
		catch (const std::exception& exception)
		{
			this->_future.setError(std::string(exception.what()));
		}
		catch (...)
		{
			this->_future.setError(std::string("unknown exception"));
		}
		this->_future.notify();
		// Give the call-time reference back before the loop's lock is taken
		// again: it may be the last one, and the object's destructor may use
		// the loop.
		local = Callback<T, NullType>();
	}
};

} } } // namespace Vornex::Foundation::Private

#endif // Vornex_Foundation_FutureCallbackPair_INCLUDED
