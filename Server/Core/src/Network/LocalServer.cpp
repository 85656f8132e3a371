#include "Vornex/Tindral/Network/LocalServer.h"

#include "Vornex/Foundation/SingletonHolder.h"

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

Poco::ThreadPool& LocalServer::threadPool()
{
	return _threadPool;
}

int LocalServer::initialPort()
{
	return INITIAL_PORT;
}

} } } // namespace Vornex::Tindral::Network
