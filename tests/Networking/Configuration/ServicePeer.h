#ifndef QuillonTest_ServicePeer_INCLUDED
#define QuillonTest_ServicePeer_INCLUDED

// A loopback stand-in for an outside service that never answers in full.

#include <Poco/Exception.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace TlsTest {

class ServicePeer
	/// A loopback peer that accepts connections and then stays silent, or
	/// trickles one byte of a response head every 100 ms, never ending it.
{
public:
	explicit ServicePeer(bool trickle): _socket(Poco::Net::SocketAddress("127.0.0.1", 0)), _trickle(trickle)
	{
		_thread = std::thread([this] { run(); });
	}

	~ServicePeer()
	{
		_stop = true;
		_thread.join();
	}

	Poco::UInt16 port() const
	{
		return _socket.address().port();
	}

private:
	void run()
	{
		std::vector<Poco::Net::StreamSocket> connections;
		const std::string head = "HTTP/1.1 200 OK\r\nX-Slow: ";
		std::size_t sent = 0;
		while (!_stop)
		{
			if (_socket.poll(Poco::Timespan(0, 100000), Poco::Net::Socket::SELECT_READ))
				connections.push_back(_socket.acceptConnection());
			for (Poco::Net::StreamSocket& connection: connections)
			{
				try
				{
					if (_trickle)
						connection.sendBytes(sent < head.size() ? &head[sent] : "x", 1);
				}
				catch (Poco::Exception&)
				{
				}
			}
			++sent;
		}
	}

	Poco::Net::ServerSocket _socket;
	const bool _trickle;
	std::atomic<bool> _stop{false};
	std::thread _thread;
};

} // namespace TlsTest

#endif // QuillonTest_ServicePeer_INCLUDED
