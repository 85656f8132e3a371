#ifndef Vornex_Tindral_Network_ReadAheadSocketImpl_INCLUDED
#define Vornex_Tindral_Network_ReadAheadSocketImpl_INCLUDED

#include "Vornex/Tindral/Network/ReadAheadBuffer.h"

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
{
public:
	template <class... Arguments>
	explicit ReadAheadSocketImpl(Arguments&&... arguments): Base(std::forward<Arguments>(arguments)...)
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

protected:
	~ReadAheadSocketImpl() override
	{
	}
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ReadAheadSocketImpl_INCLUDED
