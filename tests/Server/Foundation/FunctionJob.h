#ifndef QuillonTest_Foundation_FunctionJob_INCLUDED
#define QuillonTest_Foundation_FunctionJob_INCLUDED

#include "Vornex/Foundation/Callback.h"
#include "Vornex/Foundation/RefCountedObject.h"

#include <Poco/Event.h>

#include <functional>
#include <utility>

namespace QuillonTest {

template <class T>
class FunctionJob: public Vornex::Foundation::RefCountedObject
	/// Lets a test write a job as a lambda: the callback keeps the job alive.
{
public:
	explicit FunctionJob(std::function<T()> function): _function(std::move(function))
	{
	}

	T run()
	{
		return _function();
	}

private:
	std::function<T()> _function;
};

template <class T>
Vornex::Foundation::Callback<T, Vornex::Foundation::NullType> job(std::function<T()> function)
{
	FunctionJob<T>* object = new FunctionJob<T>(std::move(function));
	Vornex::Foundation::Callback<T, Vornex::Foundation::NullType> callback(object, &FunctionJob<T>::run,
		Vornex::Foundation::ReferenceOwnershipPolicy<FunctionJob<T> >());
	object->release();
	return callback;
}

class Gate
	/// A one-shot signal with a bounded wait, so a broken test fails
	/// instead of hanging.
{
public:
	Gate(): _event(Poco::Event::EVENT_MANUALRESET)
	{
	}

	void open()
	{
		_event.set();
	}

	bool waitOpen(long milliseconds = 5000)
	{
		return _event.tryWait(milliseconds);
	}

private:
	Poco::Event _event;
};

} // namespace QuillonTest

#endif // QuillonTest_Foundation_FunctionJob_INCLUDED
