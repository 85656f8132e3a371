/*
 * Checks the in-memory record of a media file: its streams, its properties and the texts and
 * numbers derived from them. Two small helpers build an empty record and attach streams to it, so
 * each test starts from a fresh record and sets just the properties it needs. Several derived
 * values need both sides of the link, since a stream reads its record to estimate a bitrate and a
 * record reads its video stream to adjust its duration. The later tests cover the values used for
 * indexing, the order of property keys, and the text form, which prints properties in that order.
 */
#include "Vornex/Tindral/Model/Compare.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::Compare;
using Vornex::Tindral::Model::Fraction;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::Value;

typedef MediaInfo::Stream Stream;

namespace {

MediaInfo::Ptr newRecord()
{
	return MediaInfo::Ptr(new MediaInfo);
}

// Hands the stream back so that the test holds its own reference. That reference keeps the stream
// usable after it is removed or its record is gone, which the ownership tests depend on.
Stream::Ptr addStream(const MediaInfo::Ptr& record, Stream::Type type, const char* name)
{
	Stream::Ptr stream(new Stream(type, name));
	record->addStream(stream);
	return stream;
}

} // namespace

TEST(MediaInfoTest, NewRecordIsEmpty)
{
	MediaInfo::Ptr record = newRecord();
	EXPECT_EQ(MediaInfo::TYPE_GENERIC, record->type);
	EXPECT_TRUE(record->streams.empty());
	EXPECT_TRUE(record->errors.empty());
	EXPECT_TRUE(record->properties().empty());
	EXPECT_EQ("", record->resourceHash);
	EXPECT_FALSE(record->doNotStore);
	EXPECT_TRUE(record->videoStream().isNull());
	// With no video stream there is no delay to read, so the initial time is zero.
	EXPECT_EQ(0.0, record->initialTime());
	EXPECT_FALSE(record->hasMissingPlugins());
	EXPECT_TRUE(record->missingCodecs(Set<String>()).empty());
	EXPECT_EQ("", record->errorMessage(Set<String>()));
	EXPECT_EQ("No Streams", record->toString());

	// The flag on the record itself is enough, even with no streams. MissingCodecsAndErrorMessage
	// covers the other route, where only a stream carries it.
	record->setProperty(MediaInfo::PROP_MISSING_PLUGIN, true);
	EXPECT_TRUE(record->hasMissingPlugins());
}

TEST(MediaInfoTest, StreamsKnowTheirRecordWhileItLives)
{
	MediaInfo::Ptr record = newRecord();
	Stream::Ptr video = addStream(record, Stream::TYPE_VIDEO, "v0");
	Stream::Ptr audio1 = addStream(record, Stream::TYPE_AUDIO, "a1");
	Stream::Ptr audio2 = addStream(record, Stream::TYPE_AUDIO, "a2");
	Stream::Ptr byName(new Stream("byName"));
	EXPECT_EQ(Stream::TYPE_UNKNOWN, byName->type);

	// The first get() turns the parent link into a counted pointer and the second yields the raw
	// address, so this compares identity and not contents.
	EXPECT_EQ(record.get(), video->parent.get().get());
	EXPECT_EQ(video.get(), record->videoStream().get());
	EXPECT_EQ(audio2.get(), record->streamWithName("a2").get());
	// Stream names are matched with case, so "A2" does not find "a2".
	EXPECT_TRUE(record->streamWithName("A2").isNull());
	// Streams of one type come back in the order they were added; the index checks below rely on
	// it.
	MediaInfo::StreamList audios = record->streamsOfType(Stream::TYPE_AUDIO);
	ASSERT_EQ(2u, audios.size());
	EXPECT_EQ(audio1.get(), audios[0].get());
	EXPECT_EQ(audio2.get(), audios[1].get());

	record->removeStream(audio1);
	EXPECT_TRUE(audio1->parent.get().isNull());
	EXPECT_EQ(2u, record->streams.size());

	// Removing a stream of another record still clears its parent.
	MediaInfo::Ptr other = newRecord();
	Stream::Ptr foreign = addStream(other, Stream::TYPE_AUDIO, "a2");
	// The foreign stream has the same name as audio2, yet the record keeps both of its own
	// streams. Removal therefore goes by the stream object and not by its name. The other record
	// still lists the stream although its parent is now cleared.
	record->removeStream(foreign);
	EXPECT_TRUE(foreign->parent.get().isNull());
	EXPECT_EQ(2u, record->streams.size());
	EXPECT_EQ(1u, other->streams.size());

	// The parent link does not own the record. If it did, record and streams would keep each other
	// alive, and the video held here would still see a parent.
	record.reset();
	EXPECT_TRUE(video->parent.get().isNull());
}

TEST(MediaInfoTest, TypedReadersFallBackOnOtherKinds)
{
	MediaInfo::Ptr record = newRecord();
	// Readers do not convert between kinds: the text "120" is no duration and the integer 1 is no
	// boolean, so both give the default value.
	record->setProperty(MediaInfo::PROP_DURATION, "120");
	record->setProperty(MediaInfo::PROP_ENCRYPTED, 1);
	EXPECT_EQ(0.0, record->duration());
	EXPECT_FALSE(record->encrypted());

	record->setProperty(MediaInfo::PROP_DURATION, 120.5);
	record->setProperty(MediaInfo::PROP_ENCRYPTED, true);
	EXPECT_EQ(120.5, record->duration());
	EXPECT_TRUE(record->encrypted());
	EXPECT_EQ(120.5, record->adjustedDuration());

	Stream::Ptr video = addStream(record, Stream::TYPE_VIDEO, "v");
	// The delay of the video stream becomes the initial time and is taken off the duration: 120.5
	// - 0.5 = 120.0.
	video->setProperty(MediaInfo::PROP_DATA_DELAY, 0.5);
	EXPECT_EQ(0.5, record->initialTime());
	EXPECT_EQ(120.0, record->adjustedDuration());

	// A delay equal to the duration leaves nothing, and a larger one is held at zero: 120.5 -
	// 130.0 would be -9.5, but the result is 0.0.
	video->setProperty(MediaInfo::PROP_DATA_DELAY, 120.5);
	EXPECT_EQ(0.0, record->adjustedDuration());
	video->setProperty(MediaInfo::PROP_DATA_DELAY, 130.0);
	EXPECT_EQ(0.0, record->adjustedDuration());

	// A transport or program stream's duration is the span of its clocks,
	// however late its pictures begin.
	video->setProperty(MediaInfo::PROP_DATA_DELAY, 0.7);
	for (const char* type : {"video/mpegts", "video/mpeg"})
	{
		record->setProperty(MediaInfo::PROP_MIME_TYPE, type);
		EXPECT_EQ(120.5, record->adjustedDuration()) << type;
	}
	// Any delay counts again once the container is neither of those two: 120.5 - 0.7 = 119.8. That
	// difference has no exact binary form, hence the tolerant comparison.
	record->setProperty(MediaInfo::PROP_MIME_TYPE, "video/x-matroska");
	EXPECT_DOUBLE_EQ(119.8, record->adjustedDuration());
}

TEST(MediaInfoTest, MissingCodecsAndErrorMessage)
{
	MediaInfo::Ptr record = newRecord();
	Stream::Ptr video = addStream(record, Stream::TYPE_VIDEO, "v");
	Stream::Ptr audio = addStream(record, Stream::TYPE_AUDIO, "a");
	Stream::Ptr other = addStream(record, Stream::TYPE_AUDIO, "b");
	video->setProperty(MediaInfo::PROP_MISSING_PLUGIN, true);
	video->setProperty(MediaInfo::PROP_CODEC_DESCRIPTION_SHORT, "VC-1");
	audio->setProperty(MediaInfo::PROP_MISSING_PLUGIN, false);
	audio->setProperty(MediaInfo::PROP_CODEC_DESCRIPTION_SHORT, "AAC");
	// A text "true" is not a boolean, so this stream never counts as missing its plugin. It has no
	// short description either, so a wrong match would show up as an empty entry.
	other->setProperty(MediaInfo::PROP_MISSING_PLUGIN, "true");

	// The record carries no flag of its own here; the answer comes from the video stream.
	EXPECT_TRUE(record->hasMissingPlugins());
	EXPECT_EQ((Set<String>{"VC-1"}), record->missingCodecs(Set<String>()));
	// The argument names the streams to look at, and an empty set means all of them. Stream "a"
	// has its plugin and "nothing" matches no stream, so VC-1 on stream "v" is not reported.
	EXPECT_TRUE(record->missingCodecs(Set<String>{"a", "nothing"}).empty());
	EXPECT_EQ("Quillon is missing codec: VC-1. Please see Quillon properties, this can most likely be resolved.",
		record->errorMessage(Set<String>()));

	// Now two streams lack a codec, which switches the message to the plural. Codecs and errors
	// are both listed in sorted order, not insertion order: AAC precedes VC-1 although the video
	// was added first, and "First" precedes "Second".
	audio->setProperty(MediaInfo::PROP_MISSING_PLUGIN, true);
	record->errors->insert("Second error.");
	record->errors->insert("First error.");
	EXPECT_EQ("Quillon is missing codecs: AAC, VC-1. Please see Quillon properties, this can most likely be resolved.\n"
		"First error.\nSecond error.",
		record->errorMessage(Set<String>()));
	// Limiting the streams to "b" drops the codec sentence but keeps the errors, because errors
	// belong to the record and not to a stream.
	EXPECT_EQ("First error.\nSecond error.", record->errorMessage(Set<String>{"b"}));

	// A missing demuxer never lists codecs; a stream without a short
	// description contributes an empty text.
	record->setProperty(MediaInfo::PROP_MISSING_PLUGIN, true);
	record->setProperty(MediaInfo::PROP_FORMAT_DESCRIPTION_SHORT, "MXF");
	EXPECT_EQ("Missing demuxer plugin: MXF\nFirst error.\nSecond error.", record->errorMessage(Set<String>()));
	// The codec set is still computed from the streams while the record's own flag is set; only
	// the message leaves it out.
	video->removeProperty(MediaInfo::PROP_CODEC_DESCRIPTION_SHORT);
	EXPECT_EQ((Set<String>{"", "AAC"}), record->missingCodecs(Set<String>()));
}

TEST(MediaInfoTest, DeepCopySharesNothing)
{
	MediaInfo::Ptr record = newRecord();
	record->type = MediaInfo::TYPE_MUSIC;
	record->resourceHash = "0123456789abcdef0123456789abcdef01234567";
	record->doNotStore = true;
	record->errors->insert("File has caused server crash.");
	record->setProperty(MediaInfo::PROP_SNAPSHOT, Value(Buffer(4), "image/jpeg"));
	// Both streams share one name on purpose. A copy that looked streams up by name would lose one
	// or mix up their types.
	Stream::Ptr first = addStream(record, Stream::TYPE_AUDIO, "same");
	Stream::Ptr second = addStream(record, Stream::TYPE_SUBTITLE, "same");
	first->setProperty(MediaInfo::PROP_CHANNELS, 2);

	MediaInfo::Ptr copy = record->deepCopy();
	EXPECT_NE(record.get(), copy.get());
	EXPECT_EQ(MediaInfo::TYPE_MUSIC, copy->type);
	EXPECT_EQ(record->resourceHash, copy->resourceHash);
	EXPECT_TRUE(copy->doNotStore);
	EXPECT_EQ(record->errors, copy->errors);
	EXPECT_EQ(record->properties(), copy->properties());
	ASSERT_EQ(2u, copy->streams.size());
	EXPECT_EQ(Stream::TYPE_AUDIO, copy->streams[0]->type);
	EXPECT_EQ(Stream::TYPE_SUBTITLE, copy->streams[1]->type);
	EXPECT_EQ("same", copy->streams[1]->name);
	EXPECT_NE(first.get(), copy->streams[0].get());
	// A copied stream must point at the new record. Were it still tied to the original, its
	// bitrate estimate would read the wrong file.
	EXPECT_EQ(copy.get(), copy->streams[0]->parent.get().get());
	EXPECT_EQ(2, copy->streams[0]->property(MediaInfo::PROP_CHANNELS).intValue());

	// Changing the copy at each level, stream property, record property and error set, shows that
	// none of them shares storage with the original.
	copy->streams[0]->setProperty(MediaInfo::PROP_CHANNELS, 6);
	copy->setProperty(MediaInfo::PROP_NAME, "Copy");
	copy->errors->clear();
	EXPECT_EQ(2, first->property(MediaInfo::PROP_CHANNELS).intValue());
	EXPECT_FALSE(record->hasProperty(MediaInfo::PROP_NAME));
	EXPECT_EQ(1u, record->errors.size());
}

TEST(MediaInfoTest, AudioBitrates)
{
	struct Case
	{
		int bitrate;     // 0: absent
		int nominal;     // 0: absent
		int fileBitrate; // 0: absent
		bool secondAudio;
		bool withVideo;
		int expected;
	};
	// A nominal value close to the measured one wins (128500 over 128000), while a distant one
	// (160000) is ignored. The file's bitrate stands in only when the audio is the sole stream; a
	// second audio or a video stream makes the result 0.
	const Case cases[] = {
		{128000, 128500, 0, false, false, 128500},
		{128000, 160000, 0, false, false, 128000},
		{128000, 0, 0, false, false, 128000},
		{0, 96000, 0, false, false, 96000},
		{0, 0, 320000, false, false, 320000},
		{0, 0, 320000, true, false, 0},
		{0, 0, 320000, false, true, 0},
		{0, 0, 0, false, false, 0},
	};
	for (const Case& c: cases)
	{
		MediaInfo::Ptr record = newRecord();
		// Zero entries are left unset, so the code under test meets an absent property and not a
		// stored zero.
		if (c.fileBitrate)
			record->setProperty(MediaInfo::PROP_BITRATE, c.fileBitrate);
		if (c.withVideo)
			addStream(record, Stream::TYPE_VIDEO, "v");
		Stream::Ptr audio = addStream(record, Stream::TYPE_AUDIO, "a");
		if (c.secondAudio)
			addStream(record, Stream::TYPE_AUDIO, "b");
		if (c.bitrate)
			audio->setProperty(MediaInfo::PROP_BITRATE, c.bitrate);
		if (c.nominal)
			audio->setProperty(MediaInfo::PROP_NOMINAL_BITRATE, c.nominal);
		EXPECT_EQ(c.expected, audio->averageBitrate())
			<< c.bitrate << " " << c.nominal << " " << c.fileBitrate << " " << c.secondAudio << " " << c.withVideo;
	}

	// Without a record the file's bitrate is unknown.
	Stream::Ptr loose(new Stream(Stream::TYPE_AUDIO, "loose"));
	EXPECT_EQ(0, loose->averageBitrate());
}

TEST(MediaInfoTest, VideoBitrates)
{
	struct Case
	{
		int bitrate;
		int nominal;
		int fileBitrate;
		int videoStreams;
		int expected;
	};
	// The rest is the file's bitrate less the audio: 1500000 - 128000 = 1372000. A tag of 1300000
	// lies 72000 below it and is kept; 1000000 lies 372000 below and is replaced. The last row,
	// 100000 - 128000, shows that a negative rest is returned as it is.
	const Case cases[] = {
		{1000000, 0, 1500000, 1, 1372000}, // file less audio, not close to the tag
		{1300000, 0, 1500000, 1, 1300000}, // tag within 102400 below the rest
		{0, 800000, 0, 1, 800000},         // only a nominal value
		{1000000, 0, 0, 1, 0},             // no file bitrate: nothing to compare with
		{0, 0, 1500000, 2, 1500000},       // two video streams: the whole file
		{0, 0, 100000, 1, -28000},         // audio estimates above the file's bitrate
	};
	for (const Case& c: cases)
	{
		MediaInfo::Ptr record = newRecord();
		if (c.fileBitrate)
			record->setProperty(MediaInfo::PROP_BITRATE, c.fileBitrate);
		Stream::Ptr video = addStream(record, Stream::TYPE_VIDEO, "v");
		for (int i = 1; i < c.videoStreams; ++i)
			addStream(record, Stream::TYPE_VIDEO, "v2");
		Stream::Ptr audio = addStream(record, Stream::TYPE_AUDIO, "a");
		// This fixed value is the audio share subtracted in the table above; changing it means
		// recomputing the expected column.
		audio->setProperty(MediaInfo::PROP_BITRATE, 128000);
		if (c.bitrate)
			video->setProperty(MediaInfo::PROP_BITRATE, c.bitrate);
		if (c.nominal)
			video->setProperty(MediaInfo::PROP_NOMINAL_BITRATE, c.nominal);
		EXPECT_EQ(c.expected, video->averageBitrate()) << c.bitrate << " " << c.nominal << " " << c.fileBitrate;
	}
}

TEST(MediaInfoTest, CalculateBitratesSetsEveryStream)
{
	MediaInfo::Ptr record = newRecord();
	record->setProperty(MediaInfo::PROP_BITRATE, 1500000);
	record->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 42);
	Stream::Ptr video = addStream(record, Stream::TYPE_VIDEO, "v");
	Stream::Ptr audio = addStream(record, Stream::TYPE_AUDIO, "a");
	Stream::Ptr subtitle = addStream(record, Stream::TYPE_SUBTITLE_REFERENCE, "s");
	audio->setProperty(MediaInfo::PROP_BITRATE, 128000.4);
	subtitle->setProperty(MediaInfo::PROP_AVERAGE_BITRATE, 7);

	// Stored averages on the streams are overwritten, so the subtitle's 7 becomes 0. The record's
	// own average of 42 is left alone, and the audio's 128000.4 is stored as a whole number.
	record->calculateBitrates();
	EXPECT_EQ(Value(1372000), video->property(MediaInfo::PROP_AVERAGE_BITRATE));
	EXPECT_EQ(Value(128000), audio->property(MediaInfo::PROP_AVERAGE_BITRATE));
	EXPECT_EQ(Value(0), subtitle->property(MediaInfo::PROP_AVERAGE_BITRATE));
	EXPECT_EQ(Value(42), record->property(MediaInfo::PROP_AVERAGE_BITRATE));
}

TEST(MediaInfoTest, IndexedProperties)
{
	EXPECT_EQ((Set<String>{"IDX_Album", "IDX_AlbumArtist", "IDX_Artist", "IDX_Genre", "IDX_Name", "IDX_ShowName",
		"IDX_ShowSeason", "IDX_Year"}), MediaInfo::indexedPropertyNames());

	struct Case
	{
		const char* index;
		std::vector<std::pair<const char*, Value> > properties;
		const char* expected;
	};
	// Sort properties come first and keep their article ("the wall"), whereas plain names lose it
	// ("wall"). An empty or non-text value passes the choice on to the next property. Numeric
	// seasons are padded with blanks to three places, so 2 sorts before 12. Genre takes no notice
	// of GenreSort, Year accepts a number but not a text, and an unknown index name gives an empty
	// text.
	const Case cases[] = {
		{"IDX_Name", {{"NameSort", "The Wall"}, {"Name", "Other"}}, "the wall"},
		{"IDX_Name", {{"Name", "The Wall"}}, "wall"},
		{"IDX_Name", {{"NameSort", ""}, {"Name", "Part 2"}}, "part 000002"},
		{"IDX_Name", {{"Name", 5}, {"GuessedName", "A Guess"}}, "guess"},
		{"IDX_Name", {}, ""},
		{"IDX_ShowName", {{"ShowNameSort", "SHOW, THE"}}, "show, the"},
		{"IDX_ShowName", {{"ShowName", "The Office"}}, "office"},
		{"IDX_ShowName", {{"GuessedShowName", "Lost"}}, "lost"},
		{"IDX_ShowSeason", {{"ShowSeasonNumber", 12}}, " 12"},
		{"IDX_ShowSeason", {{"ShowSeasonNumber", 2}}, "  2"},
		{"IDX_ShowSeason", {{"ShowSeasonNumber", "Season 2"}}, "season 000002"},
		{"IDX_ShowSeason", {{"ShowSeasonNumber", true}}, ""},
		{"IDX_Artist", {{"ArtistSort", "Beatles"}, {"Artist", "The Beatles"}}, "beatles"},
		{"IDX_Artist", {{"Artist", "The Beatles"}}, "beatles"},
		{"IDX_Album", {{"Album", "An Album 1"}}, "album 000001"},
		{"IDX_AlbumArtist", {{"AlbumArtistSort", "ÉDITH"}}, "édith"},
		{"IDX_AlbumArtist", {{"AlbumArtist", "A  B"}}, "b"},
		{"IDX_Genre", {{"Genre", "Hip  Hop"}, {"GenreSort", "x"}}, "hip hop"},
		{"IDX_Year", {{"Year", 1999}}, "1999"},
		{"IDX_Year", {{"Year", "1999"}}, ""},
		{"IDX_Other", {{"Name", "Name"}}, ""},
		{"Name", {{"Name", "Name"}}, ""},
	};
	for (const Case& c: cases)
	{
		MediaInfo::Ptr record = newRecord();
		for (const auto& property: c.properties)
			record->setProperty(property.first, property.second);
		EXPECT_EQ(std::string(c.expected), record->indexedProperty(c.index)) << c.index << " -> " << c.expected;
	}
}

TEST(MediaInfoTest, KeyOrder)
{
	// Prefixes are two characters wide with a leading blank. A blank sorts before the digits, so "
	// 9" comes before "10" in a plain text comparison. Keys without a place of their own share
	// "99".
	Compare compare;
	EXPECT_EQ(" 0", compare.keyPriorityPrefix("MimeType"));
	EXPECT_EQ(" 9", compare.keyPriorityPrefix("NominalBitrate"));
	EXPECT_EQ("10", compare.keyPriorityPrefix("AverageBitrate"));
	EXPECT_EQ("32", compare.keyPriorityPrefix("GuessedYear"));
	EXPECT_EQ("61", compare.keyPriorityPrefix("Snapshot"));
	EXPECT_EQ("99", compare.keyPriorityPrefix("ArtworkHash"));
	EXPECT_EQ("99", compare.keyPriorityPrefix("IDX_Name"));
	EXPECT_EQ("99", compare.keyPriorityPrefix("DataDelay"));
	EXPECT_EQ("99", compare.keyPriorityPrefix(""));

	std::vector<String> names{"Zeta", "ArtworkHash", "Snapshot", "Name", "Artwork", "Duration", "DataDelay",
		"Width", "MimeType", "Height", "Alpha"};
	// Keys with equal prefixes fall back on their names, which puts Alpha, ArtworkHash, DataDelay
	// and Zeta alphabetically at the end.
	std::sort(names.begin(), names.end(), compare);
	const std::vector<String> expected{"MimeType", "Width", "Height", "Duration", "Name", "Artwork", "Snapshot",
		"Alpha", "ArtworkHash", "DataDelay", "Zeta"};
	EXPECT_EQ(expected, names);
	// std::sort needs a strict order; a comparison that held for equal keys would make its
	// behaviour undefined.
	EXPECT_FALSE(compare("Name", "Name"));
}

TEST(MediaInfoTest, TextForm)
{
	MediaInfo::PropertyMap map;
	// A comma separates the entries of the text form, so a value that contains one is put in
	// quotes.
	map["Zeta"] = Value("a,b");
	map["Name"] = Value("Movie");
	map["Duration"] = Value(12.5);
	EXPECT_EQ("Duration: 12.5, Name: Movie, Zeta: \"a,b\"", MediaInfo::propertyMapToString(map));
	EXPECT_EQ("", MediaInfo::propertyMapToString(MediaInfo::PropertyMap()));

	MediaInfo::Ptr record = newRecord();
	Stream::Ptr video = addStream(record, Stream::TYPE_VIDEO, "video0");
	video->setProperty(MediaInfo::PROP_FRAMERATE, Fraction(30000, 1001));
	video->setProperty(MediaInfo::PROP_WIDTH, 1920);
	addStream(record, Stream::TYPE_UNKNOWN, "data");
	// An empty pointer goes into the list directly, bypassing addStream. The text form has to
	// print it as "(null)" and carry on with the streams after it.
	record->streams.push_back(Stream::Ptr());
	// A type value outside the named ones prints as an empty text.
	addStream(record, static_cast<Stream::Type>(9), "odd");
	EXPECT_EQ("Name: video0, Type: Video, Width: 1920, Framerate: 30000/1001", video->toString());

	EXPECT_EQ("Streams:\n"
		"    Name: video0, Type: Video, Width: 1920, Framerate: 30000/1001\n"
		"    Name: data, Type: Unkown\n"
		"    (null)\n"
		"    Name: odd, Type:",
		record->toString());

	// An encrypted record shows it twice, as a bare word in front and as an ordinary property.
	// With properties following, the blank after the last "Type:" stays; in the text above it was
	// cut, since only the end of the whole text is trimmed.
	record->setProperty(MediaInfo::PROP_ENCRYPTED, true);
	record->setProperty(MediaInfo::PROP_DURATION, 60);
	EXPECT_EQ("Streams:\n"
		"    Name: video0, Type: Video, Width: 1920, Framerate: 30000/1001\n"
		"    Name: data, Type: Unkown\n"
		"    (null)\n"
		"    Name: odd, Type: \n"
		"Properties: encrypted, Encrypted: true, Duration: 60",
		record->toString());

	MediaInfo::Ptr plain = newRecord();
	plain->setProperty(MediaInfo::PROP_NAME, "X");
	EXPECT_EQ("No Streams, Properties: Name: X", plain->toString());
}
