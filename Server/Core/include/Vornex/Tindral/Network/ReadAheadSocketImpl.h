#ifndef Vornex_Tindral_Network_ReadAheadSocketImpl_INCLUDED
#define Vornex_Tindral_Network_ReadAheadSocketImpl_INCLUDED

#include "Vornex/Tindral/Network/ReadAheadBuffer.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Timespan.h>

#include <sys/socket.h>

#include <utility>

namespace Vornex {
namespace Tindral {
namespace Network {

template <class Base>
class ReadAheadSocketImpl: public Base, public ReadAheadBuffer
	/// A stream socket (Base: Poco's plain or TLS implementation) whose
	/// reader has read ahead: while a window is open, receiving takes the
	/// window's bytes and never the socket's, so the HTTP parser sees one
	/// request and never waits for its client.
	///
	/// What the parser asks of the socket for every request and cannot
	/// change on a connected socket (its addresses, a time-out set again)
	/// costs no system call after the first time.
{
public:
	template <class... Arguments>
	explicit ReadAheadSocketImpl(Arguments&&... arguments):
		Base(std::forward<Arguments>(arguments)...),
		_emulated(false),
		_emulatedBlocking(true),
		_addressKnown(false),
		_peerKnown(false),
		_timeoutKnown(false)
	{
	}

	using Base::receiveBytes;

	int receiveBytes(void* buffer, int length, int flags = 0) override
	{
		if (windowOpen() && (flags & MSG_PEEK) == 0)
			return readWindow(buffer, length);
		return Base::receiveBytes(buffer, length, flags);
	}

	int available() override
	{
		return static_cast<int>(windowLeft()) + Base::available();
	}

	int receiveAhead(void* buffer, int length)
		/// Receives from the socket itself, whatever the window.
	{
		return Base::receiveBytes(buffer, length, 0);
	}

	void acceptHandshake()
		/// TLS only: prepares the server side of the handshake.
	{
		this->acceptSSL();
	}

	void emulateBlocking(bool blocking)
		/// On a non-blocking descriptor: whether Poco's TLS layer is to wait
		/// (polling) for what it needs, as on a blocking one. No system call.
	{
		_emulated = true;
		_emulatedBlocking = blocking;
	}

	bool getBlocking() const override
	{
		return _emulated ? _emulatedBlocking : Base::getBlocking();
	}

	Poco::Net::SocketAddress address() override
	{
		if (!_addressKnown)
		{
			_address = Base::address();
			_addressKnown = true;
		}
		return _address;
	}

	Poco::Net::SocketAddress peerAddress() override
	{
		if (!_peerKnown)
		{
			_peer = Base::peerAddress();
			_peerKnown = true;
		}
		return _peer;
	}

	void setReceiveTimeout(const Poco::Timespan& timeout) override
	{
		if (_timeoutKnown && timeout == _timeout)
			return;
		Base::setReceiveTimeout(timeout);
		_timeout = timeout;
		_timeoutKnown = true;
	}

protected:
	~ReadAheadSocketImpl() override
	{
	}

private:
	bool _emulated;
	bool _emulatedBlocking;
	bool _addressKnown;
	bool _peerKnown;
	bool _timeoutKnown;
	Poco::Net::SocketAddress _address;
	Poco::Net::SocketAddress _peer;
	Poco::Timespan _timeout;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ReadAheadSocketImpl_INCLUDED
