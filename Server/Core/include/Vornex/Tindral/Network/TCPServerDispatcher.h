#ifndef Vornex_Tindral_Network_TCPServerDispatcher_INCLUDED
#define Vornex_Tindral_Network_TCPServerDispatcher_INCLUDED

#include "Vornex/Tindral/Network/ConnectionPoller.h"
#include "Vornex/Tindral/Network/PendingConnection.h"

#include <Poco/AutoPtr.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Net/TCPServerParams.h>
#include <Poco/RefCountedObject.h>
#include <Poco/Runnable.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Poco {
class ThreadPool;
}

namespace Vornex {
namespace Tindral {
namespace Network {

class TCPServerDispatcher: public Poco::RefCountedObject, public Poco::Runnable
	/// Runs connections on workers of a thread pool: a worker advances a
	/// connection whose socket has something, serves it when it is ready
	/// and gives it back to the poller when it waits for its client again.
	/// At most getMaxThreads() workers run (0: the pool's capacity); a
	/// worker ends after getThreadIdleTime() (10 s) without work.
	///
	/// Requests of one client address are served at most
	/// setMaxConnectionsPerAddress() at once; the address's further ready
	/// connections wait, without a worker, for one of its places.
{
public:
	TCPServerDispatcher(Poco::Net::TCPServerConnectionFactory::Ptr factory, Poco::ThreadPool& threadPool,
		Poco::AutoPtr<Poco::Net::TCPServerParams> params);
		/// Null params: Poco's defaults.

	void setPoller(Poco::AutoPtr<ConnectionPoller> poller);
		/// Where connections wait for their clients; without one, a
		/// connection that would wait is closed.

	void enqueue(std::unique_ptr<PendingConnection> connection);
		/// A connection whose socket has something, to advance on a worker.

	void enqueue(Poco::Net::StreamSocket& socket, const std::string& host = std::string());
		/// Takes the connection over (socket is left empty) and serves it
		/// whole by a connection of the factory.

	void setMaxConnectionsPerAddress(int count);
		/// Requests of one address served at once; 0: no limit.

	void refuse();
		/// Counts a connection closed before it was queued.

	void stop();
		/// Drops the connections that wait for a worker and ends the
		/// workers that wait for work; running connections go on.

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
	typedef std::deque<std::unique_ptr<PendingConnection>> Queue;

	void queue(std::unique_ptr<PendingConnection> connection, bool first, std::unique_lock<std::mutex>& lock);
		/// Under _mutex: queues it and starts a worker when none is free.
	void work(std::unique_ptr<PendingConnection> connection);
		/// Advances and serves it until it waits or ends.
	PendingConnection::Step guarded(PendingConnection& connection, bool serve);

	TCPServerDispatcher(const TCPServerDispatcher&) = delete;
	TCPServerDispatcher& operator=(const TCPServerDispatcher&) = delete;

	Poco::Net::TCPServerConnectionFactory::Ptr _factory;
	Poco::ThreadPool& _threadPool;
	Poco::AutoPtr<Poco::Net::TCPServerParams> _params;
	Poco::AutoPtr<ConnectionPoller> _poller;

	mutable std::mutex _mutex;
	std::condition_variable _workAvailable;
	Queue _queue;
	std::map<std::string, Queue> _held;
		/// Ready connections whose address has all its places taken.
	std::map<std::string, int> _serving;
	int _heldCount;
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
