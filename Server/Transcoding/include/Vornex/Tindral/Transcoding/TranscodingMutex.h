#ifndef Vornex_Tindral_Transcoding_TranscodingMutex_INCLUDED
#define Vornex_Tindral_Transcoding_TranscodingMutex_INCLUDED

#include <Poco/Mutex.h>

#include <memory>

namespace Vornex {
namespace Tindral {
namespace Transcoding {

class TranscodingMutex
	/// The one lock of a pipeline, shared by copying the handle between its
	/// owner, its stages and the consumers of its output. Not recursive:
	/// release it around GStreamer calls that make streaming threads need it.
	///
	///     Poco::ScopedLock<TranscodingMutex> lock(mutex);
{
public:
	TranscodingMutex(): _mutex(std::make_shared<Poco::FastMutex>())
	{
	}

	void lock() { _mutex->lock(); }
		/// Throws Poco::SystemException "cannot lock mutex" on failure.
	void unlock() { _mutex->unlock(); }
		/// Throws Poco::SystemException "cannot unlock mutex" on failure.
	bool tryLock() { return _mutex->tryLock(); }

	bool operator==(const TranscodingMutex& other) const { return _mutex == other._mutex; }

private:
	std::shared_ptr<Poco::FastMutex> _mutex;
};

} } } // namespace Vornex::Tindral::Transcoding

#endif // Vornex_Tindral_Transcoding_TranscodingMutex_INCLUDED
