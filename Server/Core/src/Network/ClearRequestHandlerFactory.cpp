/*
 * Creates handlers for URIs under "/clear/" and keeps the two process-wide clear actions they run.
 * Other code installs the actions through the static setters, and a handler fetches one per
 * request; one mutex guards both.
 */
#include "Vornex/Tindral/Network/ClearRequestHandlerFactory.h"

#include "Vornex/Tindral/Network/ClearRequestHandler.h"

#include <Poco/Mutex.h>
#include <Poco/Net/HTTPServerRequest.h>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

Poco::FastMutex& actionsMutex()
{
	static Poco::FastMutex mutex;
	return mutex;
}

// A function-local static is built on first use, so a setter may run during static initialisation
// of another source file.
ClearRequestHandlerFactory::ClearAction& mediaInfoAction()
{
	static ClearRequestHandlerFactory::ClearAction action;
	return action;
}

ClearRequestHandlerFactory::ClearAction& blacklistAction()
{
	static ClearRequestHandlerFactory::ClearAction action;
	return action;
}

} // namespace

ClearRequestHandlerFactory::ClearRequestHandlerFactory()
{
}

ClearRequestHandlerFactory::~ClearRequestHandlerFactory()
{
}

Poco::Net::HTTPRequestHandler* ClearRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	// "/clear/" alone matches, "/clear" does not. Null lets CompoundFactory ask the next factory.
	if (request.getURI().compare(0, 7, "/clear/") == 0)
		return new ClearRequestHandler;
	return nullptr;
}

void ClearRequestHandlerFactory::setMediaInfoStoreClearer(const ClearAction& action)
{
	Poco::FastMutex::ScopedLock lock(actionsMutex());
	mediaInfoAction() = action;
}

void ClearRequestHandlerFactory::setMediaBlacklistClearer(const ClearAction& action)
{
	Poco::FastMutex::ScopedLock lock(actionsMutex());
	blacklistAction() = action;
}

// Returns a copy, so the caller runs the action without holding the lock.
ClearRequestHandlerFactory::ClearAction ClearRequestHandlerFactory::mediaInfoStoreClearer()
{
	Poco::FastMutex::ScopedLock lock(actionsMutex());
	return mediaInfoAction();
}

ClearRequestHandlerFactory::ClearAction ClearRequestHandlerFactory::mediaBlacklistClearer()
{
	Poco::FastMutex::ScopedLock lock(actionsMutex());
	return blacklistAction();
}

} } } // namespace Vornex::Tindral::Network
