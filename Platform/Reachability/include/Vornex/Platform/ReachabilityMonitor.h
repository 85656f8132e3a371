#ifndef Vornex_Platform_ReachabilityMonitor_INCLUDED
#define Vornex_Platform_ReachabilityMonitor_INCLUDED

// Whether the internet connection is reachable, from the kernel's routing
// state (rtnetlink): reachable means an up, non-loopback link with a global
// IPv4 address and a default IPv4 route. Nothing is sent to any host.
//
//     ReachabilityMonitor monitor;
//     monitor.start([](int status) { ... });   // 1 unreachable, 4 reachable
//     monitor.stop();

#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace Vornex {
namespace Platform {

class ReachabilityMonitor
{
public:
	enum Status
	{
		STATUS_NOT_REACHABLE = 1,
		STATUS_CELLULAR = 2,
		STATUS_REACHABLE = 4
	};

	typedef std::function<void(int status)> Handler;

	struct Snapshot
		/// What the routing state says, gathered from rtnetlink dumps.
	{
		std::map<int, unsigned> linkFlags;  ///< interface index to IFF_* flags
		std::set<int> globalAddressLinks;    ///< links with a global IPv4 address
		std::set<int> defaultRouteLinks;     ///< output links of default IPv4 routes (0: none named)

		bool reachable() const;
	};

	ReachabilityMonitor();
	~ReachabilityMonitor();

	static bool isReachableNow();
		/// One query of the current state; false when it cannot be read.

	bool start(const Handler& handler);
		/// Watches the routing state on a thread of its own and calls the
		/// handler there with the new status on each change (never at start).
		/// The sockets belong to the caller's network namespace.
	void stop();
		/// Ends the thread; no call of the handler follows.

	static bool parseMessages(const void* data, std::size_t size, Snapshot& snapshot, bool& done);
		/// Adds the links, addresses and routes of a buffer of rtnetlink
		/// messages; done on NLMSG_DONE. False on an error message or a
		/// malformed buffer. Never reads past size.

private:
	ReachabilityMonitor(const ReachabilityMonitor&) = delete;
	ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

	static bool query(Snapshot& snapshot);
	void watch();

	Handler _handler;
	std::thread _thread;
	int _events;
	int _wake;
	int _status;
};

} } // namespace Vornex::Platform

#endif // Vornex_Platform_ReachabilityMonitor_INCLUDED
