#ifndef Vornex_Tindral_Network_ConnectionPoller_INCLUDED
#define Vornex_Tindral_Network_ConnectionPoller_INCLUDED

#include "Vornex/Tindral/Network/PendingConnection.h"

#include <Poco/RefCountedObject.h>
#include <Poco/Timestamp.h>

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
	/// The connections that wait for their clients, and the listening
	/// socket, in one epoll set. Each waiting connection is watched once
	/// until its socket has something or its deadline passes; workers put
	/// connections back from any thread, the accept loop takes out those
	/// that are ready. After stop() it drops what it is given.
{
public:
	typedef std::vector<std::unique_ptr<PendingConnection>> List;

	ConnectionPoller();
		/// Throws Poco::SystemException when epoll cannot be set up.

	void listen(int descriptor);
		/// Watches the listening socket for connects, for as long as it is open.

	void add(std::unique_ptr<PendingConnection> connection);
		/// Watches it until its socket has something or its deadline passes.

	bool wait(const Poco::Timespan& timeout, List& ready, List& expired);
		/// Waits up to timeout (or its earliest deadline) for something to
		/// happen. Appends what has something to ready, what ran out of time
		/// to expired (both no longer watched); true when the listening
		/// socket has connects. Throws Poco::SystemException when epoll fails.

	std::unique_ptr<PendingConnection> removeOldest(const std::string& host);
		/// The longest-open waiting connection of host, no longer watched, or null.

	void wake();
		/// Ends a wait() in progress.

	void stop(List& dropped);
		/// Hands over every waiting connection; later ones are dropped.

	std::size_t size() const;

protected:
	~ConnectionPoller() override;

private:
	enum : std::uint64_t
	{
		LISTENING = 0,
		WAKE = 1
	};

	struct Entry
	{
		std::unique_ptr<PendingConnection> connection;
		std::multimap<Poco::Timestamp, std::uint64_t>::iterator deadline;
	};

	void forget(std::unordered_map<std::uint64_t, Entry>::iterator it, bool unwatch, List& into);
		/// Under _mutex.

	ConnectionPoller(const ConnectionPoller&) = delete;
	ConnectionPoller& operator=(const ConnectionPoller&) = delete;

	int _epoll;
	int _wake;
	mutable std::mutex _mutex;
	std::unordered_map<std::uint64_t, Entry> _waiting;
	std::multimap<Poco::Timestamp, std::uint64_t> _deadlines;
	std::uint64_t _nextKey;
	bool _stopped;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ConnectionPoller_INCLUDED
