/*
 * Keeps one shared LocalServer in a singleton holder and recognises requests that reach it from
 * the same machine. instance() obtains the server, releaseInstance() gives up the holder's
 * reference, and destruction detaches the jobs before it stops the server.
 */
#include "Vornex/Tindral/Network/LocalServer.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Network/ClearRequestHandler.h"

#include <Poco/Net/HTTPServerRequest.h>

namespace Vornex {
namespace Foundation {

// The holder gives back its reference instead of deleting: whoever still
// holds one keeps the server alive.
template <>
struct SingletonHolder<Vornex::Tindral::Network::LocalServer>::RegularFree
{
	static void free(Vornex::Tindral::Network::LocalServer* instance)
	{
		instance->release();
	}
};

} } // namespace Vornex::Foundation

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

Vornex::Foundation::SingletonHolder<LocalServer> holder;

} // namespace

LocalServer::LocalServer():
	BaseServer(true),
	_threadPool("LocalServer", MIN_THREADS, MAX_THREADS, IDLE_TIME_S)
{
}

LocalServer::~LocalServer()
{
	// _threadPool is destroyed once this body ends, before the BaseServer part, so the server has
	// to be stopped here.
	detachJobs();
	stopServer();
}

LocalServer& LocalServer::instance()
{
	return *holder.get();
}

void LocalServer::releaseInstance()
{
	holder.freeInstance();
}

bool LocalServer::isControlRequest(const Poco::Net::HTTPServerRequest& request)
{
	if (!ClearRequestHandler::isLoopbackClient(request))
		return false;
	// A null pointer from the holder or a port of 0 or less gives false, so a server without a
	// port matches no request.
	LocalServer* server = holder.peek();
	return server && server->getPort() > 0 && request.serverAddress().port() == server->getPort();
}

Poco::ThreadPool& LocalServer::threadPool()
{
	return _threadPool;
}

int LocalServer::initialPort()
{
	return INITIAL_PORT;
}

} } } // namespace Vornex::Tindral::Network
