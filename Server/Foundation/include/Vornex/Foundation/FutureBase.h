#ifndef Vornex_Foundation_FutureBase_INCLUDED
#define Vornex_Foundation_FutureBase_INCLUDED

#include "Vornex/Foundation/AbstractFuture.h"
#include "Vornex/Foundation/FutureHolder.h"

#include <utility>

namespace Vornex {
namespace Foundation {

template <class T>
class FutureBase: public AbstractFuture
	/// A handle on a FutureHolder; copies share the holder.
{
public:
	FutureBase(): _holder(new FutureHolder<T>)
		/// A future on a new, pending holder.
	{
	}

	explicit FutureBase(FutureHolder<T>* holder): _holder(holder)
		/// Adopts the caller's reference on holder.
	{
	}

	FutureBase(FutureHolder<T>* holder, bool shared): _holder(holder)
		/// With shared set, takes a new reference on holder.
	{
		if (shared)
			_holder->retain();
	}

	FutureBase(const FutureBase& other): _holder(other._holder)
	{
		_holder->retain();
	}

	FutureBase& operator=(const FutureBase& other)
	{
		if (other._holder != _holder)
		{
			other._holder->retain();
			FutureHolder<T>* old = _holder;
			_holder = other._holder;
			old->release();
		}
		return *this;
	}

	~FutureBase() override
	{
		_holder->release();
	}

	void wait() override
	{
		_holder->wait();
	}

	bool tryWait(long milliseconds) override
	{
		return _holder->tryWait(milliseconds);
	}

	void wait(long milliseconds) override
	{
		_holder->wait(milliseconds);
	}

	bool available() const override
		/// Whether the future is complete, whatever its outcome.
	{
		return _holder->tryWait(0);
	}

	bool cancelled() const override
	{
		return _holder->cancelled();
	}

	void setCancelled() override
	{
		_holder->setCancelled();
	}

	bool failed() const override
	{
		return _holder->failed();
	}

	std::string error() const override
	{
		return _holder->error();
	}

	const Poco::Exception* exception() const override
	{
		return _holder->exception();
	}

	void notify() override
	{
		_holder->notify();
	}

	void setError(const std::string& message) override
	{
		_holder->setError(message);
	}

	void setError(const Poco::Exception& exception) override
	{
		_holder->setError(exception);
	}

	bool onlyInstance() override
		/// Whether this is the last owner of the holder.
	{
		return _holder->referenceCount() == 1;
	}

	FutureHolder<T>* holder() const
		/// The shared holder, without a new reference.
	{
		return _holder;
	}

private:
	FutureHolder<T>* _holder;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FutureBase_INCLUDED
