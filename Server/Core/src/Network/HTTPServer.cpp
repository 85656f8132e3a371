/*
 * Joins a TCP server with a connection factory that makes HTTP connections, and keeps the request
 * handler factory for the server's lifetime. Connections subscribe to that factory's serverStopped
 * event, through which stopAll() reaches them.
 */
#include "Vornex/Tindral/Network/HTTPServer.h"

#include "Vornex/Tindral/Network/HTTPServerConnectionFactory.h"

namespace Vornex {
namespace Tindral {
namespace Network {

HTTPServer::HTTPServer(Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ErrorCallback& errorCallback,
	Poco::UInt16 port, Poco::Net::HTTPServerParams::Ptr params):
	TCPServer(new HTTPServerConnectionFactory(params, factory), errorCallback, port, params),
	_factory(factory)
{
}

HTTPServer::HTTPServer(Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ErrorCallback& errorCallback,
	const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params):
	TCPServer(new HTTPServerConnectionFactory(params, factory), errorCallback, socket, params),
	_factory(factory)
{
}

HTTPServer::HTTPServer(Poco::SharedPtr<HTTPRequestHandlerFactory> factory, const ErrorCallback& errorCallback,
	Poco::ThreadPool& threadPool, const Poco::Net::ServerSocket& socket, Poco::Net::HTTPServerParams::Ptr params,
	const ConnectionLimits& limits):
	TCPServer(new HTTPServerConnectionFactory(params, factory, boundedBySession(limits, *params)), errorCallback,
		threadPool, socket, params, boundedBySession(limits, *params)),
	_factory(factory)
{
}

ConnectionLimits HTTPServer::boundedBySession(ConnectionLimits limits, const Poco::Net::HTTPServerParams& params)
{
	// The first request never waits longer than the session allows.
	if (params.getTimeout() < limits.firstByteTimeout)
		limits.firstByteTimeout = params.getTimeout();
	return limits;
}

HTTPServer::~HTTPServer()
{
}

void HTTPServer::stopAll(bool abort)
{
	// Connections are told before the server stops. Without abort, each notification waits for the
	// request being served on that connection; with abort, its socket is shut down at once.
	_factory->serverStopped.notify(this, abort);
	stop();
}

const Poco::SharedPtr<HTTPRequestHandlerFactory>& HTTPServer::factory() const
{
	return _factory;
}

} } } // namespace Vornex::Tindral::Network
