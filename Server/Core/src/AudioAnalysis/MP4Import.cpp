#include "MP4Import.h"

#include "AudioProperties.h"

#include "Vornex/Foundation/Buffer.h"

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>

#include <initializer_list>

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;

namespace {

const int TYPE_APPLE_LOSSLESS = 1;

TagLib::String itemKey(const char* latin1)
{
	return TagLib::String(latin1, TagLib::String::Latin1);
}

String mimeTypeOf(TagLib::MP4::CoverArt::Format format)
{
	switch (format)
	{
	case TagLib::MP4::CoverArt::GIF:
		return "image/gif";
	case TagLib::MP4::CoverArt::JPEG:
		return "image/jpeg";
	case TagLib::MP4::CoverArt::PNG:
		return "image/png";
	case TagLib::MP4::CoverArt::BMP:
		return "image/bmp";
	default:
		return String();
	}
}

struct Box
{
	long long start = 0; ///< of the content, after the header
	long long end = 0;
};

bool findChild(TagLib::File& file, const Box& parent, const char* type, Box& found)
	/// The first box of the type among the boxes that fill the parent's
	/// content. Sizes that leave the parent end the search: the bytes are
	/// the file's, not ours.
{
	long long position = parent.start;
	for (int count = 0; count < 100000 && position + 8 <= parent.end; ++count)
	{
		file.seek(position);
		const TagLib::ByteVector header = file.readBlock(8);
		if (header.size() < 8)
			return false;
		long long size = header.toUInt(0U, true);
		long long headerSize = 8;
		if (size == 1)
		{
			const TagLib::ByteVector large = file.readBlock(8);
			if (large.size() < 8)
				return false;
			size = large.toLongLong(true);
			headerSize = 16;
		}
		else if (size == 0)
		{
			size = parent.end - position;
		}
		if (size < headerSize || size > parent.end - position)
			return false;
		if (header.containsAt(type, 4))
		{
			found.start = position + headerSize;
			found.end = position + size;
			return true;
		}
		position += size;
	}
	return false;
}

bool findPath(TagLib::File& file, Box box, std::initializer_list<const char*> path, Box& found)
{
	for (const char* type: path)
	{
		if (!findChild(file, box, type, box))
			return false;
	}
	found = box;
	return true;
}

} // namespace

MP4Import::MP4Import(const MediaInfo::Ptr& mediaInfo, const TagLib::FileRef& fileRef, bool withArtwork):
	Import(mediaInfo, fileRef, withArtwork),
	properties(dynamic_cast<const TagLib::MP4::Properties*>(fileRef.audioProperties())),
	tag(dynamic_cast<const TagLib::MP4::Tag*>(fileRef.tag()))
{
}

bool MP4Import::isValid() const
{
	return properties && tag;
}

void MP4Import::process()
{
	if (!isValid())
		return;
	processTags();
	processProperties();
}

void MP4Import::processTags()
{
	mediaInfo->setProperty(MediaInfo::PROP_FORMAT_DESCRIPTION, Value(formatDescription()));
	mediaInfo->setProperty(MediaInfo::PROP_FORMAT_DESCRIPTION_SHORT, Value("M4A"));

	static const struct
	{
		const char* key; // Latin-1: "\251" is the copyright sign of the item names
		const String& property;
		Value::Type kind;
	} ITEMS[] = {
		{"\251nam", MediaInfo::PROP_NAME, Value::TYPE_STRING},
		{"\251alb", MediaInfo::PROP_ALBUM, Value::TYPE_STRING},
		{"\251ART", MediaInfo::PROP_ARTIST, Value::TYPE_STRING},
		{"aART", MediaInfo::PROP_ALBUM_ARTIST, Value::TYPE_STRING},
		{"sonm", MediaInfo::PROP_NAME_SORT, Value::TYPE_STRING},
		{"soal", MediaInfo::PROP_ALBUM_SORT, Value::TYPE_STRING},
		{"soar", MediaInfo::PROP_ARTIST_SORT, Value::TYPE_STRING},
		{"soaa", MediaInfo::PROP_ALBUM_ARTIST_SORT, Value::TYPE_STRING},
		{"\251wrt", MediaInfo::PROP_COMPOSER, Value::TYPE_STRING},
		{"soco", MediaInfo::PROP_COMPOSER_SORT, Value::TYPE_STRING},
		{"disk", MediaInfo::PROP_ALBUM_VOLUME_NUMBER, Value::TYPE_NUMBER},
		{"trkn", MediaInfo::PROP_TRACK_NUMBER, Value::TYPE_NUMBER},
		{"tvsh", MediaInfo::PROP_SHOW_NAME, Value::TYPE_STRING},
		{"sosn", MediaInfo::PROP_SHOW_NAME_SORT, Value::TYPE_STRING},
		// Stored as integers: read as text they would give empty values.
		{"tvsn", MediaInfo::PROP_SHOW_SEASON_NUMBER, Value::TYPE_NUMBER},
		{"tves", MediaInfo::PROP_SHOW_EPISODE_NUMBER, Value::TYPE_NUMBER},
		{"covr", MediaInfo::PROP_ARTWORK, Value::TYPE_BUFFER},
		{"pgap", MediaInfo::PROP_GAPLESS, Value::TYPE_BOOLEAN},
		{"desc", MediaInfo::PROP_DESCRIPTION, Value::TYPE_STRING},
		{"\251lyr", MediaInfo::PROP_LYRICS, Value::TYPE_STRING},
		{"cprt", MediaInfo::PROP_COPYRIGHT, Value::TYPE_STRING},
		{"\251gen", MediaInfo::PROP_GENRE, Value::TYPE_STRING},
		{"\251day", MediaInfo::PROP_YEAR, Value::TYPE_STRING},
	};
	for (const auto& item: ITEMS)
	{
		if (item.kind == Value::TYPE_BUFFER && !withArtwork)
			continue;
		processTag(itemKey(item.key), item.property, item.kind);
	}

	// "2009-05-01T07:00:00Z" and "2009" both give the year 2009.
	const Value& year = mediaInfo->property(MediaInfo::PROP_YEAR);
	if (year.type() == Value::TYPE_STRING)
	{
		const String text = year.stringValue().substr(0, 4);
		mediaInfo->removeProperty(MediaInfo::PROP_YEAR);
		mediaInfo->setProperty(MediaInfo::PROP_YEAR, Value(text.toInt(0)));
	}
}

void MP4Import::processTag(const TagLib::String& key, const String& property, Value::Type kind)
{
	const TagLib::MP4::ItemMap& items = tag->itemMap();
	auto it = items.find(key);
	if (it == items.end())
		return;
	const TagLib::MP4::Item& item = it->second;
	Value value;
	switch (kind)
	{
	case Value::TYPE_STRING:
	{
		const TagLib::StringList strings = item.toStringList();
		if (!strings.isEmpty())
			value = Value(String(strings.front().to8Bit(true)));
		break;
	}
	case Value::TYPE_NUMBER:
		// Track and disc are pairs: the first number, not the total.
		value = Value(key == "trkn" || key == "disk" ? item.toIntPair().first : item.toInt());
		break;
	case Value::TYPE_BOOLEAN:
		value = Value(item.toBool());
		break;
	case Value::TYPE_BUFFER:
	{
		const TagLib::MP4::CoverArtList pictures = item.toCoverArtList();
		if (!pictures.isEmpty())
		{
			const TagLib::ByteVector bytes = pictures.front().data();
			value = Value(Buffer(bytes.begin(), bytes.end()), mimeTypeOf(pictures.front().format()));
		}
		break;
	}
	default:
		break;
	}
	mediaInfo->setProperty(property, value);
}

void MP4Import::processProperties()
{
	if (properties->isEncrypted())
		mediaInfo->setProperty(MediaInfo::PROP_ENCRYPTED, Value(true));
	MediaInfo::Stream::Ptr stream(new MediaInfo::Stream(MediaInfo::Stream::TYPE_AUDIO, "audio_0"));
	AudioProperties::copyAll(*properties, mediaInfo, stream);
	stream->setProperty(MediaInfo::PROP_CODEC_DESCRIPTION, Value(formatDescription()));
	stream->setProperty(MediaInfo::PROP_MIME_TYPE,
		Value(getType() == TYPE_APPLE_LOSSLESS ? "audio/x-alac" : "audio/mpeg"));
	mediaInfo->addStream(stream);
}

int MP4Import::getType() const
{
	// Only the first track of the movie is looked at. TagLib's own atom
	// classes are not exported by its shared library: the few boxes on the
	// way to the sample description are walked here.
	TagLib::File* file = fileRef.file();
	if (!file)
		return 0;
	Box whole;
	whole.end = file->length();
	Box sampleDescription;
	if (!findPath(*file, whole, {"moov", "trak", "mdia", "minf", "stbl", "stsd"}, sampleDescription))
		return 0;
	// The entries follow the version, flags and entry count.
	sampleDescription.start += 8;
	Box entry;
	return findChild(*file, sampleDescription, "alac", entry) ? TYPE_APPLE_LOSSLESS : 0;
}

String MP4Import::formatDescription() const
{
	return getType() == TYPE_APPLE_LOSSLESS ? "MPEG-4 Apple Lossless" : "MPEG-4 AAC";
}

} } } // namespace Vornex::Tindral::Model
