/*
 * Keeps the process-wide pointer to the media info service and supplies default behaviour for
 * implementations.
 */
#include "Vornex/Tindral/Model/MediaInfoService.h"

#include <atomic>

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

// Not owned: a registered service must outlive its use here. Null until setInstance is called.
std::atomic<MediaInfoService*> registeredService(nullptr);

} // namespace

MediaInfoService* MediaInfoService::instance()
{
	return registeredService.load();
}

void MediaInfoService::setInstance(MediaInfoService* service)
{
	registeredService.store(service);
}

MediaInfoService::MediaInfoService()
{
}

MediaInfoService::~MediaInfoService()
{
}

MediaInfo::Ptr MediaInfoService::getMediaInfoForPlayback(const Vornex::Foundation::FileInfo& fileInfo, bool secondary)
{
	return getMediaInfo(fileInfo, true, secondary);
}

// The default has no session and returns an empty handle.
std::shared_ptr<void> MediaInfoService::beginStoreSession()
{
	return std::shared_ptr<void>();
}

} } } // namespace Vornex::Tindral::Model
