#include "Vornex/Tindral/Network/SocketCork.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace Vornex {
namespace Tindral {
namespace Network {

SocketCork::SocketCork(int descriptor):
	_descriptor(descriptor),
	_held(false)
{
	hold();
}

SocketCork::~SocketCork()
{
	release();
}

void SocketCork::hold()
{
	if (!_held)
		set(true);
}

void SocketCork::release()
{
	if (_held)
		set(false);
}

bool SocketCork::held() const
{
	return _held;
}

void SocketCork::set(bool on)
{
	if (_descriptor < 0)
		return;
	// A socket that is no TCP one (or is gone) just keeps sending as it did.
	const int value = on ? 1 : 0;
	_held = ::setsockopt(_descriptor, IPPROTO_TCP, TCP_CORK, &value, sizeof(value)) == 0 && on;
}

} } } // namespace Vornex::Tindral::Network
