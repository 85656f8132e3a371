#include "GenericImport.h"

#include "AudioProperties.h"
#include "GenericUtil.h"

namespace Vornex {
namespace Tindral {
namespace Model {

GenericImport::GenericImport(const MediaInfo::Ptr& mediaInfo, const TagLib::FileRef& fileRef):
	Import(mediaInfo, fileRef, false)
{
}

bool GenericImport::isValid() const
{
	return true;
}

void GenericImport::process()
{
	if (TagLib::Tag* tag = fileRef.tag())
		GenericUtil::import(mediaInfo, tag);
	const TagLib::AudioProperties* properties = fileRef.audioProperties();
	if (!properties)
		return;
	MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio"));
	AudioProperties::copyPositive(*properties, mediaInfo, stream);
	mediaInfo->addStream(stream);
}

} } } // namespace Vornex::Tindral::Model
