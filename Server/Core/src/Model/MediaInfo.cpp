/*
 * Models what is known about a media file: a property container for the file, a list of streams
 * with containers of their own, and values derived from both. Streams reach their record through
 * parent, which addStream sets and averageBitrate reads, so bitrates make sense only once the
 * streams are attached. Other methods derive durations, missing codecs, error texts and the
 * normalised values that MediaInfoStore writes to its search index. Lookups tolerate missing
 * properties by falling back to an empty Value.
 */
#include "Vornex/Tindral/Model/MediaInfo.h"

#include "Vornex/Tindral/Core/FileUtil.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/Compare.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <map>

using Vornex::Foundation::Map;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;

namespace Vornex {
namespace Tindral {
namespace Model {

namespace {

// Shared by the whole process and atomic, because one thread may install a reporter while another
// builds an error message. Null means nobody is told.
std::atomic<MediaInfo::MissingCodecReporter> missingCodecReporter(nullptr);

} // namespace

// These texts are also the keys under which MediaInfoStore saves properties, so changing one makes
// values in existing databases unreachable under the constant. The text may differ from the
// constant's name: PROP_H264_LEVEL is "Level".
const String MediaInfo::PROP_MIME_TYPE("MimeType");
const String MediaInfo::PROP_CODEC_DESCRIPTION("CodecDescription");
const String MediaInfo::PROP_CODEC_DESCRIPTION_SHORT("CodecDescriptionShort");
const String MediaInfo::PROP_CAPS("Caps");
const String MediaInfo::PROP_LANGUAGE_CODE("LanguageCode");
const String MediaInfo::PROP_LANGUAGE_NAME("LanguageName");
const String MediaInfo::PROP_MAXIMUM_BITRATE("MaxBitrate");
const String MediaInfo::PROP_MINIMUM_BITRATE("MinBitrate");
const String MediaInfo::PROP_BITRATE("Bitrate");
const String MediaInfo::PROP_NOMINAL_BITRATE("NominalBitrate");
const String MediaInfo::PROP_AVERAGE_BITRATE("AverageBitrate");
const String MediaInfo::PROP_ENCODER("Encoder");
const String MediaInfo::PROP_DATA_DELAY("DataDelay");
const String MediaInfo::PROP_MISSING_PLUGIN("MissingPlugin");
const String MediaInfo::PROP_MISSING_TIMESTAMPS("MissingTimestamps");
const String MediaInfo::PROP_SEEKABLE("Seekable");
const String MediaInfo::PROP_WIDTH("Width");
const String MediaInfo::PROP_HEIGHT("Height");
const String MediaInfo::PROP_PIXEL_ASPECT_RATIO("PixelAspectRatio");
const String MediaInfo::PROP_FRAMERATE("Framerate");
const String MediaInfo::PROP_INTERLACE("Interlace");
const String MediaInfo::PROP_ROTATION("Rotation");
const String MediaInfo::PROP_H264_LEVEL("Level");
const String MediaInfo::PROP_H264_PROFILE("Profile");
const String MediaInfo::PROP_H264_NUM_REF_FRAMES("NumRefFrames");
const String MediaInfo::PROP_H264_IDR_FRAME_PRESENT("IDRFramePresent");
const String MediaInfo::PROP_MPEG_VERSION("MpegVersion");
const String MediaInfo::PROP_DIVX_VERSION("DivXVersion");
const String MediaInfo::PROP_CHANNELS("Channels");
const String MediaInfo::PROP_SAMPLE_RATE("SampleRate");
const String MediaInfo::PROP_MPEG_1_LAYER("Mpeg1Layer");
const String MediaInfo::PROP_SUBTITLE_REFERENCE("SubtitleReference");
const String MediaInfo::PROP_EXTERNAL("External");
const String MediaInfo::PROP_ENCRYPTED("Encrypted");
const String MediaInfo::PROP_FORMAT_DESCRIPTION("FormatDescription");
const String MediaInfo::PROP_FORMAT_DESCRIPTION_SHORT("FormatDescriptionShort");
const String MediaInfo::PROP_DURATION("Duration");
const String MediaInfo::PROP_NAME("Name");
const String MediaInfo::PROP_NAME_SORT("NameSort");
const String MediaInfo::PROP_ARTIST("Artist");
const String MediaInfo::PROP_ARTIST_SORT("ArtistSort");
const String MediaInfo::PROP_ALBUM_ARTIST("AlbumArtist");
const String MediaInfo::PROP_ALBUM_ARTIST_SORT("AlbumArtistSort");
const String MediaInfo::PROP_ALBUM("Album");
const String MediaInfo::PROP_ALBUM_SORT("AlbumSort");
const String MediaInfo::PROP_COMPOSER("Composer");
const String MediaInfo::PROP_COMPOSER_SORT("ComposerSort");
const String MediaInfo::PROP_TRACK_NUMBER("TrackNumber");
const String MediaInfo::PROP_TRACK_COUNT("TrackCount");
const String MediaInfo::PROP_ALBUM_VOLUME_NUMBER("AlbumVolumeNumber");
const String MediaInfo::PROP_ALBUM_VOLUME_COUNT("AlbumVolumeCount");
const String MediaInfo::PROP_GENRE("Genre");
const String MediaInfo::PROP_SHOW_NAME("ShowName");
const String MediaInfo::PROP_SHOW_NAME_SORT("ShowNameSort");
const String MediaInfo::PROP_SHOW_EPISODE_NUMBER("ShowEpisodeNumber");
const String MediaInfo::PROP_SHOW_SEASON_NUMBER("ShowSeasonNumber");
const String MediaInfo::PROP_YEAR("Year");
const String MediaInfo::PROP_DATE("Date");
const String MediaInfo::PROP_TIMESTAMP("Timestamp");
const String MediaInfo::PROP_COPYRIGHT("Copyright");
const String MediaInfo::PROP_COMMENT("Comment");
const String MediaInfo::PROP_DESCRIPTION("Description");
const String MediaInfo::PROP_LYRICS("Lyrics");
const String MediaInfo::PROP_ARTWORK("Artwork");
const String MediaInfo::PROP_ARTWORK_HASH("ArtworkHash");
const String MediaInfo::PROP_GAPLESS("Gapless");
const String MediaInfo::PROP_GUESSED_NAME("GuessedName");
const String MediaInfo::PROP_GUESSED_SHOW_NAME("GuessedShowName");
const String MediaInfo::PROP_GUESSED_YEAR("GuessedYear");
const String MediaInfo::PROP_SNAPSHOT("Snapshot");
const String MediaInfo::PROP_SNAPSHOT_HASH("SnapshotHash");
// The IDX names are the ones indexedProperty accepts. Their values are computed from other
// properties on request, not looked up under these names.
const String MediaInfo::PROP_IDX_NAME("IDX_Name");
const String MediaInfo::PROP_IDX_SHOW_NAME("IDX_ShowName");
const String MediaInfo::PROP_IDX_SHOW_SEASON("IDX_ShowSeason");
const String MediaInfo::PROP_IDX_ARTIST("IDX_Artist");
const String MediaInfo::PROP_IDX_ALBUM("IDX_Album");
const String MediaInfo::PROP_IDX_ALBUM_ARTIST("IDX_AlbumArtist");
const String MediaInfo::PROP_IDX_GENRE("IDX_Genre");
const String MediaInfo::PROP_IDX_YEAR("IDX_Year");

namespace {

// Strict about type: a missing property, or one that holds a number or text, reads as false.
bool boolProperty(const PropertyContainer& container, const String& name)
{
	const Value& value = container.property(name, Value::emptyValue());
	return value.type() == Value::TYPE_BOOLEAN && value.boolValue();
}

// There is no type check here. averageBitrate relies on a missing property coming out as 0, which
// it takes to mean unknown.
Poco::Int64 intProperty(const PropertyContainer& container, const String& name)
{
	return container.property(name, Value::emptyValue()).intValue();
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int clampToInt(Poco::Int64 value)
{
	// Tag values come from files; keep absurd ones from overflowing.
	if (value > std::numeric_limits<int>::max())
		return std::numeric_limits<int>::max();
	if (value < std::numeric_limits<int>::min())
		return std::numeric_limits<int>::min();
	return static_cast<int>(value);
}

String sortKey(const String& text)
{
	return Core::FileUtil::sortify(text, true);
}

String stringProperty(const PropertyContainer& container, const String& name)
	/// The text when the property is a string, else empty.
{
	const Value& value = container.property(name, Value::emptyValue());
	return value.type() == Value::TYPE_STRING ? value.stringValue() : String();
}

String sortTagOrKey(const PropertyContainer& container, const String& sortName, const String& name)
	/// A sort tag as it is, else the sort key of the plain tag.
{
	String text = stringProperty(container, sortName);
	// An empty sort tag counts as missing, so the plain tag still supplies a key.
	if (text.empty())
		text = sortKey(stringProperty(container, name));
	return text;
}

const char* streamTypeText(int type)
{
	switch (type)
	{
	case MediaInfo::Stream::TYPE_UNKNOWN:
		return "Unkown";
	case MediaInfo::Stream::TYPE_VIDEO:
		return "Video";
	case MediaInfo::Stream::TYPE_AUDIO:
		return "Audio";
	case MediaInfo::Stream::TYPE_SUBTITLE:
		return "Subtitle";
	case MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE:
		return "SubtitleReference";
	// A type cast from a stored number may match no enumerator; it prints as nothing.
	default:
		return "";
	}
}

} // namespace

//
// MediaInfo::Stream
//

MediaInfo::Stream::Stream(Type streamType, const String& streamName):
	type(streamType),
	name(streamName)
{
}

MediaInfo::Stream::Stream(const String& streamName):
	type(TYPE_UNKNOWN),
	name(streamName)
{
}

MediaInfo::Stream::~Stream()
{
}

// Estimates the stream's bitrate from its own figures and, where these do not settle it, from the
// rate of the whole record. Video starts from the record's rate, audio from its own; types other
// than these two give 0. The result is computed anew on each call, and calculateBitrates saves it
// as a property.
int MediaInfo::Stream::averageBitrate() const
{
	const Poco::Int64 bitrate = intProperty(*this, PROP_BITRATE);
	const Poco::Int64 nominal = intProperty(*this, PROP_NOMINAL_BITRATE);
	// Null for a stream that belongs to no record; the branches below then work without the
	// record's rate.
	MediaInfo::Ptr record = parent.get();

	if (type == TYPE_VIDEO)
	{
		Poco::Int64 total = record ? intProperty(*record, PROP_BITRATE) : 0;
		if (total > 0)
		{
			// The remainder belongs to this stream only if it is the sole video. With a record
			// rate of 5000000 and one audio stream of 192000, total becomes 4808000. The nested
			// calls end there, since the audio branch asks no other stream for its rate. They also
			// cannot return the record's own rate, because audio uses that only when there is no
			// video.
			const StreamList videos = record->streamsOfType(TYPE_VIDEO);
			if (videos.size() == 1 && videos[0].get() == this)
			{
				const StreamList audios = record->streamsOfType(TYPE_AUDIO);
				for (StreamList::const_iterator it = audios.begin(); it != audios.end(); ++it)
					total -= (*it)->averageBitrate();
			}
		}
		// The nominal rate is a last resort, used when neither the stream nor the record gives a
		// figure.
		if (nominal > 0 && bitrate == 0 && total == 0)
			return clampToInt(nominal);
		// The stream's own figure wins when it lies just below the remainder. Against 4808000, a
		// bitrate of 4750000 is 58000 lower and is returned; 4000000 is 808000 lower, so the
		// remainder is returned instead.
		if (bitrate != 0 && bitrate < total && total - bitrate < 102400)
			return clampToInt(bitrate);
		return clampToInt(total);
	}

	if (type == TYPE_AUDIO)
	{
		// A measured rate close to the nominal one is reported as nominal: 189500 against 192000
		// gives 192000. At 128000 against 192000 the gap is 64000, so the measured rate stands.
		if (bitrate > 0 && nominal > 0)
			return clampToInt(std::llabs(nominal - bitrate) < 20000 ? nominal : bitrate);
		if (bitrate > 0)
			return clampToInt(bitrate);
		if (nominal > 0)
			return clampToInt(nominal);
		// In a record without video, a sole audio stream is credited with the whole rate of the
		// record.
		if (record && !record->videoStream())
		{
			const StreamList audios = record->streamsOfType(TYPE_AUDIO);
			if (audios.size() == 1 && audios[0].get() == this)
				return clampToInt(intProperty(*record, PROP_BITRATE));
		}
		return 0;
	}

	return 0;
}

String MediaInfo::Stream::toString() const
{
	String text("Name: ");
	text += name;
	text += ", Type: ";
	text += streamTypeText(type);
	const String propertyText = MediaInfo::propertyMapToString(properties());
	if (!propertyText.empty())
	{
		text += ", ";
		text += propertyText;
	}
	return text;
}

//
// MediaInfo
//

MediaInfo::MediaInfo():
	type(TYPE_GENERIC),
	doNotStore(false)
{
}

MediaInfo::~MediaInfo()
{
}

// The stream must not be null. Only its parent is redirected, so a stream that still sits in
// another record's list should be removed there first.
void MediaInfo::addStream(const Stream::Ptr& stream)
{
	stream->parent = this;
	streams.push_back(stream);
}

void MediaInfo::removeStream(const Stream::Ptr& stream)
{
	// Cleared before the erase, since the argument may refer to the very list element that is
	// erased. It is also cleared when the stream is not in the list.
	stream->parent = static_cast<MediaInfo*>(nullptr);
	StreamList::ContainerType& list = *streams;
	StreamList::iterator it = std::find(list.begin(), list.end(), stream);
	if (it != list.end())
		list.erase(it);
}

// The first match in list order is returned, or a null pointer if there is none. Names are not
// checked for uniqueness when streams are added.
MediaInfo::Stream::Ptr MediaInfo::streamWithName(const String& name) const
{
	for (StreamList::const_iterator it = streams.begin(); it != streams.end(); ++it)
	{
		if (*it && (*it)->name == name)
			return *it;
	}
	return Stream::Ptr();
}

// The list is new but shares the stream objects, so a caller may remove streams from the record
// while iterating over the result.
MediaInfo::StreamList MediaInfo::streamsOfType(Stream::Type streamType) const
{
	StreamList result;
	for (StreamList::const_iterator it = streams.begin(); it != streams.end(); ++it)
	{
		if (*it && (*it)->type == streamType)
			result.push_back(*it);
	}
	return result;
}

// With several video streams the first in list order is taken, and initialTime depends on that
// choice.
MediaInfo::Stream::Ptr MediaInfo::videoStream() const
{
	for (StreamList::const_iterator it = streams.begin(); it != streams.end(); ++it)
	{
		if (*it && (*it)->type == Stream::TYPE_VIDEO)
			return *it;
	}
	return Stream::Ptr();
}

// A missing duration, or one that is not a number, counts as 0.
double MediaInfo::duration() const
{
	const Value& value = property(PROP_DURATION, Value::emptyValue());
	return value.type() == Value::TYPE_NUMBER ? value.numberValue() : 0.0;
}

bool MediaInfo::encrypted() const
{
	const Value& value = property(PROP_ENCRYPTED, Value::emptyValue());
	return value.type() == Value::TYPE_BOOLEAN ? value.boolValue() : false;
}

// Only the first video stream's delay counts. A record without video, or whose video has no delay,
// starts at 0.
double MediaInfo::initialTime() const
{
	Stream::Ptr video = videoStream();
	if (video && video->hasProperty(PROP_DATA_DELAY))
		return video->property(PROP_DATA_DELAY, Value::emptyValue()).numberValue();
	return 0.0;
}

double MediaInfo::adjustedDuration() const
{
	const double total = duration();
	// MPEG transport and program streams report the span from their first
	// clock reference to their last, not the time at their end: less the
	// initial time, every such playlist ended short of its media (0.7 s for
	// ffmpeg's transport streams).
	const String& type = property(PROP_MIME_TYPE, Value::emptyValue()).stringValue();
	if (type == "video/mpegts" || type == "video/mpeg")
		return total > 0.0 ? total : 0.0;
	const double initial = initialTime();
	// A total of 100 with an initial time of 1.5 gives 98.5. A delay as long as the total or
	// longer gives 0, not a negative length.
	return total > initial ? total - initial : 0.0;
}

// The record's own flag stands for the demuxer and a stream's flag for its codec, as errorMessage
// words them; one of either is enough.
bool MediaInfo::hasMissingPlugins() const
{
	if (boolProperty(*this, PROP_MISSING_PLUGIN))
		return true;
	for (StreamList::const_iterator it = streams.begin(); it != streams.end(); ++it)
	{
		if (*it && boolProperty(**it, PROP_MISSING_PLUGIN))
			return true;
	}
	return false;
}

// An empty streamNames means no filter. Because the result is a set, two streams that lack the
// same codec give one entry. The record's own flag is not looked at, so a missing demuxer does not
// show up here.
Set<String> MediaInfo::missingCodecs(const Set<String>& streamNames) const
{
	Set<String> codecs;
	for (StreamList::const_iterator it = streams.begin(); it != streams.end(); ++it)
	{
		if (!*it)
			continue;
		if (!streamNames.empty() && !streamNames.contains((*it)->name))
			continue;
		if (boolProperty(**it, PROP_MISSING_PLUGIN))
			codecs->insert((*it)->property(PROP_CODEC_DESCRIPTION_SHORT, Value::emptyValue()).stringValue());
	}
	return codecs;
}

// Replaces the reporter for every MediaInfo; null switches reporting off. The reporter runs on
// whichever thread calls errorMessage.
void MediaInfo::setMissingCodecReporter(MissingCodecReporter reporter)
{
	missingCodecReporter = reporter;
}

// Builds the text for the user, empty when there is nothing to report. A missing demuxer takes
// precedence: the codec list is then neither built nor reported. The record's parsing errors
// follow in both cases, one to a line. streamNames narrows the codec part only.
String MediaInfo::errorMessage(const Set<String>& streamNames) const
{
	String message;
	if (boolProperty(*this, PROP_MISSING_PLUGIN))
	{
		message = "Missing demuxer plugin: ";
		message += property(PROP_FORMAT_DESCRIPTION_SHORT, Value::emptyValue()).stringValue();
	}
	else
	{
		const Set<String> codecs = missingCodecs(streamNames);
		String list;
		for (Set<String>::const_iterator it = codecs.begin(); it != codecs.end(); ++it)
		{
			if (it != codecs.begin())
				list += ", ";
			list += *it;
		}
		if (!list.empty())
		{
			const String& product = Core::InfoUtil::instance()->applicationName;
			message = product;
			message += " is missing codec";
			if (codecs.size() > 1)
				message += "s";
			message += ": ";
			message += list;
			message += ". Please see ";
			message += product;
			message += " properties, this can most likely be resolved.";
			// Loaded once into a local, so a concurrent change to null cannot slip in between test
			// and call. The reporter runs on each errorMessage call that finds missing codecs, so
			// asking for the text has a side effect.
			if (MissingCodecReporter reporter = missingCodecReporter.load())
				reporter(list);
		}
	}
	for (Set<String>::const_iterator it = errors.begin(); it != errors.end(); ++it)
	{
		if (!message.empty())
			message += "\n";
		message += *it;
	}
	return message;
}

// Copies field by field, so a member added to MediaInfo or Stream must be added here too. Null
// list entries are dropped, which can make the copy's list shorter.
MediaInfo::Ptr MediaInfo::deepCopy() const
{
	Ptr copy(new MediaInfo);
	copy->errors = errors;
	copy->properties() = properties();
	copy->type = type;
	copy->resourceHash = resourceHash;
	copy->doNotStore = doNotStore;
	for (StreamList::const_iterator it = streams.begin(); it != streams.end(); ++it)
	{
		if (!*it)
			continue;
		// New stream objects are needed because each has just one parent; addStream points them at
		// the copy and leaves the originals with this record.
		Stream::Ptr stream(new Stream((*it)->type, (*it)->name));
		stream->properties() = (*it)->properties();
		copy->addStream(stream);
	}
	return copy;
}

// The result goes to AverageBitrate, while averageBitrate reads only Bitrate and NominalBitrate.
// The order of streams therefore does not matter, and a repeated call gives the same values.
void MediaInfo::calculateBitrates()
{
	for (StreamList::const_iterator it = streams.begin(); it != streams.end(); ++it)
	{
		if (*it)
			(*it)->setProperty(PROP_AVERAGE_BITRATE, Value((*it)->averageBitrate()));
	}
}

// These names must stay in step with the branches of indexedProperty and with the column table in
// MediaInfoStore.
const Set<String>& MediaInfo::indexedPropertyNames()
{
	static const Set<String> names{
		PROP_IDX_NAME, PROP_IDX_SHOW_NAME, PROP_IDX_SHOW_SEASON, PROP_IDX_ARTIST,
		PROP_IDX_ALBUM, PROP_IDX_ALBUM_ARTIST, PROP_IDX_GENRE, PROP_IDX_YEAR
	};
	return names;
}

// Computes the lower-case text that is stored in the search index. The store compares it for exact
// equality, so search values have to be in the same form. A name outside the IDX set, or a
// property that is absent, gives an empty string.
String MediaInfo::indexedProperty(const String& name) const
{
	String text;
	if (name == PROP_IDX_NAME)
	{
		// Sources in order of preference: the sort tag, the key of the plain name, then the key of
		// the guessed name. The show name below follows the same scheme.
		text = sortTagOrKey(*this, PROP_NAME_SORT, PROP_NAME);
		if (text.empty())
			text = sortKey(stringProperty(*this, PROP_GUESSED_NAME));
	}
	else if (name == PROP_IDX_SHOW_NAME)
	{
		text = sortTagOrKey(*this, PROP_SHOW_NAME_SORT, PROP_SHOW_NAME);
		if (text.empty())
			text = sortKey(stringProperty(*this, PROP_GUESSED_SHOW_NAME));
	}
	else if (name == PROP_IDX_SHOW_SEASON)
	{
		// The season may be held as text or as a number, and the stored type decides how it is
		// read; another type leaves the index value empty.
		if (hasProperty(PROP_SHOW_SEASON_NUMBER, Value::TYPE_STRING))
			text = sortKey(stringProperty(*this, PROP_SHOW_SEASON_NUMBER));
		if (text.empty() && hasProperty(PROP_SHOW_SEASON_NUMBER, Value::TYPE_NUMBER))
			text = String::number(property(PROP_SHOW_SEASON_NUMBER, Value::emptyValue()).intValue(), 3);
	}
	else if (name == PROP_IDX_ARTIST)
	{
		text = sortTagOrKey(*this, PROP_ARTIST_SORT, PROP_ARTIST);
	}
	else if (name == PROP_IDX_ALBUM)
	{
		text = sortTagOrKey(*this, PROP_ALBUM_SORT, PROP_ALBUM);
	}
	else if (name == PROP_IDX_ALBUM_ARTIST)
	{
		text = sortTagOrKey(*this, PROP_ALBUM_ARTIST_SORT, PROP_ALBUM_ARTIST);
	}
	else if (name == PROP_IDX_GENRE)
	{
		text = sortKey(stringProperty(*this, PROP_GENRE));
	}
	else if (name == PROP_IDX_YEAR)
	{
		// Only a numeric year is indexed; a year held as text gives an empty value.
		if (hasProperty(PROP_YEAR, Value::TYPE_NUMBER))
			text = String::number(property(PROP_YEAR, Value::emptyValue()).intValue());
	}
	return text.toLowerCase();
}

String MediaInfo::propertyMapToString(const PropertyMap& properties)
{
	// Sorted into an ordered map first, so the text does not depend on the iteration order of
	// PropertyMap.
	const std::map<String, Value, Compare> ordered(properties.begin(), properties.end());
	String text;
	for (std::map<String, Value, Compare>::const_iterator it = ordered.begin(); it != ordered.end(); ++it)
	{
		if (it != ordered.begin())
			text += ", ";
		text += it->first;
		text += ": ";
		text += it->second.toString();
	}
	return text;
}

String MediaInfo::toString() const
{
	String text;
	if (streams.empty())
	{
		text = "No Streams";
	}
	else
	{
		text = "Streams:\n";
		for (StreamList::const_iterator it = streams.begin(); it != streams.end(); ++it)
		{
			text += "    ";
			text += *it ? (*it)->toString() : String("(null)");
			text += "\n";
		}
	}
	const String propertyText = propertyMapToString(properties());
	if (!propertyText.empty())
	{
		// The stream list ends in a newline, so the properties start a line of their own; "No
		// Streams" does not, and gets a comma instead.
		if (!text.endsWith("\n"))
			text += ", ";
		text += "Properties: ";
		if (encrypted())
			text += "encrypted, ";
		text += propertyText;
	}
	// Trimming removes the newline left behind when there are streams but no properties.
	return text.trim();
}

} } } // namespace Vornex::Tindral::Model
