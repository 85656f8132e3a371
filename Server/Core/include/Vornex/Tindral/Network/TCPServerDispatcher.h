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

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <time.h>

namespace Poco {
class ThreadPool;
}

namespace Vornex {
namespace Tindral {
namespace Network {

class TCPServerDispatcher: public Poco::RefCountedObject, public Poco::Runnable
	/// Runs connections on workers of a thread pool. Idle workers wait on
	/// the poller's epoll set: the one that gets a connection whose socket
	/// has something advances it, serves it when it is ready and gives it
	/// back to the poller when it waits for its client again, with no hand
	/// over between threads. At most getMaxThreads() workers run (0: the
	/// pool's capacity). One more starts when the last idle one takes work,
	/// up to one per processor; beyond, when work has waited through two
	/// checks of the accept loop (10 ms apart) with all of them busy and
	/// held up: fewer than one per processor are free of a request served
	/// for HELD_MS or more (handlers that stream or wait), or together they
	/// left a processor's worth of time unused (handlers that block). Workers
	/// that keep the processors busy get no company: more would only take
	/// turns. A worker beyond the first ends after getThreadIdleTime() (10 s)
	/// without work.
	///
	/// Requests of one client address are served at most
	/// setMaxConnectionsPerAddress() at once; the address's further ready
	/// connections wait, without a worker, for one of its places.
{
public:
	enum
	{
		HELD_MS = 20,   ///< a request served this long holds its worker
		STARVED_MS = 10 ///< how long work waits with every worker busy before one more starts
	};

	TCPServerDispatcher(Poco::Net::TCPServerConnectionFactory::Ptr factory, Poco::ThreadPool& threadPool,
		Poco::AutoPtr<Poco::Net::TCPServerParams> params);
		/// Null params: Poco's defaults.

	ConnectionPoller& poller();
		/// Where connections wait for their clients.

	void start();
		/// Starts the first worker, which waits for connections.

	bool checkWorkers();
		/// Called now and then by the accept loop: starts a worker when
		/// work has waited since the last call with every worker busy. True
		/// while all are busy (the loop then calls again soon).

	void enqueue(std::unique_ptr<PendingConnection> connection);
		/// A connection to advance on a worker now.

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

	void queue(std::unique_ptr<PendingConnection> connection, bool first);
		/// Under _mutex: queues it and wakes a worker.
	void startWorker();
		/// Under _mutex: one more worker, unless all run already or the
		/// dispatcher is stopped.
	std::unique_ptr<PendingConnection> nextWork(bool& timedOut);
	void work(std::unique_ptr<PendingConnection> connection, int slot);
		/// Advances and serves it until it waits or ends.
	int takeSlot();
	void releaseSlot(int slot);
		/// Under _mutex: a worker's place in _workers (-1: none).
	bool heldUp(std::int64_t now);
		/// Under _mutex, for the accept loop: whether the busy workers were
		/// held up since the last call rather than keeping the processors
		/// busy (now: monotonic nanoseconds).
	bool takePlace(std::unique_ptr<PendingConnection>& connection);
		/// A place among its address's requests served at once; false when
		/// it has none left (the connection then waits for one).
	void givePlace(const std::string& host);
		/// Gives the place to the address's next waiting connection, or back.
	PendingConnection::Step guarded(PendingConnection& connection, bool serve);

	TCPServerDispatcher(const TCPServerDispatcher&) = delete;
	TCPServerDispatcher& operator=(const TCPServerDispatcher&) = delete;

	Poco::Net::TCPServerConnectionFactory::Ptr _factory;
	Poco::ThreadPool& _threadPool;
	Poco::AutoPtr<Poco::Net::TCPServerParams> _params;
	Poco::AutoPtr<ConnectionPoller> _poller;

	struct Places
		/// The requests served at once of the addresses of one shard, and
		/// the ready connections waiting for a place.
	{
		std::mutex mutex;
		std::map<std::string, int> serving;
		std::map<std::string, Queue> held;
	};

	enum
	{
		SHARDS = 16
	};

	Places& placesOf(const std::string& host);

	struct alignas(64) Worker
		/// What the accept loop sees of one running worker; a line of its
		/// own, so that the worker's writes disturb no other.
	{
		std::atomic<std::int64_t> servingSince{0};
			/// Monotonic milliseconds at the start of the request it
			/// serves; 0 while it serves none.
		bool running = false;
		clockid_t clock = 0;
			/// The worker thread's processor-time clock.
		bool sampled = false;
		std::int64_t cpu = 0;
			/// Processor time at the accept loop's last look, in ns.
	};

	mutable std::mutex _mutex;
		/// Guards the queue and the starting and ending of workers.
	Queue _queue;
	Places _places[SHARDS];
	std::atomic<int> _heldCount;
	std::atomic<int> _maxPerHost;
	const int _processors;
	std::unique_ptr<Worker[]> _workers;
	int _slots;
		/// getMaxThreads() at construction.
	std::int64_t _starvedSince;
	std::int64_t _lastCheck;
		/// Only the accept loop's thread uses these two.
	std::atomic<bool> _stopped;
	int _currentThreads;
	std::atomic<int> _idleThreads;
	std::atomic<int> _totalConnections;
	std::atomic<int> _currentConnections;
	std::atomic<int> _maxConcurrentConnections;
	std::atomic<int> _refusedConnections;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_TCPServerDispatcher_INCLUDED
