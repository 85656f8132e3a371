// The audio analysis of music files made by ffmpeg, judged against what
// ffprobe reads from the same files.

#include "AudioTestSupport.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Model/AudioAnalyzer.h"
#include "Vornex/Tindral/Model/ResourceHash.h"

#include "QuillonTest/TempDir.h"

#include <json/json.h>

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

using namespace Vornex::Tindral::Model;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;

namespace {

struct Probe
{
	double duration = 0;
	int sampleRate = 0;
	int channels = 0;
	double bitRate = 0; ///< the audio stream's, else the container's
	std::map<std::string, std::string> tags; ///< container and audio stream, lower-case keys
};

// Keys are lower-cased because containers differ in their spelling. A key that is already there is
// overwritten, so the audio stream's tags, added second, win over the container's.
void addTags(const Json::Value& tags, Probe& probe)
{
	for (const std::string& key: tags.getMemberNames())
	{
		std::string lower = key;
		// The detour through unsigned char is needed because tolower() is undefined for negative
		// values, which plain char can hold for non-ASCII bytes.
		for (char& c: lower)
			c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
		probe.tags[lower] = tags[key].asString();
	}
}

::testing::AssertionResult probe(const std::string& path, Probe& result)
{
	const QuillonTest::CommandResult run = QuillonTest::runCommand("/usr/bin/ffprobe",
		{"-v", "error", "-show_format", "-show_streams", "-of", "json", path});
	if (run.exitCode != 0)
		return ::testing::AssertionFailure() << "ffprobe failed: " << run.err;
	Json::Value root;
	std::istringstream in(run.out);
	std::string errors;
	if (!Json::parseFromStream(Json::CharReaderBuilder(), in, &root, &errors))
		return ::testing::AssertionFailure() << "ffprobe output: " << errors;
	const Json::Value& format = root["format"];
	// ffprobe writes the duration, sample rate and bit rate as JSON strings but the channel count
	// as a number, hence the different conversions.
	result.duration = std::stod(format["duration"].asString());
	addTags(format["tags"], result);
	for (const Json::Value& stream: root["streams"])
	{
		// An embedded cover is listed as a video stream and is skipped here. The loop ends after
		// the first audio stream.
		if (stream["codec_type"].asString() != "audio")
			continue;
		result.sampleRate = std::stoi(stream["sample_rate"].asString());
		result.channels = stream["channels"].asInt();
		if (stream.isMember("bit_rate"))
			result.bitRate = std::stod(stream["bit_rate"].asString());
		addTags(stream["tags"], result);
		break;
	}
	// Zero is the initial value and means that the stream named no bit rate of its own.
	if (result.bitRate == 0)
		result.bitRate = std::stod(format["bit_rate"].asString());
	return ::testing::AssertionSuccess();
}

// ffmpeg's raw MP2 output carries no tags: TagLib writes the ID3v2 tag.
void tagWithTagLib(const std::string& path)
{
	// The second argument false skips reading the audio properties, which tagging does not need.
	TagLib::MPEG::File file(path.c_str(), false);
	// Passing true creates the tag if the file has none; otherwise the result would be null for a
	// fresh MP2 file.
	TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
	// TagLib takes plain char text as Latin-1 unless told otherwise, so the encoding is named for
	// the title and the artist.
	tag->setTitle(TagLib::String(AudioTest::TITLE, TagLib::String::UTF8));
	tag->setArtist(TagLib::String(AudioTest::ARTIST, TagLib::String::UTF8));
	tag->setAlbum(AudioTest::ALBUM);
	tag->setGenre(AudioTest::GENRE);
	tag->setComment(AudioTest::COMMENT);
	tag->setYear(2009);
	tag->setTrack(7);
	file.save(TagLib::MPEG::File::ID3v2);
}

// Marks a number that must not be present; no track or disc number is negative, so it cannot clash
// with a real expectation.
const int ABSENT = -1;

// One file to make with ffmpeg and what the analysis must report for it. Values that ffprobe can
// supply, such as the sample rate and channels, are not listed but compared with its output.
struct Case
{
	const char* name;
	const char* fileName;
	std::vector<std::string> codec;
	bool withCover;
	// expectations; null texts: absent
	const char* fileFormat;
	const char* fileFormatShort;
	const char* fileMimeType;
	const char* streamName;
	const char* codecDescription;
	const char* streamFormat; ///< also the stream's short format
	const char* streamMimeType;
	int trackCount;
	int discNumber;
	int discCount;
	bool hasComment;
	bool hasAlbumArtist;
	bool artworkHash;
};

// googletest finds this by argument lookup, so it has to stay in the namespace of Case. Without it
// a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out)
{
	*out << c.name;
}

// ffmpeg writes the comment as a TXXX frame, which the ID3v2 import does not
// read: the first MP3 has it from its ID3v1 tag, the second has none.
const std::vector<Case>& cases()
{
	// Two expectations also steer the test: the file format "MP2" makes it write tags with TagLib,
	// and the codec description "MPEG-4 Apple Lossless" makes it set the average bit rate in the
	// file. Changing those texts changes how the file is prepared.
	static const std::vector<Case> all = {
		{"Mp3Id3v23WithId3v1", "v23.mp3",
			{"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3", "-write_id3v1", "1"}, false,
			"MP3", nullptr, "audio/mpeg", "audio", "MPEG-1 Layer 3", "MP3", "audio/mpeg", 10, 1, 2, true, true, false},
		{"Mp3Id3v24WithCover", "v24.mp3",
			{"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "4", "-metadata:s:v", "comment=Cover (front)"},
			true, "MP3", nullptr, "audio/mpeg", "audio", "MPEG-1 Layer 3", "MP3", "audio/mpeg", 10, 1, 2, false, true,
			true},
		{"Mp2", "layer2.mp3", {"-c:a", "mp2", "-b:a", "192k", "-f", "mp2"}, false,
			"MP2", nullptr, "audio/mpeg", "audio", "MPEG-1 Layer 2", "MP2", "audio/mpeg", ABSENT, ABSENT, ABSENT, true,
			false, false},
		{"Flac", "music.flac", {"-c:a", "flac"}, false,
			nullptr, nullptr, nullptr, "audio", nullptr, nullptr, nullptr, ABSENT, ABSENT, ABSENT, true, false, false},
		{"M4aAacWithCover", "aac.m4a", {"-c:a", "aac", "-b:a", "128k", "-disposition:v:0", "attached_pic"}, true,
			"MPEG-4 AAC", "M4A", nullptr, "audio_0", "MPEG-4 AAC", nullptr, "audio/mpeg", ABSENT, 1, ABSENT, false,
			true, false},
		{"M4aAlacWithCover", "alac.m4a", {"-c:a", "alac", "-disposition:v:0", "attached_pic"}, true,
			"MPEG-4 Apple Lossless", "M4A", nullptr, "audio_0", "MPEG-4 Apple Lossless", nullptr, "audio/x-alac",
			ABSENT, 1, ABSENT, false, true, false},
		{"OggVorbis", "music.ogg", {"-c:a", "libvorbis", "-b:a", "96k", "-minrate", "96k", "-maxrate", "96k"}, false,
			nullptr, nullptr, nullptr, "audio", nullptr, nullptr, nullptr, ABSENT, ABSENT, ABSENT, true, false, false},
	};
	return all;
}

class AudioAnalyzerPeerTest: public ::testing::TestWithParam<Case>
{
protected:
	// The folder and the cover are made once and shared by the whole suite, so the file names in
	// cases() must differ from each other and from "cover.jpg".
	static void SetUpTestSuite()
	{
		dir.reset(new QuillonTest::TempDir("audio-peer"));
		ASSERT_TRUE(AudioTest::makeCover(coverPath()));
	}

	static void TearDownTestSuite()
	{
		dir.reset();
	}

	static std::string coverPath()
	{
		return dir->file("cover.jpg");
	}

	static std::unique_ptr<QuillonTest::TempDir> dir;
};

std::unique_ptr<QuillonTest::TempDir> AudioAnalyzerPeerTest::dir;

// A null expectation demands that the property is missing, not merely empty. The type is checked
// as well, so a number in place of a text is noticed.
void expectText(const SimplePropertyContainer& container, const String& name, const char* expected)
{
	const Value& value = container.property(name);
	if (!expected)
	{
		EXPECT_FALSE(container.hasProperty(name)) << name;
		return;
	}
	EXPECT_EQ(Value::TYPE_STRING, value.type()) << name;
	EXPECT_EQ(expected, value.stringValue()) << name;
}

void expectNumber(const SimplePropertyContainer& container, const String& name, int expected)
{
	if (expected == ABSENT)
	{
		EXPECT_FALSE(container.hasProperty(name)) << name;
		return;
	}
	const Value& value = container.property(name);
	EXPECT_EQ(Value::TYPE_NUMBER, value.type()) << name;
	EXPECT_EQ(expected, value.numberValue()) << name;
}

// The steps depend on their order: the file is made, tagged if it is MP2, probed, given its bit
// rate if it is ALAC, and only then analysed and hashed. Tagging after probing would hide the tags
// from ffprobe.
TEST_P(AudioAnalyzerPeerTest, AgreesWithFfprobe)
{
	const Case& c = GetParam();
	const std::string path = dir->file(c.fileName);
	ASSERT_TRUE(AudioTest::makeMusic(path, c.codec, c.withCover ? coverPath() : std::string()));
	if (std::string(c.fileFormat ? c.fileFormat : "") == "MP2")
		tagWithTagLib(path);
	Probe probed;
	ASSERT_TRUE(probe(path, probed));
	if (std::string(c.codecDescription ? c.codecDescription : "") == "MPEG-4 Apple Lossless")
	{
		// Uses the rate ffprobe has just reported, so the later comparison of bit rates has a
		// value in the file to find.
		ASSERT_TRUE(AudioTest::setAlacAverageBitrate(path, static_cast<Poco::UInt32>(probed.bitRate)));
	}

	const MediaInfo::Ptr info = AudioAnalyzer::instance().analyze(path, true);
	ASSERT_FALSE(info.isNull());
	EXPECT_EQ(MediaInfo::TYPE_MUSIC, info->type);
	EXPECT_EQ(ResourceHash::forFile(path), info->resourceHash);
	EXPECT_EQ(40u, info->resourceHash.size());
	EXPECT_TRUE(info->errors->empty());

	// the file
	const double duration = info->property(MediaInfo::PROP_DURATION).numberValue();
	// Allows for rounding either way: if ffprobe reports 3.05 seconds, the floor is 3 and an
	// analysed duration from 2 to 4 passes.
	EXPECT_LE(std::fabs(duration - std::floor(probed.duration)), 1.0) << probed.duration;
	// Checks the file before the analysis: if ffprobe does not see the title either, making the
	// file went wrong and not reading it.
	EXPECT_EQ(probed.tags["title"], AudioTest::TITLE);
	expectText(*info, MediaInfo::PROP_NAME, AudioTest::TITLE);
	EXPECT_EQ(probed.tags["artist"], AudioTest::ARTIST);
	expectText(*info, MediaInfo::PROP_ARTIST, AudioTest::ARTIST);
	expectText(*info, MediaInfo::PROP_ALBUM, AudioTest::ALBUM);
	expectText(*info, MediaInfo::PROP_GENRE, AudioTest::GENRE);
	expectText(*info, MediaInfo::PROP_COMMENT, c.hasComment ? AudioTest::COMMENT : nullptr);
	expectText(*info, MediaInfo::PROP_ALBUM_ARTIST, c.hasAlbumArtist ? AudioTest::ALBUM_ARTIST : nullptr);
	expectNumber(*info, MediaInfo::PROP_YEAR, 2009);
	expectNumber(*info, MediaInfo::PROP_TRACK_NUMBER, 7);
	expectNumber(*info, MediaInfo::PROP_TRACK_COUNT, c.trackCount);
	expectNumber(*info, MediaInfo::PROP_ALBUM_VOLUME_NUMBER, c.discNumber);
	expectNumber(*info, MediaInfo::PROP_ALBUM_VOLUME_COUNT, c.discCount);
	expectText(*info, MediaInfo::PROP_FORMAT_DESCRIPTION, c.fileFormat);
	expectText(*info, MediaInfo::PROP_FORMAT_DESCRIPTION_SHORT, c.fileFormatShort);
	expectText(*info, MediaInfo::PROP_MIME_TYPE, c.fileMimeType);

	// the one stream
	ASSERT_EQ(1u, info->streams->size());
	const MediaInfo::Stream::Ptr stream = (*info->streams)[0];
	EXPECT_EQ(MediaInfo::Stream::TYPE_AUDIO, stream->type);
	EXPECT_EQ(c.streamName, stream->name);
	expectNumber(*stream, MediaInfo::PROP_SAMPLE_RATE, probed.sampleRate);
	expectNumber(*stream, MediaInfo::PROP_CHANNELS, probed.channels);
	const double nominal = stream->property(MediaInfo::PROP_NOMINAL_BITRATE).numberValue();
	// A tolerance of ten percent: for 128000 bits per second, anything from 115200 to 140800 is
	// accepted.
	EXPECT_NEAR(probed.bitRate, nominal, probed.bitRate * 0.1);
	EXPECT_NEAR(nominal, stream->property(MediaInfo::PROP_AVERAGE_BITRATE).numberValue(), 1.0);
	expectText(*stream, MediaInfo::PROP_CODEC_DESCRIPTION, c.codecDescription);
	expectText(*stream, MediaInfo::PROP_FORMAT_DESCRIPTION, c.streamFormat);
	expectText(*stream, MediaInfo::PROP_FORMAT_DESCRIPTION_SHORT, c.streamFormat);
	expectText(*stream, MediaInfo::PROP_MIME_TYPE, c.streamMimeType);

	// the cover
	if (c.withCover)
	{
		const std::string cover = AudioTest::fileBytes(coverPath());
		const Value& artwork = info->property(MediaInfo::PROP_ARTWORK);
		// Fatal because the following lines read the value as a buffer.
		ASSERT_EQ(Value::TYPE_BUFFER, artwork.type());
		EXPECT_EQ("image/jpeg", artwork.mimeType());
		// Compares every byte, so the picture has to come out of the container exactly as ffmpeg
		// was given it.
		EXPECT_EQ(cover, std::string(reinterpret_cast<const char*>(artwork.bufferValue().bytes()), artwork.bufferValue().size()));
		if (c.artworkHash)
		{
			// The expected hash is the SHA-1 of the picture's bytes, computed here from the cover
			// file and not from the analysed value.
			expectText(*info, MediaInfo::PROP_ARTWORK_HASH,
				Buffer(cover.begin(), cover.end()).SHA1().c_str());
		}
		else
			EXPECT_FALSE(info->hasProperty(MediaInfo::PROP_ARTWORK_HASH));

		// Indexing reads no pictures.
		const MediaInfo::Ptr withoutArtwork = AudioAnalyzer::instance().analyze(path, false);
		ASSERT_FALSE(withoutArtwork.isNull());
		EXPECT_FALSE(withoutArtwork->hasProperty(MediaInfo::PROP_ARTWORK));
		EXPECT_FALSE(withoutArtwork->hasProperty(MediaInfo::PROP_ARTWORK_HASH));
	}
	else
	{
		EXPECT_FALSE(info->hasProperty(MediaInfo::PROP_ARTWORK));
	}
}

// The case name becomes part of the test name, so it has to be unique and made up of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, AudioAnalyzerPeerTest, ::testing::ValuesIn(cases()),
	[](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
