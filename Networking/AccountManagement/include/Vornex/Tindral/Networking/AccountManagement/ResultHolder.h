#ifndef Vornex_Tindral_Networking_AccountManagement_ResultHolder_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_ResultHolder_INCLUDED

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

class AbstractResultHolder
	/// A one-shot completion that waiters can wait for with a time-out.
{
public:
	virtual ~AbstractResultHolder() = default;

	void notify()
		/// Completes the holder and wakes every waiter; later calls change nothing.
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_notified = true;
		_condition.notify_all();
	}

	bool tryWait(long milliseconds)
		/// Whether the holder was completed within the time.
	{
		std::unique_lock<std::mutex> lock(_mutex);
		return _condition.wait_for(lock, std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds), [this] { return _notified; });
	}

	bool isNotified()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _notified;
	}

protected:
	std::mutex _mutex;
	std::condition_variable _condition;
	bool _notified = false;
};

template <class T>
class ResultHolder: public AbstractResultHolder
	/// A holder with a value that can be set until the holder completes.
{
public:
	typedef std::shared_ptr<ResultHolder<T>> Ptr;

	ResultHolder() = default;
	explicit ResultHolder(const T& value): _value(new T(value)) {}

	bool setData(const T& value)
		/// False (and nothing stored) once the holder is complete.
	{
		std::lock_guard<std::mutex> lock(_mutex);
		if (_notified)
			return false;
		_value.reset(new T(value));
		return true;
	}

	std::shared_ptr<T> data()
		/// The value, empty when none was set.
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _value;
	}

private:
	std::shared_ptr<T> _value;
};

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_ResultHolder_INCLUDED
