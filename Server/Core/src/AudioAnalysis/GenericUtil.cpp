#include "GenericUtil.h"

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

void setText(const MediaInfo::Ptr& mediaInfo, const Vornex::Foundation::String& property, const TagLib::String& text)
{
	if (text.size() > 0)
		mediaInfo->setProperty(property, Value(Vornex::Foundation::String(text.toCString(true))));
}

void setNumber(const MediaInfo::Ptr& mediaInfo, const Vornex::Foundation::String& property, unsigned int number)
{
	if (number != 0)
		mediaInfo->setProperty(property, Value(static_cast<int>(number)));
}

} // namespace

void GenericUtil::import(const MediaInfo::Ptr& mediaInfo, TagLib::Tag* tag)
{
	setText(mediaInfo, MediaInfo::PROP_NAME, tag->title());
	setText(mediaInfo, MediaInfo::PROP_ARTIST, tag->artist());
	setText(mediaInfo, MediaInfo::PROP_ALBUM, tag->album());
	setText(mediaInfo, MediaInfo::PROP_COMMENT, tag->comment());
	setText(mediaInfo, MediaInfo::PROP_GENRE, tag->genre());
	setNumber(mediaInfo, MediaInfo::PROP_YEAR, tag->year());
	setNumber(mediaInfo, MediaInfo::PROP_TRACK_NUMBER, tag->track());
}

} } } // namespace Vornex::Tindral::Model
