// The importers' rules on files made by ffmpeg and then edited with TagLib:
// which tag wins, how numbers and pictures are read, which files give no
// record, and that damaged files never crash the analysis.

#include "AudioTestSupport.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Tindral/Model/AudioAnalyzer.h"

#include "QuillonTest/TempDir.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include <Poco/File.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>

using namespace Vornex::Tindral::Model;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;

namespace {

void copyFile(const std::string& from, const std::string& to)
{
	std::ofstream(to, std::ios::binary | std::ios::trunc) << AudioTest::fileBytes(from);
}

std::string render(const SimplePropertyContainer& container, const String& name)
	/// A property as the tables below spell it: absent, empty, 'text', a
	/// number, true/false, or a picture as mime:bytes.
{
	if (!container.hasProperty(name))
		return "absent";
	const Value& value = container.property(name);
	std::ostringstream out;
	switch (value.type())
	{
	case Value::TYPE_EMPTY:
		return "empty";
	case Value::TYPE_STRING:
		return "'" + value.stringValue() + "'";
	case Value::TYPE_NUMBER:
		out << value.numberValue();
		return out.str();
	case Value::TYPE_BOOLEAN:
		return value.boolValue() ? "true" : "false";
	case Value::TYPE_BUFFER:
		return value.mimeType() + ":" +
			std::string(reinterpret_cast<const char*>(value.bufferValue().bytes()), value.bufferValue().size());
	default:
		return "other";
	}
}

typedef std::vector<std::pair<String, std::string> > Expected;

void expectProperties(const SimplePropertyContainer& container, const Expected& expected, const std::string& name)
{
	for (const auto& property: expected)
		EXPECT_EQ(property.second, render(container, property.first)) << name << ": " << property.first;
}

TagLib::ID3v2::Frame* textFrame(const char* id, const char* text)
{
	auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
	frame->setText(text);
	return frame;
}

TagLib::ID3v2::Frame* commentFrame(const char* description, const char* text)
{
	auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
	frame->setDescription(description);
	frame->setText(text);
	return frame;
}

TagLib::ID3v2::Frame* pictureFrame(int type, const std::string& bytes)
{
	auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
	frame->setType(static_cast<TagLib::ID3v2::AttachedPictureFrame::Type>(type));
	frame->setMimeType("image/x-test");
	frame->setPicture(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
	return frame;
}

class AudioAnalyzerTest: public ::testing::Test
{
protected:
	static void SetUpTestSuite()
	{
		dir.reset(new QuillonTest::TempDir("audio"));
	}

	static void TearDownTestSuite()
	{
		dir.reset();
	}

	// One-second files, made on first use: each case runs in a process of its own.
	static std::string mp3()
	{
		return sample("base.mp3", {"-c:a", "libmp3lame", "-b:a", "64k", "-id3v2_version", "3", "-write_id3v1", "1"});
	}
	static std::string m4a() { return sample("base.m4a", {"-c:a", "aac", "-b:a", "64k"}); }
	static std::string flac() { return sample("base.flac", {"-c:a", "flac"}); }
	static std::string ogg() { return sample("base.ogg", {"-c:a", "libvorbis", "-b:a", "64k"}); }

	static std::string sample(const std::string& name, const std::vector<std::string>& codec)
	{
		const std::string path = dir->file(name);
		if (!Poco::File(path).exists())
		{
			EXPECT_TRUE(AudioTest::makeMusic(path, codec, std::string(), 1));
		}
		return path;
	}

	static MediaInfo::Ptr analyze(const std::string& path, bool withArtwork = false)
	{
		return AudioAnalyzer::instance().analyze(path, withArtwork);
	}

	static std::unique_ptr<QuillonTest::TempDir> dir;
};

std::unique_ptr<QuillonTest::TempDir> AudioAnalyzerTest::dir;

TEST_F(AudioAnalyzerTest, MpegTagPrecedence)
{
	typedef std::function<void(TagLib::MPEG::File&)> Edit;
	auto id3v2 = [](TagLib::MPEG::File& file) { return file.ID3v2Tag(true); };
	const struct
	{
		const char* name;
		Edit edit;
		Expected expected;
	} cases[] = {
		{"ID3v1 alone", [](TagLib::MPEG::File& file) { file.strip(TagLib::MPEG::File::ID3v2); },
			{{MediaInfo::PROP_NAME, "'Song Title'"}, {MediaInfo::PROP_TRACK_NUMBER, "7"},
				{MediaInfo::PROP_TRACK_COUNT, "absent"}, {MediaInfo::PROP_YEAR, "2009"},
				{MediaInfo::PROP_COMMENT, "'Nice one'"}, {MediaInfo::PROP_ALBUM_ARTIST, "absent"}}},
		{"ID3v1 alone with track 0",
			[](TagLib::MPEG::File& file) {
				file.strip(TagLib::MPEG::File::ID3v2);
				file.ID3v1Tag()->setTrack(0);
			},
			{{MediaInfo::PROP_NAME, "'Song Title'"}, {MediaInfo::PROP_TRACK_NUMBER, "absent"}}},
		{"ID3v2 over ID3v1",
			[&](TagLib::MPEG::File& file) {
				file.ID3v1Tag()->setTitle("V1 Title");
				id3v2(file)->setTitle("V2 Title");
			},
			{{MediaInfo::PROP_NAME, "'V2 Title'"}, {MediaInfo::PROP_ALBUM_ARTIST, "'Album Artist'"},
				{MediaInfo::PROP_TRACK_NUMBER, "7"}, {MediaInfo::PROP_TRACK_COUNT, "10"}}},
		{"APE over ID3v2",
			[&](TagLib::MPEG::File& file) {
				file.ID3v1Tag()->setTitle("V1 Title");
				id3v2(file)->setTitle("V2 Title");
				TagLib::APE::Tag* ape = file.APETag(true);
				ape->setTitle("APE Title");
				ape->setYear(1999);
			},
			{{MediaInfo::PROP_NAME, "'APE Title'"}, {MediaInfo::PROP_YEAR, "1999"},
				{MediaInfo::PROP_ARTIST, std::string("'") + AudioTest::ARTIST + "'"},
				{MediaInfo::PROP_TRACK_NUMBER, "7"}}},
		{"two COMM frames",
			[&](TagLib::MPEG::File& file) {
				id3v2(file)->removeFrames("COMM");
				id3v2(file)->addFrame(commentFrame("first", "First comment"));
				id3v2(file)->addFrame(commentFrame("", "Second comment"));
			},
			{{MediaInfo::PROP_COMMENT, "'First comment'"}}},
		{"TRCK x/10",
			[&](TagLib::MPEG::File& file) {
				id3v2(file)->removeFrames("TRCK");
				id3v2(file)->addFrame(textFrame("TRCK", "x/10"));
			},
			{{MediaInfo::PROP_TRACK_NUMBER, "0"}, {MediaInfo::PROP_TRACK_COUNT, "10"}}},
		{"TRCK 7",
			[&](TagLib::MPEG::File& file) {
				id3v2(file)->removeFrames("TRCK");
				id3v2(file)->addFrame(textFrame("TRCK", "7"));
			},
			{{MediaInfo::PROP_TRACK_NUMBER, "7"}, {MediaInfo::PROP_TRACK_COUNT, "absent"}}},
		{"TRCK /12 and TPOS 3/4/5",
			[&](TagLib::MPEG::File& file) {
				id3v2(file)->removeFrames("TRCK");
				id3v2(file)->addFrame(textFrame("TRCK", "/12"));
				id3v2(file)->removeFrames("TPOS");
				id3v2(file)->addFrame(textFrame("TPOS", "3/4/5"));
			},
			{{MediaInfo::PROP_TRACK_NUMBER, "0"}, {MediaInfo::PROP_TRACK_COUNT, "12"},
				{MediaInfo::PROP_ALBUM_VOLUME_NUMBER, "3"}, {MediaInfo::PROP_ALBUM_VOLUME_COUNT, "4"}}},
		{"sort, lyrics and description frames",
			[&](TagLib::MPEG::File& file) {
				id3v2(file)->addFrame(textFrame("TSOP", "Artist, The"));
				id3v2(file)->addFrame(textFrame("TIT3", "Subtitle"));
				id3v2(file)->addFrame(textFrame("TCOM", "Composer"));
			},
			{{MediaInfo::PROP_ARTIST_SORT, "'Artist, The'"}, {MediaInfo::PROP_DESCRIPTION, "'Subtitle'"},
				{MediaInfo::PROP_COMPOSER, "'Composer'"}, {MediaInfo::PROP_LYRICS, "absent"}}},
	};
	int index = 0;
	for (const auto& c: cases)
	{
		const std::string path = dir->file("precedence" + std::to_string(index++) + ".mp3");
		copyFile(mp3(), path);
		{
			TagLib::MPEG::File file(path.c_str(), false);
			c.edit(file);
			ASSERT_TRUE(file.save(TagLib::MPEG::File::AllTags, TagLib::MPEG::File::StripNone, TagLib::ID3v2::v4,
				TagLib::MPEG::File::DoNotDuplicate))
				<< c.name;
		}
		const MediaInfo::Ptr info = analyze(path);
		ASSERT_FALSE(info.isNull()) << c.name;
		expectProperties(*info, c.expected, c.name);
	}
}

TEST_F(AudioAnalyzerTest, Id3v2PictureChoice)
{
	const struct
	{
		std::vector<int> types;
		bool withArtwork;
		int chosen; ///< index into types; -1 none
	} cases[] = {
		{{3, 6}, true, 1},
		{{18, 3}, true, 1},
		{{0, 18}, true, 1},
		{{0, 4}, true, 0},
		{{4, 0}, true, 0},
		{{3, 6}, false, -1},
	};
	int index = 0;
	for (const auto& c: cases)
	{
		const std::string path = dir->file("pictures" + std::to_string(index++) + ".mp3");
		copyFile(mp3(), path);
		{
			TagLib::MPEG::File file(path.c_str(), false);
			for (std::size_t i = 0; i < c.types.size(); ++i)
				file.ID3v2Tag(true)->addFrame(pictureFrame(c.types[i], "picture " + std::to_string(i)));
			ASSERT_TRUE(file.save());
		}
		const MediaInfo::Ptr info = analyze(path, c.withArtwork);
		ASSERT_FALSE(info.isNull());
		if (c.chosen < 0)
		{
			expectProperties(*info, {{MediaInfo::PROP_ARTWORK, "absent"}, {MediaInfo::PROP_ARTWORK_HASH, "absent"}},
				path);
			continue;
		}
		const std::string bytes = "picture " + std::to_string(c.chosen);
		expectProperties(*info,
			{{MediaInfo::PROP_ARTWORK, "image/x-test:" + bytes},
				{MediaInfo::PROP_ARTWORK_HASH, "'" + Buffer(bytes.begin(), bytes.end()).SHA1() + "'"}},
			path);
	}
}

TEST_F(AudioAnalyzerTest, Mp4Items)
{
	typedef std::function<void(TagLib::MP4::Tag&)> Edit;
	const TagLib::String day("\251day", TagLib::String::Latin1);
	const struct
	{
		const char* name;
		Edit edit;
		bool withArtwork;
		Expected expected;
	} cases[] = {
		{"show items",
			[](TagLib::MP4::Tag& tag) {
				tag.setItem("tvsh", TagLib::StringList("The Show"));
				tag.setItem("tvsn", TagLib::MP4::Item(3));
				tag.setItem("tves", TagLib::MP4::Item(12));
			},
			false,
			{{MediaInfo::PROP_SHOW_NAME, "'The Show'"}, {MediaInfo::PROP_SHOW_SEASON_NUMBER, "3"},
				{MediaInfo::PROP_SHOW_EPISODE_NUMBER, "12"}}},
		{"date and time", [&](TagLib::MP4::Tag& tag) { tag.setItem(day, TagLib::StringList("2009-05-01T07:00:00Z")); },
			false, {{MediaInfo::PROP_YEAR, "2009"}}},
		{"year", [&](TagLib::MP4::Tag& tag) { tag.setItem(day, TagLib::StringList("1999")); }, false,
			{{MediaInfo::PROP_YEAR, "1999"}}},
		{"no digits", [&](TagLib::MP4::Tag& tag) { tag.setItem(day, TagLib::StringList("May")); }, false,
			{{MediaInfo::PROP_YEAR, "0"}}},
		{"track pair",
			[](TagLib::MP4::Tag& tag) {
				tag.setItem("trkn", TagLib::MP4::Item(3, 12));
				tag.setItem("pgap", TagLib::MP4::Item(true));
			},
			false,
			{{MediaInfo::PROP_TRACK_NUMBER, "3"}, {MediaInfo::PROP_TRACK_COUNT, "absent"},
				{MediaInfo::PROP_GAPLESS, "true"}, {MediaInfo::PROP_COMMENT, "absent"}}},
		{"pictures",
			[](TagLib::MP4::Tag& tag) {
				TagLib::MP4::CoverArtList pictures;
				pictures.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, "png bytes"));
				pictures.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, "jpeg bytes"));
				tag.setItem("covr", pictures);
			},
			true, {{MediaInfo::PROP_ARTWORK, "image/png:png bytes"}, {MediaInfo::PROP_ARTWORK_HASH, "absent"}}},
		{"pictures not read",
			[](TagLib::MP4::Tag& tag) {
				TagLib::MP4::CoverArtList pictures;
				pictures.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, "png bytes"));
				tag.setItem("covr", pictures);
			},
			false, {{MediaInfo::PROP_ARTWORK, "absent"}}},
	};
	int index = 0;
	for (const auto& c: cases)
	{
		const std::string path = dir->file("items" + std::to_string(index++) + ".m4a");
		copyFile(m4a(), path);
		{
			TagLib::MP4::File file(path.c_str(), false);
			c.edit(*file.tag());
			ASSERT_TRUE(file.save()) << c.name;
		}
		const MediaInfo::Ptr info = analyze(path, c.withArtwork);
		ASSERT_FALSE(info.isNull()) << c.name;
		expectProperties(*info, c.expected, c.name);
	}
}

TEST_F(AudioAnalyzerTest, Mp4DescribedByTheFirstTrack)
{
	// A video track ahead of the Apple Lossless audio: only the first track counts.
	const std::string cover = dir->file("frame.jpg");
	ASSERT_TRUE(AudioTest::makeCover(cover));
	const std::string path = dir->file("video-first.m4a");
	ASSERT_TRUE(AudioTest::ffmpeg({"-loop", "1", "-t", "1", "-i", cover, "-f", "lavfi", "-i",
		"anoisesrc=d=1:r=44100", "-map", "0:v", "-map", "1:a", "-c:v", "mjpeg", "-c:a", "alac", "-t", "1", "-f", "mp4",
		path}));
	const MediaInfo::Ptr info = analyze(path);
	ASSERT_FALSE(info.isNull());
	expectProperties(*info, {{MediaInfo::PROP_FORMAT_DESCRIPTION, "'MPEG-4 AAC'"}}, path);
	ASSERT_EQ(1u, info->streams->size());
	expectProperties(*(*info->streams)[0],
		{{MediaInfo::PROP_MIME_TYPE, "'audio/mpeg'"}, {MediaInfo::PROP_CODEC_DESCRIPTION, "'MPEG-4 AAC'"}}, path);

	const std::string alac = dir->file("alac.m4a");
	ASSERT_TRUE(AudioTest::makeMusic(alac, {"-c:a", "alac"}, std::string(), 1));
	const MediaInfo::Ptr lossless = analyze(alac);
	ASSERT_FALSE(lossless.isNull());
	expectProperties(*lossless, {{MediaInfo::PROP_FORMAT_DESCRIPTION, "'MPEG-4 Apple Lossless'"}}, alac);

	// A header that claims an absurd rate: stored as it is, in bit/s.
	ASSERT_TRUE(AudioTest::setAlacAverageBitrate(alac, 0xFFFFFFFFu));
	const MediaInfo::Ptr absurd = analyze(alac);
	ASSERT_FALSE(absurd.isNull());
	EXPECT_EQ(4294967000.0, (*absurd->streams)[0]->property(MediaInfo::PROP_NOMINAL_BITRATE).numberValue());
}

TEST_F(AudioAnalyzerTest, GenericFileWithoutTags)
{
	const std::string path = dir->file("bare.flac");
	ASSERT_TRUE(AudioTest::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=1:r=22050", "-map_metadata", "-1",
		"-fflags", "+bitexact", "-c:a", "flac", path}));
	const MediaInfo::Ptr info = analyze(path);
	ASSERT_FALSE(info.isNull());
	expectProperties(*info,
		{{MediaInfo::PROP_DURATION, "1"}, {MediaInfo::PROP_NAME, "absent"}, {MediaInfo::PROP_YEAR, "absent"},
			{MediaInfo::PROP_TRACK_NUMBER, "absent"}, {MediaInfo::PROP_MIME_TYPE, "absent"}},
		path);
	ASSERT_EQ(1u, info->streams->size());
	const MediaInfo::Stream& stream = *(*info->streams)[0];
	EXPECT_EQ("audio", stream.name);
	expectProperties(stream,
		{{MediaInfo::PROP_SAMPLE_RATE, "22050"}, {MediaInfo::PROP_CHANNELS, "1"},
			{MediaInfo::PROP_MIME_TYPE, "absent"}, {MediaInfo::PROP_CODEC_DESCRIPTION, "absent"}},
		path);
	EXPECT_GT(stream.property(MediaInfo::PROP_NOMINAL_BITRATE).numberValue(), 1000);
}

TEST_F(AudioAnalyzerTest, FilesThatGiveNoRecord)
{
	const std::string empty = dir->file("empty.mp3");
	QuillonTest::writeFile(empty, "");
	const std::string text = dir->file("text.mp3");
	QuillonTest::writeFile(text, "not an MPEG stream at all");
	const struct
	{
		std::string path;
		std::string source; ///< copied there first
		bool record;
	} cases[] = {
		{dir->file("clip.ogv"), ogg(), false},
		{dir->file("clip.fla"), flac(), false},
		{dir->file("flac"), flac(), false},
		{dir->file("dotted.folder/flac"), flac(), false},
		{dir->file("missing.mp3"), std::string(), false},
		{empty, std::string(), false},
		{text, std::string(), false},
		{dir->file("SONG.MP3"), mp3(), true},
		{dir->file("clip.OGG"), ogg(), true},
	};
	Poco::File(dir->file("dotted.folder")).createDirectories();
	for (const auto& c: cases)
	{
		if (!c.source.empty())
			copyFile(c.source, c.path);
		const MediaInfo::Ptr info = analyze(c.path, true);
		EXPECT_EQ(c.record, !info.isNull()) << c.path;
	}
}

// Damaged copies of every kind of file: cut short, bytes changed, runs of
// bytes zeroed or repeated. The analysis gives null or a complete record.
TEST_F(AudioAnalyzerTest, DamagedFiles)
{
	std::mt19937 random(20091);
	const std::vector<std::string> sources = {mp3(), m4a(), flac(), ogg()};
	for (const std::string& source: sources)
	{
		const std::string original = AudioTest::fileBytes(source);
		const std::string path = dir->file("damaged" + source.substr(source.rfind('.')));
		for (int round = 0; round < 60; ++round)
		{
			std::string bytes = original;
			std::uniform_int_distribution<std::size_t> position(0, bytes.size() - 1);
			switch (round % 4)
			{
			case 0:
				bytes.resize(position(random));
				break;
			case 1:
				for (int i = 0; i < 1 + round % 13; ++i)
					bytes[position(random)] = static_cast<char>(random());
				break;
			case 2:
			{
				const std::size_t start = position(random);
				const std::size_t length = std::min<std::size_t>(bytes.size() - start, 1 + random() % 64);
				bytes.replace(start, length, length, round % 8 == 2 ? '\0' : '\xFF');
				break;
			}
			default:
			{
				// Box and frame headers near the start are hit more often this way.
				const std::size_t start = position(random) % 4096 % bytes.size();
				bytes.insert(start, bytes.substr(start, 1 + random() % 32));
				break;
			}
			}
			std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
			const MediaInfo::Ptr info = AudioAnalyzer::instance().analyze(path, round % 2 == 0);
			if (info.isNull())
				continue;
			EXPECT_EQ(MediaInfo::TYPE_MUSIC, info->type);
			EXPECT_EQ(1u, info->streams->size()) << source << " round " << round;
			EXPECT_TRUE(info->hasProperty(MediaInfo::PROP_DURATION)) << source << " round " << round;
		}
	}
}

} // namespace
