#ifndef Vornex_Foundation_FutureHolder_INCLUDED
#define Vornex_Foundation_FutureHolder_INCLUDED

#include "Vornex/Foundation/FutureHolderBase.h"

#include <Poco/Bugcheck.h>

namespace Vornex {
namespace Foundation {

template <class T>
class FutureHolder: public FutureHolderBase
	/// The outcome of a job with a result of type T.
{
public:
	FutureHolder(): _data(nullptr)
	{
	}

	~FutureHolder() override
	{
		delete _data;
	}

	void setData(T* data)
		/// Takes ownership of data. Once complete, data is freed at once and
		/// the stored outcome stays as it is.
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		if (_complete)
		{
			delete data;
			return;
		}
		delete _data;
		_data = data;
	}

	T& data()
		/// The stored value; Poco::NullPointerException when there is none.
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		poco_check_ptr(_data);
		return *_data;
	}

private:
	T* _data;
};

template <>
class FutureHolder<void>: public FutureHolderBase
	/// The outcome of a job without a result.
{
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_FutureHolder_INCLUDED
