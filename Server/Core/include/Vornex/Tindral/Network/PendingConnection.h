#ifndef Vornex_Tindral_Network_PendingConnection_INCLUDED
#define Vornex_Tindral_Network_PendingConnection_INCLUDED

#include "Vornex/Tindral/Network/ConnectionQuota.h"

#include <Poco/AutoPtr.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Net/TCPServerConnectionFactory.h>
#include <Poco/Timestamp.h>

#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

class PendingConnection
	/// One accepted connection. Between the moments it is served it waits
	/// in the accept loop without a worker; a worker advances it whenever
	/// its socket has something, without waiting for more. When advance()
	/// finds it ready, a worker serves it.
	///
	/// This class is ready at the first byte and is then served whole, by
	/// a connection of the given factory, as Poco's server serves it; the
	/// HTTP connection reads whole requests first.
{
public:
	enum Step
	{
		WAIT,  ///< back to the accept loop until the socket has more
		SERVE, ///< ready to be served
		CLOSE  ///< done: destroy it
	};

	class Factory
		/// Implemented by connection factories whose connections read ahead.
	{
	public:
		virtual ~Factory();

		virtual PendingConnection* createPendingConnection(int descriptor, const std::string& host,
			Poco::AutoPtr<ConnectionQuota> quota, const Poco::Timestamp& deadline) = 0;
			/// A connection for the socket descriptor of host, just accepted,
			/// that must send its first byte by deadline. It owns the
			/// descriptor from the start: a throw closes it.
	};

	PendingConnection(const Poco::Net::StreamSocket& socket, const std::string& host, Poco::AutoPtr<ConnectionQuota> quota,
		const Poco::Timestamp& deadline, Poco::Net::TCPServerConnectionFactory::Ptr factory = nullptr);
		/// quota (may be null) counts this connection open until it is destroyed.

	virtual ~PendingConnection();

	virtual Step advance();
		/// On a worker, when the socket has something (or the connection
		/// comes back from being served): reads what is there, without
		/// waiting. Here: SERVE.

	virtual Step serve();
		/// On a worker: serves what advance() found ready. Here: runs a
		/// connection of the factory on the socket (blocking) and closes.

	virtual void expire();
		/// The deadline passed while the connection waited; it is then
		/// destroyed. Here: nothing.

	virtual bool wantsToWrite() const;
		/// Waits for room to send rather than for bytes to read.

	const std::string& host() const;
		/// The client's address.

	int descriptor() const;

	const Poco::Timestamp& deadline() const;
		/// Until when it may wait.

	const Poco::Timestamp& opened() const;

	bool served() const;
		/// Served at least once.

	void markServed();

	bool watched() const;
	void markWatched();
		/// Known to the poller's epoll set.

protected:
	void setDeadline(const Poco::Timestamp& deadline);
	void setDeadlineIn(const Poco::Timespan& timeout);

	Poco::Net::StreamSocket& socket();
	void setSocket(const Poco::Net::StreamSocket& socket);
		/// The same descriptor under another implementation (TLS).

private:
	PendingConnection(const PendingConnection&) = delete;
	PendingConnection& operator=(const PendingConnection&) = delete;

	Poco::Net::StreamSocket _socket;
	const std::string _host;
	Poco::AutoPtr<ConnectionQuota> _quota;
	Poco::Net::TCPServerConnectionFactory::Ptr _factory;
	const int _descriptor;
	const Poco::Timestamp _opened;
	Poco::Timestamp _deadline;
	bool _served;
	bool _watched;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_PendingConnection_INCLUDED
