#ifndef Vornex_Tindral_Networking_ManagerStateClient_INCLUDED
#define Vornex_Tindral_Networking_ManagerStateClient_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/ManagerStateChangedHandler.h"

#include <Poco/Event.h>
#include <Poco/Mutex.h>
#include <Poco/Runnable.h>
#include <Poco/SharedPtr.h>
#include <Poco/Thread.h>

#include <json/value.h>

#include <istream>
#include <list>
#include <vector>

namespace Poco {
namespace Net {
class HTTPClientSession;
} }

namespace Vornex {
namespace Tindral {
namespace Networking {

class ManagerStateClient: public Poco::Runnable
	/// The client of the local server's shared-state stream ("/managerState"):
	/// a thread of its own finds the server, reads the stream's chunks of
	/// zlib-compressed JSON, merges each update into one accumulated state
	/// and tells the registered handlers; it reconnects by itself until
	/// disconnect().
	///
	///     ManagerStateClient client;
	///     client.registerStateChangedHandler(&handler);
	///     client.connect("127.0.0.1", localServerPort);
	///     ...
	///     client.disconnect();
	///
	/// Ports tried: the given port first (when not 0), then 45601 to 45620;
	/// five attempts on the first port, then one on each next port, 100 ms
	/// apart; once the list wraps, 1000 ms apart; after an ended stream
	/// 5000 ms.
{
	VXF_LOGGING_CATEGORY("client.managerState")

public:
	enum
	{
		FIRST_PORT = 45601,
		LAST_PORT = 45620,
		SAME_PORT_RETRIES = 4,
		CONNECT_DELAY_MS = 100,
		WRAPPED_DELAY_MS = 1000,
		RECONNECT_DELAY_MS = 5000,
		RECEIVE_TIMEOUT_S = 30,
		SEND_TIMEOUT_S = 10,
		CHUNK_BUFFER_SIZE = 4096
	};

	ManagerStateClient();
		/// Registers the "http" session kind, and "https" when the server
		/// serves TLS: make it once the core has decided that.

	~ManagerStateClient();
		/// disconnect(), then the members go.

	bool connect(const Vornex::Foundation::String& host, int preferredPort = 0);
		/// (Re)starts the connection thread on host; always true.

	bool disconnect();
		/// Stops the thread and waits for it; true when a session had been
		/// made. A stream being read is ended by shutting its socket down.

	void registerStateChangedHandler(ManagerStateChangedHandler* handler);
	void deregisterStateChangedHandler(ManagerStateChangedHandler* handler);
		/// Appends a handler (twice is twice); removes every entry of it.

	void run() override;
		/// The connection thread.

	Json::Value state();
		/// A copy of the accumulated state.

	int currentPort();
		/// The port of the next or current attempt.

private:
	ManagerStateClient(const ManagerStateClient&) = delete;
	ManagerStateClient& operator=(const ManagerStateClient&) = delete;

	bool connectInternal();
	bool handleConnection();
	int readChunkSize();
	int readBytes(char* buffer, const int& count);
	int readOneByte();
	void generateNextPort();
	bool stopRequested();

	Poco::SharedPtr<Poco::Net::HTTPClientSession> _session;
	std::istream* _body;
	std::list<ManagerStateChangedHandler*> _handlers;
	Poco::Mutex _mutex;
	Poco::Thread _thread;
	Vornex::Foundation::String _host;
	std::vector<int> _ports;
	std::size_t _portIndex;
	int _samePortRetries;
	Poco::Event _stopEvent;
	bool _stopRequested;
	int _reconnectDelay;
	Json::Value _state;
	char _buffer[CHUNK_BUFFER_SIZE];
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_ManagerStateClient_INCLUDED
