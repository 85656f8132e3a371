#ifndef Vornex_Tindral_Network_ConnectionPoller_INCLUDED
#define Vornex_Tindral_Network_ConnectionPoller_INCLUDED

#include "Vornex/Tindral/Network/PendingConnection.h"

#include <Poco/RefCountedObject.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Network {

class ConnectionPoller: public Poco::RefCountedObject
	/// The connections that wait for their clients, in one epoll set on
	/// which idle workers wait: each connection is watched once until its
	/// socket has something (then exactly one worker gets it) or its
	/// deadline passes (then the accept loop takes it out). Workers put
	/// connections back from any thread. The same set carries a count of
	/// jobs that do not come from a socket. After stop() it drops what it
	/// is given.
{
public:
	typedef std::vector<std::unique_ptr<PendingConnection>> List;

	enum Event
	{
		NOTHING,    ///< the wait timed out
		CONNECTION, ///< a connection has something
		JOB         ///< a job was signalled
	};

	ConnectionPoller();
		/// Throws Poco::SystemException when epoll cannot be set up.

	void add(std::unique_ptr<PendingConnection> connection);
		/// Watches it until its socket has something or its deadline passes.

	Event next(const Poco::Timespan& timeout, std::unique_ptr<PendingConnection>& connection);
		/// For a worker: waits up to timeout for a connection that has
		/// something (handed over in connection, no longer watched) or for
		/// a job. Throws Poco::SystemException when epoll fails.

	bool hasWork() const;
		/// Some connection has something, or a job is signalled, and no
		/// worker has taken it yet.

	void signalJobs(unsigned count);
		/// Wakes up to count waiting workers with JOB.

	void expire(List& expired);
		/// Takes out the connections whose deadline has passed.

	Poco::Timespan untilNextDeadline(const Poco::Timespan& longest);
		/// For the accept loop, before it waits: until the nearest deadline,
		/// at most longest.

	int wakeDescriptor() const;
		/// Readable when a deadline has come in that is earlier than the end
		/// of the accept loop's wait; for that wait. Later ones wake nobody.

	void clearWake();

	std::unique_ptr<PendingConnection> removeOldest(const std::string& host);
		/// The longest-open waiting connection of host, no longer watched, or null.

	void stop(List& dropped);
		/// Hands over every waiting connection; later ones are dropped.

	std::size_t size() const;

protected:
	~ConnectionPoller() override;

private:
	enum : std::uint64_t
	{
		JOBS = 0,
		SHARDS = 16 ///< the table is split so that workers seldom wait for each other
	};

	struct Entry
	{
		std::unique_ptr<PendingConnection> connection;
		std::multimap<Poco::Timestamp, std::uint64_t>::iterator deadline;
	};

	struct Shard
	{
		mutable std::mutex mutex;
		std::unordered_map<std::uint64_t, Entry> waiting;
		std::multimap<Poco::Timestamp, std::uint64_t> deadlines;
		std::uint64_t nextKey = 0;
	};

	Shard& shardOf(std::uint64_t key);
	void forget(Shard& shard, std::unordered_map<std::uint64_t, Entry>::iterator it, bool unwatch, List& into);
		/// Under the shard's mutex.

	ConnectionPoller(const ConnectionPoller&) = delete;
	ConnectionPoller& operator=(const ConnectionPoller&) = delete;

	int _epoll;
	int _jobs;
	int _wake;
	Shard _shards[SHARDS];
	std::atomic<Poco::Timestamp::TimeVal> _wakeAt;
		/// Until when the accept loop waits.
	std::atomic<bool> _stopped;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ConnectionPoller_INCLUDED
