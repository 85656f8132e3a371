/*
 * Keeps one process-wide pointer to a service, which callers set and read atomically.
 */
#include "Vornex/Tindral/Network/ReachabilityService.h"

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

std::atomic<ReachabilityService*> registeredService(nullptr);

} // namespace

ReachabilityService* ReachabilityService::instance()
{
	return registeredService.load();
}

// The pointer is not owned; null clears it, and instance() then returns null.
void ReachabilityService::setInstance(ReachabilityService* service)
{
	registeredService.store(service);
}

ReachabilityService::ReachabilityService()
{
}

ReachabilityService::~ReachabilityService()
{
}

} } } // namespace Vornex::Tindral::Network
