#include "MPEGImport.h"

#include "AudioProperties.h"
#include "GenericUtil.h"
#include "ID3v2Util.h"

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::String;

MPEGImport::MPEGImport(const MediaInfo::Ptr& mediaInfo, const TagLib::FileRef& fileRef, bool withArtwork):
	Import(mediaInfo, fileRef, withArtwork),
	file(dynamic_cast<TagLib::MPEG::File*>(fileRef.file()))
{
}

bool MPEGImport::isValid() const
{
	return file != nullptr;
}

void MPEGImport::process()
{
	// Tags are looked up without being created: reading never changes the file.
	if (TagLib::ID3v1::Tag* tag = file->ID3v1Tag(false))
		processID3v1(tag);
	if (TagLib::ID3v2::Tag* tag = file->ID3v2Tag(false))
		processID3v2(tag);
	if (TagLib::APE::Tag* tag = file->APETag(false))
		processAPE(tag);
	processProperties();
	mediaInfo->setProperty(MediaInfo::PROP_MIME_TYPE, Value("audio/mpeg"));
}

void MPEGImport::processID3v1(TagLib::ID3v1::Tag* tag)
{
	GenericUtil::import(mediaInfo, tag);
}

void MPEGImport::processID3v2(TagLib::ID3v2::Tag* tag)
{
	ID3v2Util::import(mediaInfo, tag, withArtwork);
}

void MPEGImport::processAPE(TagLib::APE::Tag* tag)
{
	GenericUtil::import(mediaInfo, tag);
}

void MPEGImport::processProperties()
{
	MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio"));
	if (const TagLib::MPEG::Properties* properties = file->audioProperties())
	{
		AudioProperties::copyPositive(*properties, mediaInfo, stream);
		const String layer = String::number(properties->layer());
		const String format = "MP" + layer;
		stream->setProperty(MediaInfo::PROP_MIME_TYPE, Value("audio/mpeg"));
		stream->setProperty(MediaInfo::PROP_CODEC_DESCRIPTION, Value("MPEG-1 Layer " + layer));
		stream->setProperty(MediaInfo::PROP_FORMAT_DESCRIPTION, Value(format));
		stream->setProperty(MediaInfo::PROP_FORMAT_DESCRIPTION_SHORT, Value(format));
		mediaInfo->setProperty(MediaInfo::PROP_FORMAT_DESCRIPTION, Value(format));
	}
	mediaInfo->addStream(stream);
}

} } } // namespace Vornex::Tindral::Model
