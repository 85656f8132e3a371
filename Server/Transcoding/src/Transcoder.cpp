#include "Vornex/Tindral/Transcoding/Transcoder.h"

using Vornex::Foundation::WeakPtr;

namespace Vornex {
namespace Tindral {
namespace Transcoding {

Transcoder::Delegate::Data::~Data()
{
}

unsigned long Transcoder::Delegate::Data::timestamp() const
{
	return 0;
}

int Transcoder::Delegate::Data::segmentIndex() const
{
	return -1;
}

Transcoder::Delegate::~Delegate()
{
}

Transcoder::Transcoder()
{
}

Transcoder::~Transcoder()
{
	Poco::FastMutex::ScopedLock lock(_delegateMutex);
	_delegate = WeakPtr<Delegate>();
}

void Transcoder::setDelegate(WeakPtr<Delegate> delegate)
{
	Poco::FastMutex::ScopedLock lock(_delegateMutex);
	_delegate = delegate;
}

WeakPtr<Transcoder::Delegate> Transcoder::delegate() const
{
	Poco::FastMutex::ScopedLock lock(_delegateMutex);
	return _delegate;
}

} } } // namespace Vornex::Tindral::Transcoding
