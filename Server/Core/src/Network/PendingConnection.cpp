/*
 * Holds an accepted socket with its deadline, its flags and its place in a host quota until the
 * connection is served. advance() answers at once that it can be served, and serve() runs a
 * connection from the factory to its end and then asks for the close. The quota place is given
 * back on destruction.
 */
#include "Vornex/Tindral/Network/PendingConnection.h"

#include <Poco/ErrorHandler.h>
#include <Poco/Exception.h>
#include <Poco/Net/TCPServerConnection.h>

#include <exception>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Network {

PendingConnection::Factory::~Factory()
{
}

// _opened is not set here, so it takes the default of Poco::Timestamp, the time of construction.
PendingConnection::PendingConnection(const Poco::Net::StreamSocket& socket, const std::string& host,
	Poco::AutoPtr<ConnectionQuota> quota, const Poco::Timestamp& deadline, Poco::Net::TCPServerConnectionFactory::Ptr factory):
	_socket(socket),
	_host(host),
	_quota(quota),
	_factory(factory),
	_descriptor(socket.impl()->sockfd()),
	_deadline(deadline),
	_served(false),
	_watched(false)
{
}

// Closes the quota entry for the host passed to the constructor; without a quota there is nothing
// to give back.
PendingConnection::~PendingConnection()
{
	if (_quota)
		_quota->close(_host);
}

PendingConnection::Step PendingConnection::advance()
{
	return SERVE;
}

PendingConnection::Step PendingConnection::serve()
{
	// Without a factory there is nothing to run, and the connection is closed.
	if (!_factory)
		return CLOSE;
	// Creation lies outside the try block: an exception from the factory, or the check on a null
	// result, reaches the caller.
	std::unique_ptr<Poco::Net::TCPServerConnection> connection(_factory->createConnection(_socket));
	poco_check_ptr(connection.get());
	// What escapes the connection goes to the error handler, as Poco's
	// dispatcher has it.
	try
	{
		connection->run();
	}
	catch (Poco::Exception& e)
	{
		Poco::ErrorHandler::handle(e);
	}
	catch (std::exception& e)
	{
		Poco::ErrorHandler::handle(e);
	}
	catch (...)
	{
		Poco::ErrorHandler::handle();
	}
	return CLOSE;
}

void PendingConnection::expire()
{
}

bool PendingConnection::wantsToWrite() const
{
	return false;
}

const std::string& PendingConnection::host() const
{
	return _host;
}

// The number is taken from the socket at construction and stays the same after setSocket(), so it
// can still serve as a key then.
int PendingConnection::descriptor() const
{
	return _descriptor;
}

const Poco::Timestamp& PendingConnection::deadline() const
{
	return _deadline;
}

const Poco::Timestamp& PendingConnection::opened() const
{
	return _opened;
}

bool PendingConnection::served() const
{
	return _served;
}

void PendingConnection::markServed()
{
	_served = true;
}

bool PendingConnection::watched() const
{
	return _watched;
}

void PendingConnection::markWatched()
{
	_watched = true;
}

void PendingConnection::setDeadline(const Poco::Timestamp& deadline)
{
	_deadline = deadline;
}

void PendingConnection::setDeadlineIn(const Poco::Timespan& timeout)
{
	// A default Timestamp is the current time, so a timeout of 2 s gives a deadline 2000000
	// microseconds from now.
	Poco::Timestamp deadline;
	deadline += timeout.totalMicroseconds();
	_deadline = deadline;
}

Poco::Net::StreamSocket& PendingConnection::socket()
{
	return _socket;
}

void PendingConnection::setSocket(const Poco::Net::StreamSocket& socket)
{
	_socket = socket;
}

} } } // namespace Vornex::Tindral::Network
