#include "Vornex/Tindral/Networking/XMPPServiceEventHandler.h"

namespace Vornex {
namespace Tindral {
namespace Networking {

bool XMPPServiceEventHandler::onConnectionLost()
{
	XMPPEventHandler::onConnectionLost();
	std::function<void()> handler;
	{
		std::lock_guard<std::mutex> lock(_connectionLostMutex);
		handler = _connectionLost;
	}
	if (handler)
		handler();
	return true;
}

void XMPPServiceEventHandler::setConnectionLostHandler(const std::function<void()>& handler)
{
	std::lock_guard<std::mutex> lock(_connectionLostMutex);
	_connectionLost = handler;
}

} } } // namespace Vornex::Tindral::Networking
