#ifndef Vornex_Tindral_Network_ServiceCall_INCLUDED
#define Vornex_Tindral_Network_ServiceCall_INCLUDED

#include "Vornex/Tindral/Network/DeadlineTimer.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include <istream>
#include <memory>
#include <mutex>
#include <ostream>

namespace Vornex {
namespace Tindral {
namespace Network {

POCO_DECLARE_EXCEPTION(, ServiceCallAbortedException, Poco::Net::NetException)
	/// A call ended by abort() or abortAll(): expected at a stop or when a
	/// newer call overtakes it, not a failure of the service.

class ServiceCall
	/// One HTTP or HTTPS exchange with an outside service (the service
	/// host, the tracker, the configuration and server-list hosts) under one
	/// deadline for the whole call: connecting, the TLS handshake, sending
	/// and receiving share it, and a peer that trickles cannot stretch it.
	/// abort() ends the call from any thread; a call aborted before it has
	/// connected never connects.
	///
	///     ServiceCall call(Poco::URI("http://tracker.example:1112/"));
	///     call.sendRequest(request) << body << std::flush;
	///     std::istream& in = call.receiveResponse(response);
{
public:
	explicit ServiceCall(const Poco::URI& uri);
		/// With the default deadline, counted from now.

	ServiceCall(const Poco::URI& uri, const Poco::Timespan& deadline);

	~ServiceCall();

	std::ostream& sendRequest(Poco::Net::HTTPRequest& request);
		/// Connects (TLS for "https"), then sends the request head. Throws
		/// Poco::TimeoutException once the deadline has passed,
		/// ServiceCallAbortedException when aborted, the network library's
		/// exceptions otherwise. A host in the ".invalid" domain fails at
		/// once, without a name look-up.

	std::istream& receiveResponse(Poco::Net::HTTPResponse& response);
		/// The response head; the body is read from the stream returned,
		/// which fails when the deadline passes or the call is aborted.

	void abort();
		/// Thread-safe; the call's socket is shut down, never closed here.

	bool aborted() const;

	static void abortAll();
		/// Aborts every call in flight in the process (a stop, or a network
		/// configuration that others overtook, waits for none of them);
		/// calls made afterwards go on as usual.

	static Poco::Timespan defaultDeadline();
	static void setDefaultDeadline(const Poco::Timespan& deadline);
		/// 60 s unless set (tests set a short one).

private:
	ServiceCall(const ServiceCall&) = delete;
	ServiceCall& operator=(const ServiceCall&) = delete;

	void connect();
	Poco::Timespan remaining() const;
		/// Throws Poco::TimeoutException when nothing is left.
	void interrupt(bool expired);
	[[noreturn]] void fail(const Poco::Exception& cause);
		/// Rethrows cause, or what the abort or the deadline made of it.

	const Poco::URI _uri;
	const Poco::Timespan _deadline;
	const Poco::Timestamp _start;
	mutable std::mutex _mutex;
	bool _aborted;
	bool _expired;
	int _descriptor;
	Poco::Net::StreamSocket _socket;
	std::unique_ptr<Poco::Net::HTTPClientSession> _session;
	DeadlineTimer::Id _timer;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServiceCall_INCLUDED
