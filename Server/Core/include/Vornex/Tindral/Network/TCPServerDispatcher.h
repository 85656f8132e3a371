#ifndef Vornex_Tindral_Network_TCPServerDispatcher_INCLUDED
#define Vornex_Tindral_Network_TCPServerDispatcher_INCLUDED

#include <Poco/AutoPtr.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/RefCountedObject.h>
#include <Poco/Runnable.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <mutex>

namespace Poco {
class ThreadPool;
}

namespace Vornex {
namespace Tindral {
namespace Network {

class TCPServerDispatcher: public Poco::RefCountedObject, public Poco::Runnable
	/// Hands accepted connections to workers of a thread pool, with the
	/// limits and counters of Poco's dispatcher: at most getMaxQueued() (64)
	/// connections wait, at most getMaxThreads() workers run (0: the pool's
	/// capacity), an idle worker beyond the first ends after the queue runs
	/// empty, the last one after getThreadIdleTime() (10 s) without work.
	///
	/// Unlike Poco 1.11's dispatcher, a worker that starts after stop() or
	/// waits for work when it comes ends at once; Poco's could sit out its
	/// idle time and hold up the destruction of the pool.
{
public:
	TCPServerDispatcher(Poco::Net::TCPServerConnectionFactory::Ptr factory, Poco::ThreadPool& threadPool,
		Poco::AutoPtr<Poco::Net::TCPServerParams> params);
		/// Null params: Poco's defaults.

	void enqueue(Poco::Net::StreamSocket& socket, const std::string& host = std::string());
		/// Takes the connection over (socket is left empty) and queues it,
		/// starting a worker when none is free; counts it as refused (and
		/// drops it) when the queue is full, no worker can be started, or
		/// the client address (host) has its most connections already.

	void setMaxConnectionsPerAddress(int count);
		/// Connections of one address queued or served at once; 0: no limit.

	void refuse();
		/// Counts a connection dropped before it was queued.

	void stop();
		/// Drops the queued connections and ends the workers that wait;
		/// running connections go on.

	void run() override;
		/// A worker.

	int currentThreads() const;
	int maxThreads() const;
	int totalConnections() const;
	int currentConnections() const;
	int maxConcurrentConnections() const;
	int queuedConnections() const;
	int refusedConnections() const;
	const Poco::Net::TCPServerParams& params() const;

protected:
	~TCPServerDispatcher() override;

private:
	void releaseHost(const std::string& host);
		/// One connection of host less; called under _mutex.

	TCPServerDispatcher(const TCPServerDispatcher&) = delete;
	TCPServerDispatcher& operator=(const TCPServerDispatcher&) = delete;

	Poco::Net::TCPServerConnectionFactory::Ptr _factory;
	Poco::ThreadPool& _threadPool;
	Poco::AutoPtr<Poco::Net::TCPServerParams> _params;

	mutable std::mutex _mutex;
	std::condition_variable _workAvailable;
	std::deque<std::pair<Poco::Net::StreamSocket, std::string>> _queue;
	std::map<std::string, int> _perHost;
	int _maxPerHost;
	bool _stopped;
	int _currentThreads;
	int _idleThreads;
	int _totalConnections;
	int _currentConnections;
	int _maxConcurrentConnections;
	int _refusedConnections;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_TCPServerDispatcher_INCLUDED
