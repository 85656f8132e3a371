#include "Vornex/Tindral/Model/AudioAnalyzer.h"

#include "GenericImport.h"
#include "MP4Import.h"
#include "MPEGImport.h"

#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Model/ResourceHash.h"

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::String;

namespace {

Vornex::Foundation::SingletonHolder<AudioAnalyzer> holder;

} // namespace

AudioAnalyzer::AudioAnalyzer()
{
}

AudioAnalyzer& AudioAnalyzer::instance()
{
	return *holder.get();
}

MediaInfo::Ptr AudioAnalyzer::analyze(const String& path, bool withArtwork)
{
	// TagLib picks the file type by the name's extension and reports
	// trouble by null objects and zero values; it does not throw.
	const TagLib::FileRef fileRef(path.c_str(), true, TagLib::AudioProperties::Average);
	if (fileRef.isNull())
		return MediaInfo::Ptr();

	MediaInfo::Ptr mediaInfo(new MediaInfo);
	mediaInfo->type = MediaInfo::TYPE_MUSIC;
	MP4Import mp4(mediaInfo, fileRef, withArtwork);
	if (mp4.isValid())
		mp4.process();
	else
	{
		MPEGImport mpeg(mediaInfo, fileRef, withArtwork);
		if (mpeg.isValid())
			mpeg.process();
		else
		{
			GenericImport generic(mediaInfo, fileRef);
			generic.process();
		}
	}
	mediaInfo->calculateBitrates();
	if (mediaInfo->streams->empty() || !mediaInfo->hasProperty(MediaInfo::PROP_DURATION))
		return MediaInfo::Ptr();
	mediaInfo->resourceHash = ResourceHash::forFile(path);
	return mediaInfo;
}

} } } // namespace Vornex::Tindral::Model
