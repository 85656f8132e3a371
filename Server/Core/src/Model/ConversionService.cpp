#include "Vornex/Tindral/Model/ConversionService.h"

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

std::atomic<ConversionService*> registeredService(nullptr);

} // namespace

ConversionService* ConversionService::instance()
{
	return registeredService.load();
}

void ConversionService::setInstance(ConversionService* service)
{
	registeredService.store(service);
}

ConversionService::ConversionService()
{
}

ConversionService::~ConversionService()
{
}

} } } // namespace Vornex::Tindral::Model
