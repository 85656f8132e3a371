#include "Import.h"

namespace Vornex {
namespace Tindral {
namespace Model {

Import::Import(const MediaInfo::Ptr& mediaInfo, const TagLib::FileRef& fileRef, bool withArtwork):
	fileRef(fileRef),
	mediaInfo(mediaInfo),
	withArtwork(withArtwork)
{
}

Import::~Import()
{
}

} } } // namespace Vornex::Tindral::Model
