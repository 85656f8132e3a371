#include "Vornex/Tindral/Model/ThumbnailScaler.h"

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

std::atomic<ThumbnailScaler*> registeredScaler(nullptr);

} // namespace

ThumbnailScaler* ThumbnailScaler::instance()
{
	return registeredScaler.load();
}

void ThumbnailScaler::setInstance(ThumbnailScaler* scaler)
{
	registeredScaler.store(scaler);
}

ThumbnailScaler::ThumbnailScaler()
{
}

ThumbnailScaler::~ThumbnailScaler()
{
}

} } } // namespace Vornex::Tindral::Model
