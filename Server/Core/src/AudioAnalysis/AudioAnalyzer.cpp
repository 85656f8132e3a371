#include "Vornex/Tindral/Model/AudioAnalyzer.h"

#include "GenericImport.h"
#include "MP4Import.h"
#include "MPEGImport.h"

#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Tindral/Model/ResourceHash.h"

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::String;

namespace {

Vornex::Foundation::SingletonHolder<AudioAnalyzer> holder;

bool hasKnownExtension(const String& path)
{
	// TagLib falls back on sniffing the content when the extension names no
	// type it knows; files are chosen by their extension alone here, so an
	// ".ogv" video or a ".fla" file is not taken for music.
	const std::string::size_type slash = path.rfind('/');
	const std::string::size_type dot = path.rfind('.');
	if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
		return false;
	const TagLib::String extension = TagLib::String(path.substr(dot + 1), TagLib::String::UTF8).upper();
	for (const TagLib::String& known: TagLib::FileRef::defaultFileExtensions())
	{
		if (known.upper() == extension)
			return true;
	}
	return false;
}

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
	// TagLib reports trouble by null objects and zero values; it does not throw.
	// TagLib's own open would wait on a FIFO for a writer.
	if (!hasKnownExtension(path) || !Vornex::Foundation::FileUtil::isRegularFile(path))
		return MediaInfo::Ptr();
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
