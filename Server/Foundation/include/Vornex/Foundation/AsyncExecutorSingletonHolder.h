#ifndef Vornex_Foundation_AsyncExecutorSingletonHolder_INCLUDED
#define Vornex_Foundation_AsyncExecutorSingletonHolder_INCLUDED

#include "Vornex/Foundation/ThreadPool.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Foundation {

class AsyncExecutor;

class AsyncExecutorSingletonHolder
	/// Holds the default executor and its pool. Both live until release();
	/// process exit leaves them alone.
{
public:
	AsyncExecutorSingletonHolder();

	AsyncExecutor* get();
		/// Creates the pool and the executor when missing.

	AsyncExecutor* peek();
		/// The executor when it exists; never creates it.

	void abandon();
		/// Forgets pool and executor without stopping or deleting them: they
		/// are left to the ending process.

	void release();
		/// Deletes the pool (stopping its threads), then the executor.
		/// Takes no lock: nothing may use the executor meanwhile.

private:
	ThreadPool* _pool;
	AsyncExecutor* _executor;
	Poco::FastMutex _mutex;
};

} } // namespace Vornex::Foundation

#endif // Vornex_Foundation_AsyncExecutorSingletonHolder_INCLUDED
