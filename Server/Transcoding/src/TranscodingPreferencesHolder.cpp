/*
 * Ties a Core::Preferences object to its settings file and provides the shared instance. The
 * default constructor picks Transcoding.prefs in the application support directory, while the
 * other takes a path, so a separate holder can use a different file.
 */
#include "Vornex/Tindral/Transcoding/TranscodingPreferencesHolder.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/PathManager.h"

namespace Vornex {
namespace Tindral {
namespace Transcoding {

namespace {

Vornex::Foundation::SingletonHolder<TranscodingPreferencesHolder> holder;

} // namespace

TranscodingPreferencesHolder::TranscodingPreferencesHolder():
	_preferences(new Core::Preferences(
		PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Transcoding.prefs", false)))
{
}

TranscodingPreferencesHolder::TranscodingPreferencesHolder(const Vornex::Foundation::String& path):
	_preferences(new Core::Preferences(path))
{
}

TranscodingPreferencesHolder* TranscodingPreferencesHolder::instance()
{
	return holder.get();
}

} } } // namespace Vornex::Tindral::Transcoding
