#include "ID3v2Util.h"

#include "Vornex/Foundation/Buffer.h"

#include <taglib/commentsframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;

namespace {

const TagLib::ID3v2::Frame* firstFrame(const TagLib::ID3v2::FrameListMap& frames, const String& frameId)
{
	auto it = frames.find(TagLib::ByteVector(frameId.c_str(), static_cast<unsigned int>(frameId.size())));
	if (it == frames.end() || it->second.isEmpty())
		return nullptr;
	return it->second.front();
}

} // namespace

void ID3v2Util::import(const MediaInfo::Ptr& mediaInfo, TagLib::ID3v2::Tag* tag, bool withArtwork)
{
	static const struct
	{
		const char* frameId;
		const String& property;
	} TEXTS[] = {
		{"TALB", MediaInfo::PROP_ALBUM},
		{"TCOM", MediaInfo::PROP_COMPOSER},
		{"TIT2", MediaInfo::PROP_NAME},
		{"TIT3", MediaInfo::PROP_DESCRIPTION},
		{"TPE1", MediaInfo::PROP_ARTIST},
		{"TPE2", MediaInfo::PROP_ALBUM_ARTIST},
		{"TSO2", MediaInfo::PROP_ALBUM_ARTIST_SORT},
		{"TSOA", MediaInfo::PROP_ALBUM_SORT},
		{"TSOC", MediaInfo::PROP_COMPOSER_SORT},
		{"TSOP", MediaInfo::PROP_ARTIST_SORT},
		{"TSOT", MediaInfo::PROP_NAME_SORT},
		{"COMM", MediaInfo::PROP_COMMENT},
		{"USLT", MediaInfo::PROP_LYRICS},
	};
	const TagLib::ID3v2::FrameListMap& frames = tag->frameListMap();
	for (const auto& text: TEXTS)
		setSimpleField(frames, text.frameId, mediaInfo, text.property);
	setFraction(frames, "TRCK", mediaInfo, MediaInfo::PROP_TRACK_NUMBER, MediaInfo::PROP_TRACK_COUNT);
	setFraction(frames, "TPOS", mediaInfo, MediaInfo::PROP_ALBUM_VOLUME_NUMBER, MediaInfo::PROP_ALBUM_VOLUME_COUNT);
	if (tag->year() != 0)
		mediaInfo->setProperty(MediaInfo::PROP_YEAR, Value(static_cast<int>(tag->year())));
	const TagLib::String genre = tag->genre();
	if (!genre.isEmpty())
		mediaInfo->setProperty(MediaInfo::PROP_GENRE, Value(String(genre.toCString(true))));
	if (withArtwork)
		setArtwork(frames, mediaInfo);
}

void ID3v2Util::setSimpleField(const TagLib::ID3v2::FrameListMap& frames, const String& frameId,
	const MediaInfo::Ptr& mediaInfo, const String& property)
{
	const String text = getFrameText(firstFrame(frames, frameId));
	if (!text.empty())
		mediaInfo->setProperty(property, Value(text));
}

void ID3v2Util::setFraction(const TagLib::ID3v2::FrameListMap& frames, const String& frameId,
	const MediaInfo::Ptr& mediaInfo, const String& numberProperty, const String& countProperty)
{
	const String text = getFrameText(firstFrame(frames, frameId));
	if (text.empty())
		return;
	const Vornex::Foundation::Vector<String> parts(text.split('/'));
	if (parts->size() >= 1)
		mediaInfo->setProperty(numberProperty, Value((*parts)[0].toInt(0)));
	if (parts->size() >= 2)
		mediaInfo->setProperty(countProperty, Value((*parts)[1].toInt(0)));
}

void ID3v2Util::setArtwork(const TagLib::ID3v2::FrameListMap& frames, const MediaInfo::Ptr& mediaInfo)
{
	auto it = frames.find("APIC");
	if (it == frames.end())
		return;
	for (int type: {int(TagLib::ID3v2::AttachedPictureFrame::Media), int(TagLib::ID3v2::AttachedPictureFrame::FrontCover),
			 int(TagLib::ID3v2::AttachedPictureFrame::Illustration), -1})
	{
		const Value artwork = getArtwork(it->second, type);
		if (artwork.isEmpty())
			continue;
		mediaInfo->setProperty(MediaInfo::PROP_ARTWORK, artwork);
		mediaInfo->setProperty(MediaInfo::PROP_ARTWORK_HASH, Value(artwork.bufferValue().SHA1()));
		return;
	}
}

Value ID3v2Util::getArtwork(const TagLib::ID3v2::FrameList& frames, int type)
{
	for (const TagLib::ID3v2::Frame* frame: frames)
	{
		const auto* picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
		if (!picture || (type != -1 && picture->type() != type))
			continue;
		const TagLib::ByteVector bytes = picture->picture();
		return Value(Buffer(bytes.begin(), bytes.end()), String(picture->mimeType().to8Bit(true)));
	}
	return Value();
}

String ID3v2Util::getFrameText(const TagLib::ID3v2::Frame* frame)
{
	if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame))
		return String(text->toString().to8Bit(true));
	if (const auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame))
		return String(comment->text().to8Bit(true));
	if (const auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
		return String(lyrics->toString().to8Bit(true));
	return String();
}

} } } // namespace Vornex::Tindral::Model
