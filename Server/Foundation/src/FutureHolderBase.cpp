/*
 * Holds the completion flag and the error of an asynchronous operation, both guarded by one mutex.
 * The producer stores an error or a cancellation first and then calls notify, because setError
 * neither completes the future nor wakes a waiter. After notify the outcome is fixed: later errors
 * are dropped and a second notify does nothing.
 */
#include "Vornex/Foundation/FutureHolderBase.h"

#include "Vornex/Foundation/OperationCancelledException.h"

#include <Poco/Timestamp.h>

namespace Vornex {
namespace Foundation {

FutureHolderBase::FutureHolderBase(): _complete(false), _error(nullptr)
{
}

FutureHolderBase::~FutureHolderBase()
{
	delete _error;
}

void FutureHolderBase::wait()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	while (!_complete)
		_condition.wait(_mutex);
}

bool FutureHolderBase::tryWait(long milliseconds)
{
	return waitFor(milliseconds);
}

void FutureHolderBase::wait(long milliseconds)
{
	if (!waitFor(milliseconds))
		throw Poco::TimeoutException();
}

// Zero or a negative time only asks for the present state. The time left is worked out anew on
// each turn, so an early wakeup does not restart the wait.
bool FutureHolderBase::waitFor(long milliseconds)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_complete || milliseconds <= 0)
		return _complete;
	const Poco::Timestamp start;
	const Poco::Timestamp::TimeDiff limit = static_cast<Poco::Timestamp::TimeDiff>(milliseconds) * 1000;
	while (!_complete)
	{
		Poco::Timestamp::TimeDiff left = limit - start.elapsed();
		if (left <= 0)
			break;
		// Round up so that a wait never ends short of its time.
		_condition.tryWait(_mutex, static_cast<long>((left + 999) / 1000));
	}
	return _complete;
}

void FutureHolderBase::notify()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_complete)
		return;
	_complete = true;
	_condition.broadcast();
}

void FutureHolderBase::setError(const std::string& message)
{
	setError(Poco::UnhandledException(message));
}

void FutureHolderBase::setError(const Poco::Exception& exception)
{
	// Cloned before locking, which keeps the copying out of the locked section; the holder owns
	// the copy.
	Poco::Exception* copy = exception.clone();
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_complete)
	{
		delete copy;
		return;
	}
	delete _error;
	_error = copy;
}

void FutureHolderBase::setCancelled()
{
	setError(OperationCancelledException());
}

bool FutureHolderBase::cancelled() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return dynamic_cast<const OperationCancelledException*>(_error) != nullptr;
}

bool FutureHolderBase::failed() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _error != nullptr;
}

std::string FutureHolderBase::error() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!_error)
		return std::string();
	// setError with a plain text wraps it in UnhandledException, so here the text comes back
	// without the exception's name in front.
	if (dynamic_cast<const Poco::UnhandledException*>(_error))
		return _error->message();
	return _error->displayText();
}

// The pointer stays owned by the holder: it ends with the holder, or when another setError
// replaces the error before completion.
const Poco::Exception* FutureHolderBase::exception() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _error;
}

bool FutureHolderBase::isComplete() const
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _complete;
}

} } // namespace Vornex::Foundation
