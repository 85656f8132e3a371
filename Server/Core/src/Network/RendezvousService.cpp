/*
 * Keeps one process-wide pointer to a service, which callers set and read atomically.
 */
#include "Vornex/Tindral/Network/RendezvousService.h"

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

std::atomic<RendezvousService*> registeredService(nullptr);

} // namespace

RendezvousService* RendezvousService::instance()
{
	return registeredService.load();
}

// The pointer is not owned; null clears it, and instance() then returns null.
void RendezvousService::setInstance(RendezvousService* service)
{
	registeredService.store(service);
}

RendezvousService::RendezvousService()
{
}

RendezvousService::~RendezvousService()
{
}

} } } // namespace Vornex::Tindral::Network
