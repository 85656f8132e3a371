// The loader registry, the four loaders on files, the rule that a client
// can make the server read only regular files inside the shares, the
// character sets, and the subtitle finder.
#include "SubtitlesTestSupport.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Foundation/FileInfoProvider.h"
#include "Vornex/Tindral/Model/FileSystemShare.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "QuillonTest/SubtitleShares.h"
#include "Vornex/Tindral/Subtitles/AttributedTextPayload.h"
#include "Vornex/Tindral/Subtitles/CharsetDetector.h"
#include "Vornex/Tindral/Subtitles/SubtitleFinder.h"
#include "Vornex/Tindral/Subtitles/SubtitleLoader.h"

#include <Poco/File.h>
#include <Poco/Path.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace SubtitlesTest;
using namespace Vornex::Tindral::Subtitles;
using QuillonTest::TempDir;
using QuillonTest::writeFile;
using Vornex::Foundation::List;

namespace {

// Tests the way from a file to its cues: loaders analyze a file and offer references,
// SubtitleLoader::load turns a reference and a character set into data, and the finder looks up
// references for a video. The fixture makes one temporary folder the only share and keeps a second
// one outside it, so a test can tell what may be read from what may not. textOf turns loaded cues
// back into plain text, to be compared with the lines that srtOf wrapped into cues. Time limits in
// some tests watch for reads that would block.
const std::uint64_t MS = 1000000;

class SubtitleLoaderFiles: public ::testing::Test
	/// A temporary folder registered as the only share.
{
protected:
	// The share manager is one instance for the whole process, so shares left by earlier tests are
	// cleared first; the folder "outside" is not added.
	void SetUp() override
	{
		initGStreamer();
		QuillonTest::readSubtitlesFromShares();
		auto* manager = Vornex::Tindral::Model::ShareManager::instance();
		manager->clearShares();
		manager->addShare(new Vornex::Tindral::Model::FileSystemShare("share", "Shared", "",
			Vornex::Foundation::Bookmark::withPath(shared.path(), shared.path()), {}, true));
	}

	void TearDown() override
	{
		Vornex::Tindral::Model::ShareManager::instance()->clearShares();
	}

	SubtitleReference reference(const std::string& path, const std::string& mimeType)
	{
		SubtitleReference r;
		r.type = SubtitleReference::TYPE_FILE;
		r.path = path;
		r.mimeType = mimeType;
		return r;
	}

	std::string write(const std::string& name, const std::string& content)
	{
		Poco::File(Poco::Path(shared.file(name)).parent()).createDirectories();
		writeFile(shared.file(name), content);
		return shared.file(name);
	}

	TempDir shared{"shared"};
	TempDir outside{"outside"};
};

// Joins the runs of each cue without their attributes and ends each cue with a line break, so the
// cues One and Two give "One\nTwo\n". The data must not be null.
std::string textOf(const SubtitleData::Ptr& data)
{
	std::string text;
	for (GstBuffer* buffer : data->buffers)
	{
		for (const AttributedText::Run& run : attributedTextFromBuffer(buffer).runs)
			text += run.text;
		text += "\n";
	}
	return text;
}

// Cue i + 1 starts at second i + 1 and lasts 900 ms, so cues never touch: the third is
// 00:00:03,000 --> 00:00:03,900. Only the seconds field counts up, which limits the list to 59
// lines.
std::string srtOf(const std::vector<std::string>& lines)
{
	std::string srt;
	for (std::size_t i = 0; i < lines.size(); ++i)
	{
		srt += std::to_string(i + 1) + "\n00:00:" + (i + 1 < 10 ? "0" : "") + std::to_string(i + 1)
			+ ",000 --> 00:00:" + (i + 1 < 10 ? "0" : "") + std::to_string(i + 1) + ",900\n" + lines[i] + "\n\n";
	}
	return srt;
}

std::string joined(const std::vector<std::string>& lines)
{
	std::string text;
	for (const std::string& line : lines)
		text += line + "\n";
	return text;
}

// Encodes with the iconv command. A character that the target set lacks makes the command fail and
// with it the test, which limits what the sample texts may hold.
std::string iconv(const std::string& text, const std::string& to)
{
	QuillonTest::CommandResult result = QuillonTest::runCommand("iconv", {"-f", "UTF-8", "-t", to}, text);
	EXPECT_EQ(0, result.exitCode) << result.err;
	return result.out;
}

} // namespace

TEST(SubtitleLoaderRegistry, FourLoadersInOrderAndTheirReferences)
{
	List<SubtitleLoader*> first = SubtitleLoader::getAllLoaders();
	List<SubtitleLoader*> second = SubtitleLoader::getAllLoaders();
	ASSERT_EQ(4u, first.size());
	// Both calls must give the same loader objects in the same order; other tests rely on the last
	// one being the SAMI loader.
	EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin()));
	std::vector<SubtitleLoader*> loaders(first.begin(), first.end());

	struct Case
	{
		int type;
		const char* mimeType;
		int acceptedBy; /// index of the loader, -1 none
	};
	// Type and MIME type alone decide, and the MIME type is compared with its case:
	// application/x-ASS is refused. The path is the same in each case and plays no part.
	const Case cases[] = {
		{0, "application/x-srt", 0}, {0, "application/x-micro-dvd-sub", 1}, {0, "application/x-ass", 2},
		{0, "application/x-smi", 3}, {0, "application/x-ASS", -1}, {1, "application/x-srt", -1},
		{-1, "application/x-smi", -1}};
	for (const Case& c : cases)
	{
		SubtitleReference r;
		r.type = c.type;
		r.mimeType = c.mimeType;
		r.path = "/anywhere";
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(i == c.acceptedBy, loaders[i]->canHandle(r)) << c.mimeType << " " << c.type << " loader " << i;
	}
}

TEST_F(SubtitleLoaderFiles, AnalyzeByExtensionAndContent)
{
	write("Movie.SRT", "anything");
	write("Movie.srt.bak", "");
	write("Movie.ssa", "");
	write("Movie.sub", "{1}{50}Hello\n");
	write("Other.sub", "[INFORMATION]\n00:00:01.00,00:00:02.00\nVobSub-like text\n");
	// The cue comes after 70001 bytes of other text. The table expects no reference, so a match
	// that far into the file must not count.
	write("Late.sub", std::string(70000, 'x') + "\n{1}{50}Hello\n");
	write("Movie.smi", "<sync start=1><p class=ENCC>a<p class=KRCC>b");
	struct Case
	{
		const char* name;
		std::vector<std::string> mimeTypes; /// one per loader, in registry order
	};
	// The extension counts in any case and must come last, so Movie.SRT is taken whatever it holds
	// and Movie.srt.bak is not. For .sub the content decides, and a SAMI file gives one reference
	// per class.
	const Case cases[] = {
		{"Movie.SRT", {"application/x-srt"}},
		{"Movie.srt.bak", {}},
		{"Movie.ssa", {"application/x-ass"}},
		{"Movie.sub", {"application/x-micro-dvd-sub"}},
		{"Other.sub", {}},
		{"Late.sub", {}},
		{"Movie.smi", {"application/x-smi", "application/x-smi"}},
	};
	for (const Case& c : cases)
	{
		std::vector<std::string> found;
		for (SubtitleLoader* loader : SubtitleLoader::getAllLoaders())
		{
			for (const SubtitleReference& r : loader->analyzeFile(Poco::Path(shared.file(c.name))))
			{
				EXPECT_EQ(SubtitleReference::TYPE_FILE, r.type);
				EXPECT_EQ(shared.file(c.name), r.path);
				found.push_back(r.mimeType);
			}
		}
		EXPECT_EQ(c.mimeTypes, found) << c.name;
	}
}

TEST_F(SubtitleLoaderFiles, LoadsEachFormat)
{
	SubtitleData::Ptr srt = SubtitleLoader::load(reference(write("a.srt", srtOf({"One", "Two"})), "application/x-srt"), "");
	ASSERT_TRUE(srt);
	EXPECT_EQ("application/x-attributed-text", srt->mimeType);
	EXPECT_EQ(SubtitleData::NANOSECONDS, srt->timestampUnit);
	EXPECT_EQ("One\nTwo\n", textOf(srt));

	SubtitleData::Ptr sub = SubtitleLoader::load(
		reference(write("a.sub", "{10}{20}A\n{30}{40}B\n"), "application/x-micro-dvd-sub"), "");
	ASSERT_TRUE(sub);
	EXPECT_EQ(SubtitleData::FRAMES, sub->timestampUnit);
	EXPECT_EQ("A\nB\n", textOf(sub));

	SubtitleData::Ptr ass = SubtitleLoader::load(reference(write("a.ass",
		"[Script Info]\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
		"Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n"), "application/x-ass"), "");
	ASSERT_TRUE(ass);
	EXPECT_EQ("application/x-ass", ass->mimeType);
	GstMapInfo map;
	ASSERT_TRUE(gst_buffer_map(ass->codecData, &map, GST_MAP_READ));
	// Codec data is the script up to the [Events] section; the events themselves become buffers.
	EXPECT_EQ("[Script Info]\n", std::string(reinterpret_cast<const char*>(map.data), map.size));
	gst_buffer_unmap(ass->codecData, &map);
	EXPECT_EQ(1u, ass->buffers.size());

	std::string smi = write("a.smi", "<SAMI><HEAD><STYLE>.ENCC {lang: en-US} .KRCC {lang: ko-KR}</STYLE></HEAD><BODY>"
		"<SYNC Start=1000><P Class=ENCC>Hi<P Class=KRCC>Annyeong<SYNC Start=3000><P Class=ENCC>&nbsp;</BODY></SAMI>");
	List<SubtitleReference> references = SubtitleLoader::getAllLoaders()->back()->analyzeFile(Poco::Path(smi));
	ASSERT_EQ(2u, references.size());
	std::vector<SubtitleReference> refs(references.begin(), references.end());
	// The style block maps classes to languages: en-US is cut to en, and the class name is stored
	// in lower case.
	EXPECT_EQ("en", refs[0].languageCode);
	EXPECT_EQ("encc", refs[0].loaderProperties.at("class"));
	EXPECT_EQ("ko", refs[1].languageCode);
	SubtitleData::Ptr english = SubtitleLoader::load(refs[0], "");
	ASSERT_TRUE(english);
	ASSERT_EQ(1u, english->buffers.size());
	EXPECT_EQ(1000 * MS, GST_BUFFER_PTS(english->buffers->front()));
	// The cue runs from 1 s to the clearing SYNC at 3 s and ends 1 ns before it. The blank
	// paragraph there makes no cue of its own.
	EXPECT_EQ(2000 * MS - 1, GST_BUFFER_DURATION(english->buffers->front()));
	EXPECT_EQ("Annyeong\n", textOf(SubtitleLoader::load(refs[1], "")));
	// Without class names there is one reference, it has no class property, and loading it takes
	// both paragraphs.
	std::string noClass = write("b.smi", "<sync start=1000><p>Hi<sync start=2000><p class=>There");
	List<SubtitleReference> single = SubtitleLoader::getAllLoaders()->back()->analyzeFile(Poco::Path(noClass));
	ASSERT_EQ(1u, single.size());
	EXPECT_FALSE(single->front().loaderProperties.contains("class"));
	EXPECT_EQ("", single->front().languageCode);
	EXPECT_EQ("Hi\nThere\n", textOf(SubtitleLoader::load(single->front(), "")));

	// Classes are compared in their stored lower case, so ENCC matches nothing. That is an empty
	// result, not a failed load.
	SubtitleReference upper = refs[0];
	upper.loaderProperties["class"] = "ENCC";
	EXPECT_TRUE(SubtitleLoader::load(upper, "")->buffers.empty());
}

TEST_F(SubtitleLoaderFiles, ReadsAtMostEightMebibytes)
{
	// About 10 MiB of cues per format: those past the first 8 MiB are not read.
	const std::string filler(200, 'x');
	struct Format
	{
		const char* file;
		const char* mimeType;
		std::string header;
		std::function<std::string(int)> cue;
	};
	// Cue n starts n seconds, or 25 n frames, into the video: n = 3661 gives 01:01:01,000 in SRT.
	// With the filler of 200 bytes, 10 MiB hold over 40000 cues.
	const Format formats[] = {
		{"big.srt", "application/x-srt", "", [&](int n)
			{
				char time[64];
				std::snprintf(time, sizeof time, "%02d:%02d:%02d,000 --> %02d:%02d:%02d,500", n / 3600, n / 60 % 60, n % 60,
					n / 3600, n / 60 % 60, n % 60);
				return std::to_string(n + 1) + "\n" + time + "\n" + filler + "\n\n";
			}},
		{"big.sub", "application/x-micro-dvd-sub", "", [&](int n)
			{ return "{" + std::to_string(n * 25) + "}{" + std::to_string(n * 25 + 10) + "}" + filler + "\n"; }},
		{"big.ass", "application/x-ass", "[Script Info]\n[Events]\nFormat: Layer, Start, End, Text\n", [&](int n)
			{
				char line[64];
				std::snprintf(line, sizeof line, "Dialogue: 0,%d:%02d:%02d.00,%d:%02d:%02d.50,", n / 3600, n / 60 % 60, n % 60,
					n / 3600, n / 60 % 60, n % 60);
				return line + filler + "\n";
			}},
		{"big.smi", "application/x-smi", "<SAMI><BODY>\n", [&](int n)
			{ return "<SYNC Start=" + std::to_string(n * 1000) + "><P>" + filler + "\n"; }},
	};
	for (const Format& format : formats)
	{
		std::string text = format.header;
		int count = 0;
		std::size_t whole = 0; /// cues that end within the first 8 MiB
		while (text.size() < 10 * 1024 * 1024)
		{
			text += format.cue(count++);
			if (text.size() <= 8388608)
				whole = count;
		}
		SubtitleData::Ptr data = SubtitleLoader::load(reference(write(format.file, text), format.mimeType), "UTF-8");
		ASSERT_TRUE(data) << format.file;
		// The limit can fall inside a cue, and the part before it may still parse as one, hence
		// one more than "whole" is allowed: with 1000 whole cues, 1000 or 1001 pass.
		EXPECT_GE(data->buffers.size(), whole) << format.file;
		EXPECT_LE(data->buffers.size(), whole + 1) << format.file;
	}
}

TEST_F(SubtitleLoaderFiles, ClientNamedPathsStayInsideTheShares)
{
	std::string secret = outside.file("secret.srt");
	writeFile(secret, srtOf({"secret"}));
	ASSERT_EQ(0, ::symlink(secret.c_str(), shared.file("link.srt").c_str()));
	::mkdir(shared.file("folder.srt").c_str(), 0700);
	ASSERT_EQ(0, ::mkfifo(shared.file("fifo.srt").c_str(), 0600));
	write("inside.srt", srtOf({"inside"}));
	write("sub/x.srt", "");

	auto started = std::chrono::steady_clock::now();
	// Nine paths with four MIME types, so that each loader is tried on each path: ways out of the
	// share by "..", by an absolute path and by a link, things that are not regular files, and
	// paths that are not absolute.
	for (const std::string& path : {shared.file("sub/../../outside-" + std::string("x")),
		shared.path() + "/../" + outside.path().substr(outside.path().rfind('/') + 1) + "/secret.srt", secret,
		shared.file("link.srt"), shared.file("folder.srt"), shared.file("fifo.srt"), std::string("/dev/zero"),
		std::string("relative.srt"), std::string()})
	{
		for (const char* mime : {"application/x-srt", "application/x-micro-dvd-sub", "application/x-smi", "application/x-ass"})
			EXPECT_FALSE(SubtitleLoader::load(reference(path, mime), "")) << path << " " << mime;
	}
	// Opening a FIFO without a writer blocks and /dev/zero has no end, so a loader must refuse
	// them before it reads. The limit covers all 36 loads.
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
	EXPECT_EQ("inside\n", textOf(SubtitleLoader::load(reference(shared.file("sub/../inside.srt"), "application/x-srt"), "")));
}

TEST(CharsetDetection, VerdictTable)
{
	struct Case
	{
		const char* name;
		std::int64_t score;
		const char* expected;
		std::uint64_t doubleAcutes = 0;
	};
	// A verdict of windows-1250 needs a score above 0 or a double acute, as in the case with score
	// -9 and one of them; otherwise windows-1252 is taken. Names match in any case, ISO-8859-2 is
	// treated as windows-1250, and ASCII, like no name, gives an empty result.
	const Case cases[] = {
		{"windows-1250", 1, "windows-1250"}, {"windows-1250", 0, "windows-1252"}, {"WINDOWS-1250", -5, "windows-1252"},
		{"ISO-8859-2", 7, "windows-1250"}, {"windows-1250", -9, "windows-1250", 1}, {"iso-8859-2", -7, "windows-1252"}, {"Big5", 0, "CP950"},
		{"EUC-KR", 0, "CP949"}, {"EUC-JP", 0, "EUC-JP"}, {"ASCII", 100, ""}, {"", 0, ""}, {"UTF-8", -3, "UTF-8"}};
	for (const Case& c : cases)
		EXPECT_EQ(c.expected, CharsetDetector::verdict(c.name, c.score, c.doubleAcutes)) << c.name << " " << c.score;
	EXPECT_EQ(1000 - 196 - 338, CharsetDetector::score("ABC", 3));
	EXPECT_EQ("", CharsetDetector::detectFileCharset("/nonexistent/file", -1));
}

namespace {

// These lines are also encoded as ISO-8859-1, so they may hold only characters of that set: no œ,
// no curly quotes.
const std::vector<std::string> french = {
	"Où est la bibliothèque ? Je voudrais emprunter un livre.", "C'était un été très chaud, n'est-ce pas ?",
	"Les élèves ont préparé une fête magnifique pour leur professeur.", "Ça ne me dérange pas du tout, répondit-elle.",
	"Nous irons à la plage après le déjeuner, si le temps le permet.", "Il a reçu une lettre de sa tante âgée.",
	"Être ou ne pas être, voilà la question.", "Le garçon s'est écrié : « Quelle surprise ! »"};
// Holds ő and ű, letters that windows-1250 has and windows-1252 lacks.
const std::vector<std::string> hungarian = {
	"Árvíztűrő tükörfúrógép és egy kis kávé a reggelihez.", "Köszönöm szépen, nagyon jól érzem magam.",
	"A gyerekek az udvaron játszottak, amíg az eső el nem állt.", "Holnap délután elmegyünk a múzeumba.",
	"Ez a könyv nagyon érdekes, mindenkinek ajánlom.", "Őszintén szólva nem értem, miért késtél el.",
	"Sütöttünk egy finom túrós rétest vasárnap.", "Az öreg halász a tengerparton ült és várt."};
const std::vector<std::string> russian = {
	"Где находится библиотека? Я хотел бы взять книгу.", "Это было очень жаркое лето, не правда ли?",
	"Ученики подготовили прекрасный праздник для своего учителя.", "Мне это совсем не мешает, ответила она.",
	"Мы пойдём на пляж после обеда, если позволит погода.", "Он получил письмо от своей старшей сестры."};
const std::vector<std::string> japanese = {
	"図書館はどこですか。本を借りたいのですが。", "とても暑い夏でしたね。", "生徒たちは先生のために素晴らしいお祝いを準備しました。",
	"全然かまいませんよ、と彼女は答えました。", "天気が良ければ、昼ご飯の後で海に行きましょう。", "彼はお姉さんから手紙を受け取りました。"};

} // namespace

TEST_F(SubtitleLoaderFiles, EveryEncodingCopyLoadsToTheSourceText)
{
	struct Case
	{
		const char* name;
		const std::vector<std::string>* lines;
		std::string encoding; /// for iconv; "UTF-8-BOM" adds the mark
	};
	const Case cases[] = {
		{"utf8", &french, "UTF-8"}, {"utf8bom", &russian, "UTF-8-BOM"}, {"utf16le", &japanese, "UTF-16LE"},
		{"utf16be", &french, "UTF-16BE"}, {"latin1", &french, "ISO-8859-1"}, {"cp1251", &russian, "CP1251"},
		{"sjis", &japanese, "SHIFT_JIS"}, {"cp1250", &hungarian, "CP1250"}};
	for (const Case& c : cases)
	{
		std::string source = srtOf(*c.lines);
		// iconv writes no byte order mark for UTF-16LE and UTF-16BE, so it is put in front by
		// hand, like the one for UTF-8.
		std::string bytes;
		if (c.encoding == "UTF-8")
			bytes = source;
		else if (c.encoding == "UTF-8-BOM")
			bytes = "\xEF\xBB\xBF" + source;
		else if (c.encoding.compare(0, 6, "UTF-16") == 0)
			bytes = (c.encoding == "UTF-16LE" ? std::string("\xFF\xFE") : std::string("\xFE\xFF")) + iconv(source, c.encoding);
		else
			bytes = iconv(source, c.encoding);
		std::string path = write(std::string(c.name) + ".srt", bytes);
		SubtitleData::Ptr data = SubtitleLoader::load(reference(path, "application/x-srt"), "");
		ASSERT_TRUE(data) << c.name;
		EXPECT_EQ(joined(*c.lines), textOf(data)) << c.name << " detected as "
			<< CharsetDetector::detectFileCharset(path.c_str(), -1);
	}
	EXPECT_EQ("windows-1250", CharsetDetector::detectFileCharset(shared.file("cp1250.srt").c_str(), -1));
	EXPECT_NE("windows-1250", CharsetDetector::detectFileCharset(shared.file("latin1.srt").c_str(), -1));

	// A named character set is used as given.
	SubtitleData::Ptr forced = SubtitleLoader::load(reference(shared.file("latin1.srt"), "application/x-srt"), "windows-1250");
	// Byte E8 is è in ISO-8859-1 but č in windows-1250, so the forced set must change the text.
	EXPECT_NE(joined(french), textOf(forced));
	EXPECT_EQ("", CharsetDetector::detectFileCharset(write("ascii.srt", srtOf({"plain"})).c_str(), -1));
}

TEST_F(SubtitleLoaderFiles, ByteLimitOfTheDetector)
{
	// Cyrillic text from byte 4096 on: a limit of 4096 sees ASCII only.
	std::string bytes = std::string(4096, 'a') + iconv(joined(russian) + joined(russian), "CP1251");
	std::string path = write("late.txt", bytes);
	EXPECT_EQ("", CharsetDetector::detectFileCharset(path.c_str(), 4096));
	EXPECT_NE("", CharsetDetector::detectFileCharset(path.c_str(), -1));
	// CP1251 uses one byte per letter, so 600 more bytes reach far enough into the Cyrillic text
	// for a verdict.
	EXPECT_NE("", CharsetDetector::detectFileCharset(path.c_str(), 4096 + 600));
}

TEST_F(SubtitleLoaderFiles, FinderFixture)
{
	std::string video = write("v/Movie.mkv", "");
	// On a case-sensitive file system subs and Subs are two folders; only subs is expected to give
	// a result.
	for (const char* name : {"v/movie.srt", "v/Movie.en.srt", "v/Movie.2.srt", "v/Movie.MKV", "v/Other.srt",
		"v/subs/Movie.fr.srt", "v/Movie.English.srt", "v/Movie-ENG.srt", "v/Subs/Movie.de.srt"})
		write(name, srtOf({"x"}));
	std::string secret = outside.file("Movie.out.srt");
	writeFile(secret, srtOf({"secret"}));
	ASSERT_EQ(0, ::symlink(secret.c_str(), shared.file("v/Movie.link.srt").c_str()));
	ASSERT_EQ(0, ::mkfifo(shared.file("v/Movie.fifo.srt").c_str(), 0600));
	::mkdir(shared.file("v/Movie.dir.srt").c_str(), 0700);

	auto started = std::chrono::steady_clock::now();
	// The link, the FIFO and the folder carry matching names and must be left out, without opening
	// the FIFO, which would block.
	List<SubtitleReference> found = SubtitleFinder::instance().findSubtitlesForFile(video);
	EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

	std::vector<std::string> described;
	for (const SubtitleReference& r : found)
	{
		EXPECT_EQ("application/x-srt", r.mimeType);
		described.push_back(r.path.substr(shared.path().size()) + " code=" + r.languageCode + " name=" + r.languageNameField());
	}
	// Listing order is not fixed, so the results from the video's own folder are sorted; the one
	// from the subfolder comes last and is checked apart. The min keeps the iterator valid when
	// nothing was found.
	std::vector<std::string> inFolder(described.begin(), described.end() - std::min<std::size_t>(1, described.size()));
	std::sort(inFolder.begin(), inFolder.end());
	// What follows the video's name is read as a language: en and ENG become codes, kept as
	// written, while English and .2 end up in the name field. movie.srt matches although its case
	// differs.
	EXPECT_EQ((std::vector<std::string>{"/v/Movie-ENG.srt code=ENG name=", "/v/Movie.2.srt code= name=.2",
		"/v/Movie.English.srt code= name=English", "/v/Movie.en.srt code=en name=", "/v/movie.srt code= name="}), inFolder);
	ASSERT_FALSE(described.empty());
	EXPECT_EQ("/v/subs/Movie.fr.srt code=fr name=", described.back());

	EXPECT_TRUE(List<SubtitleReference>(SubtitleFinder::instance().findSubtitlesForFile(shared.file("v/Movie"))).empty());
	// A video outside the shares finds nothing.
	writeFile(outside.file("Movie.mkv"), "");
	EXPECT_TRUE(List<SubtitleReference>(SubtitleFinder::instance().findSubtitlesForFile(outside.file("Movie.mkv"))).empty());
}

TEST_F(SubtitleLoaderFiles, FinderInAFolderOfManyVideosFollowsItsChanges)
{
	// The folder's names are read once for all its videos, and again once
	// its entries change (each change's time set apart, as a coarse clock
	// might not).
	for (const char* name : {"v/A.mkv", "v/Ab.mkv", "v/B.mkv"})
		write(name, "");
	for (int i = 0; i < 200; ++i)
		write("v/Z" + std::to_string(i) + ".mkv", "");
	for (const char* name : {"v/A.en.srt", "v/Ab.srt", "v/b.fr.srt"})
		write(name, srtOf({"x"}));
	int changes = 0;
	// Stamps the folder with a modification time of its own, one second later at each call, and
	// leaves the access time alone.
	auto changed = [&](const std::string& folder)
	{
		const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + ++changes, 0}};
		ASSERT_EQ(0, ::utimensat(AT_FDCWD, shared.file(folder).c_str(), times, 0));
	};
	typedef std::vector<std::string> Names;
	auto found = [&](const std::string& video)
	{
		// Each folder's files come in its listing's order.
		Names names;
		for (const SubtitleReference& r : List<SubtitleReference>(SubtitleFinder::instance().findSubtitlesForFile(shared.file(video))))
			names.push_back(r.path.substr(shared.path().size() + 3));
		Names listed;
		for (const auto& item : Vornex::Foundation::FileInfoProvider::instance().fileInfoForDirectoryItems(shared.file("v"), 0, false))
			if (std::find(names.begin(), names.end(), item.name) != names.end())
				listed.push_back(item.name);
		// listed is a subset of names, so the comparison stays in range. Files of the subfolder
		// are not in the listing of v and must come after those that are.
		EXPECT_TRUE(std::equal(listed.begin(), listed.end(), names.begin())) << video;
		std::sort(names.begin(), names.end());
		return names;
	};
	changed("v");
	// A name only has to begin with the video's name, without regard to case: Ab.srt belongs to
	// A.mkv as well as to Ab.mkv, and b.fr.srt to B.mkv.
	EXPECT_EQ((Names{"A.en.srt", "Ab.srt"}), found("v/A.mkv"));
	EXPECT_EQ((Names{"Ab.srt"}), found("v/Ab.mkv"));
	EXPECT_EQ((Names{"b.fr.srt"}), found("v/B.mkv"));
	EXPECT_EQ(Names(), found("v/Z7.mkv"));

	::unlink(shared.file("v/Ab.srt").c_str());
	write("v/A.de.srt", srtOf({"x"}));
	write("v/Z7.srt", srtOf({"x"}));
	// The time is set after the changes, since each of them moves it; the new value tells the
	// finder to read the names again.
	changed("v");
	EXPECT_EQ((Names{"A.de.srt", "A.en.srt"}), found("v/A.mkv"));
	EXPECT_EQ(Names(), found("v/Ab.mkv"));
	EXPECT_EQ((Names{"Z7.srt"}), found("v/Z7.mkv"));

	write("v/subs/B.it.srt", srtOf({"x"}));
	// Creating subs has already given v a new time, so only subs itself is stamped.
	changed("v/subs");
	EXPECT_EQ((Names{"b.fr.srt", "subs/B.it.srt"}), found("v/B.mkv"));
}
