#include "Vornex/Tindral/Networking/PortMapping/NatPMPPortMapper.h"

#include <Poco/Timestamp.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace PortMapping {

using Vornex::Foundation::String;

namespace {

const unsigned MAPPING_LIFETIME = 99000000;
const int MAP_RESENDS = 100;
const int UNMAP_RESENDS = 1;

} // namespace

NatPMPPortMapper::NatPMPPortMapper(PortMappingState::Ptr state): NatPMPPortMapper(state, Timing())
{
}

NatPMPPortMapper::NatPMPPortMapper(PortMappingState::Ptr state, const Timing& timing):
	_available(false),
	_privatePort(0),
	_publicPort(0),
	_externalAddress(Poco::Net::IPAddress::IPv4),
	_state(state),
	_timing(timing),
	_handleOpen(false),
	_busy(false),
	_closePending(false),
	_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
	std::memset(&_natpmp, 0, sizeof(_natpmp));
	_natpmp.s = -1;
}

NatPMPPortMapper::~NatPMPPortMapper()
{
	close();
	Poco::Mutex::ScopedLock lock(_mutex);
	closeHandle();
	if (_wakeFd >= 0)
		::close(_wakeFd);
}

String NatPMPPortMapper::errorCodeToString(const int& code)
{
	switch (code)
	{
	case -1: return "invalid arguments passed to the function";
	case -2: return "socket() failed. check errno for details";
	case -3: return "can't get default gateway IP";
	case -4: return "close() failed. check errno for details";
	case -5: return "recvfrom() failed. check errno for details";
	case -6: return "readnatpmpresponseorretry() called while no NAT-PMP request was pending";
	case -7: return "the gateway does not support NAT-PMP";
	case -8: return "connect() failed. check errno for details";
	case -9: return "packet not received from the network gateway";
	case -10: return "send() failed. check errno for details";
	case -11: return "fcntl() failed. check errno for details";
	case -12: return "gettimeofday() failed. check errno for details";
	case -14: return "unsupported version";
	case -15: return "unsupported operation code";
	case -49: return "undefined error";
	case -51: return "unauthorized";
	case -52: return "network failure";
	case -53: return "out of resources";
	case -100: return "no data available for the moment. try again later";
	default: return "unknown error";
	}
}

void NatPMPPortMapper::closeHandle()
{
	if (_handleOpen)
	{
		closenatpmp(&_natpmp);
		_natpmp.s = -1;
		_handleOpen = false;
	}
}

void NatPMPPortMapper::wake()
{
	if (_wakeFd >= 0)
	{
		const uint64_t one = 1;
		ssize_t written = ::write(_wakeFd, &one, sizeof(one));
		(void) written;
	}
}

void NatPMPPortMapper::beginOperation()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_busy = true;
}

void NatPMPPortMapper::endOperation()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_busy = false;
	if (_closePending)
	{
		// close() came while we used the handle: the last user closes it.
		_closePending = false;
		closeHandle();
	}
}

bool NatPMPPortMapper::init()
{
	close();
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		closeHandle();
		uint64_t drained = 0;
		while (_wakeFd >= 0 && ::read(_wakeFd, &drained, sizeof(drained)) > 0)
		{
		}
	}
	_privatePort = 0;
	_publicPort = 0;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		const int result = initnatpmp(&_natpmp, 0, 0);
		if (result < 0)
		{
			VXF_LOG_DEBUG("initnatpmp() failed, initnatpmp() returned %d (%s)", result, errorCodeToString(result).c_str());
			_available = false;
			if (_natpmp.s >= 0)
				closenatpmp(&_natpmp);
			_natpmp.s = -1;
			return false;
		}
		_handleOpen = true;
		_available = true;
		_busy = true;
		VXF_LOG_DEBUG("initnatpmp(): NAT-PMP device initialized.");
	}
	_state->updateState(LOOKING_FOR_GATEWAY, "Looking for NAT-PMP gateway");

	bool ok = false;
	const int sent = sendpublicaddressrequest(&_natpmp);
	if (sent != 2)
	{
		VXF_LOG_DEBUG("initnatpmp() failed, sendpublicaddressrequest() returned %d (%s)", sent,
			errorCodeToString(sent).c_str());
		Poco::Mutex::ScopedLock lock(_mutex);
		_available = false;
		_closePending = true;
	}
	else
	{
		for (;;)
		{
			natpmpresp_t response;
			int code = 0;
			const WaitResult wait = waitForReply(_timing.initMilliseconds, response, code);
			if (wait == WAIT_TIMEOUT)
			{
				VXF_LOG_DEBUG("initnatpmp() failed, readnatpmpresponseorretry() timed out");
				Poco::Mutex::ScopedLock lock(_mutex);
				_available = false;
				_closePending = true;
				break;
			}
			if (wait == WAIT_ERROR && code == NATPMP_ERR_RECVFROM && _available)
			{
				sleepUnlessClosed(_timing.pauseMilliseconds);
				continue;
			}
			if (wait == WAIT_ERROR && code == NATPMP_ERR_RECVFROM)
			{
				VXF_LOG_DEBUG("initnatpmp() failed, readnatpmpresponseorretry() interrupted from the outside: %d (%s)",
					code, errorCodeToString(code).c_str());
				break;
			}
			if (wait == WAIT_ERROR)
			{
				VXF_LOG_DEBUG("initnatpmp() failed, readnatpmpresponseorretry() returned %d (%s)", code,
					errorCodeToString(code).c_str());
				Poco::Mutex::ScopedLock lock(_mutex);
				_available = false;
				_closePending = true;
				break;
			}
			if (response.type != NATPMP_RESPTYPE_PUBLICADDRESS)
			{
				if (_available)
				{
					sleepUnlessClosed(_timing.pauseMilliseconds);
					continue;
				}
				VXF_LOG_DEBUG("initnatpmp() failed, readnatpmpresponseorretry() returned wrong response type (%d)",
					static_cast<int>(response.type));
				break;
			}
			{
				// A close() that came first keeps the mapper closed.
				Poco::Mutex::ScopedLock lock(_mutex);
				if (_available)
					_externalAddress = Poco::Net::IPAddress(&response.pnu.publicaddress.addr, sizeof(struct in_addr));
			}
			VXF_LOG_DEBUG("initnatpmp() succeeded, readnatpmpresponseorretry() found public address (%s)",
				getExternalAddress().host().toString().c_str());
			ok = _available;
			break;
		}
	}
	endOperation();
	return ok;
}

void NatPMPPortMapper::close()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!_available)
		return;
	_publicPort = 0;
	_available = false;
	_externalAddress = Poco::Net::IPAddress(Poco::Net::IPAddress::IPv4);
	if (_busy)
	{
		_closePending = true;
		wake();
	}
	else
	{
		closeHandle();
	}
}

bool NatPMPPortMapper::isAvailable() const
{
	return _available;
}

bool NatPMPPortMapper::isMapped() const
{
	return _publicPort != 0;
}

Poco::Net::SocketAddress NatPMPPortMapper::getExternalAddress()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return Poco::Net::SocketAddress(_externalAddress, static_cast<Poco::UInt16>(_publicPort.load()));
}

void NatPMPPortMapper::sleepUnlessClosed(long milliseconds)
{
	struct pollfd wakeUp = {_wakeFd, POLLIN, 0};
	::poll(&wakeUp, _wakeFd >= 0 ? 1 : 0, static_cast<int>(milliseconds));
}

NatPMPPortMapper::WaitResult NatPMPPortMapper::waitForReply(long limitMilliseconds, natpmpresp_t& response, int& code)
{
	Poco::Timestamp started;
	for (;;)
	{
		const long elapsed = static_cast<long>(started.elapsed() / 1000);
		if (elapsed >= limitMilliseconds)
			return WAIT_TIMEOUT;
		if (!_available)
		{
			// close() from another thread: reported as the failed receive that
			// closing the socket gave.
			code = NATPMP_ERR_RECVFROM;
			return WAIT_ERROR;
		}
		std::memset(&response, 0, sizeof(response));
		code = readnatpmpresponseorretry(&_natpmp, &response);
		if (code == 0)
			return WAIT_REPLY;
		if (code != NATPMP_TRYAGAIN)
			return WAIT_ERROR;
		// Nothing yet: sleep until a reply comes, the library's next resend is
		// due, close() wakes us or our own limit is reached.
		long wait = limitMilliseconds - elapsed;
		struct timeval timeout;
		if (getnatpmprequesttimeout(&_natpmp, &timeout) == 0)
		{
			const long resend = static_cast<long>(timeout.tv_sec) * 1000 + timeout.tv_usec / 1000 + 1;
			wait = std::max(1L, std::min(wait, resend));
		}
		struct pollfd fds[2] = {{_natpmp.s, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
		::poll(fds, _wakeFd >= 0 ? 2 : 1, static_cast<int>(wait));
	}
}

bool NatPMPPortMapper::request(const char* operation, int privatePort, int publicPort, unsigned lifetime, int resends,
	natpmpresp_t& response)
{
	int sent = sendnewportmappingrequest(&_natpmp, NATPMP_PROTOCOL_TCP, static_cast<uint16_t>(privatePort),
		static_cast<uint16_t>(publicPort), lifetime);
	if (sent < 0)
	{
		VXF_LOG_DEBUG("%s failed, sendnewportmappingrequest() returned %d (%s)", operation, sent,
			errorCodeToString(sent).c_str());
		return false;
	}
	for (;;)
	{
		int code = 0;
		const WaitResult wait = waitForReply(_timing.mapMilliseconds, response, code);
		if (wait == WAIT_TIMEOUT)
		{
			VXF_LOG_DEBUG("%s failed, readnatpmpresponseorretry() timed out", operation);
			return false;
		}
		if (wait == WAIT_ERROR)
		{
			VXF_LOG_DEBUG("%s failed, readnatpmpresponseorretry() returned %d (%s)", operation, code,
				errorCodeToString(code).c_str());
			return false;
		}
		if (response.type == NATPMP_RESPTYPE_TCPPORTMAPPING)
			return true;
		if (resends > 0)
		{
			--resends;
			sent = sendnewportmappingrequest(&_natpmp, NATPMP_PROTOCOL_TCP, static_cast<uint16_t>(privatePort),
				static_cast<uint16_t>(publicPort), lifetime);
			if (sent < 0)
			{
				VXF_LOG_DEBUG("%s failed, sendnewportmappingrequest() returned %d (%s)", operation, sent,
					errorCodeToString(sent).c_str());
				return false;
			}
			continue;
		}
		if (!_available)
		{
			VXF_LOG_DEBUG("%s failed, readnatpmpresponseorretry() returned wrong response type (%d)", operation,
				static_cast<int>(response.type));
			return false;
		}
		sleepUnlessClosed(_timing.pauseMilliseconds);
	}
}

bool NatPMPPortMapper::mapPort(const int& localPort)
{
	if (!isAvailable())
	{
		_publicPort = 0;
		VXF_LOG_DEBUG("Port forwarding failed! NatPMP gateway has not been detected");
		return false;
	}
	if (_publicPort != 0)
		unmapPort();
	_state->updateState(MAPPING_CONFIGURATION, "Configuring NAT-PMP port mapping");

	beginOperation();
	natpmpresp_t response;
	const bool ok = _available && request("mapPort()", localPort, localPort, MAPPING_LIFETIME, MAP_RESENDS, response);
	if (ok)
	{
		_publicPort = response.pnu.newportmapping.mappedpublicport;
		_privatePort = response.pnu.newportmapping.privateport;
		VXF_LOG_DEBUG("mapPort() succeeded, remote address %s mapped to local port %d",
			getExternalAddress().toString().c_str(), _privatePort);
	}
	endOperation();
	return ok;
}

bool NatPMPPortMapper::unmapPort()
{
	_state->updateState(MAPPING_DEREGISTRATION, "Unmapping port");
	if (!isAvailable())
	{
		VXF_LOG_ERROR("Port unmapping failed, gateway has not been detected!");
		return false;
	}
	if (_publicPort <= 0)
	{
		VXF_LOG_ERROR("Port unmapping failed, remote port is invalid!");
		return false;
	}
	beginOperation();
	natpmpresp_t response;
	const bool ok = _available && request("unmapPort()", _privatePort, _publicPort, 0, UNMAP_RESENDS, response);
	if (ok)
	{
		_privatePort = 0;
		_publicPort = 0;
		VXF_LOG_DEBUG("unmapPort() succeeded");
	}
	endOperation();
	return ok;
}

} } } } // namespace Vornex::Tindral::Networking::PortMapping
