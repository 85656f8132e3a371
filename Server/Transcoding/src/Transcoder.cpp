/*
 * Keeps a transcoder's weak reference to its delegate behind a mutex, so that threads can set and
 * read it at the same time.
 */
#include "Vornex/Tindral/Transcoding/Transcoder.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

Transcoder::~Transcoder()
{
	Poco::FastMutex::ScopedLock lock(_delegateMutex);
	_delegate = static_cast<Delegate*>(nullptr);
}

void Transcoder::setDelegate(Vornex::Foundation::WeakPtr<Delegate> delegate)
{
	Poco::FastMutex::ScopedLock lock(_delegateMutex);
	_delegate = delegate;
}

Vornex::Foundation::WeakPtr<Transcoder::Delegate> Transcoder::delegate() const
{
	Poco::FastMutex::ScopedLock lock(_delegateMutex);
	// A copy, which the caller can use after the lock is gone.
	return _delegate;
}

} } } // namespace Vornex::Tindral::Transcoding
