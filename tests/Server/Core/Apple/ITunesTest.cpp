// The recent-libraries list in the (temporary) home folder and the iTunes
// library's music folder. ITunes objects are made directly: the process-wide
// one fixes its library at first use.

#include "Vornex/Tindral/Apple/ITunes.h"
#include "Vornex/Tindral/Apple/Paths.h"
#include "Vornex/Tindral/Apple/PropertyListParseException.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

using namespace Vornex::Tindral::Apple;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using QuillonTest::writeFile;

namespace {

// The body goes in unchecked, so a caller can pass elements left open: the closing plist tag then
// follows them and the XML is no longer well formed, which the "cut short" case relies on.
std::string plist(const std::string& body)
{
	return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
		"<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
		"<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

std::string fileURL(const std::string& path)
	/// The form the applications write: localhost, blanks escaped.
{
	std::string url = "file://localhost";
	for (char c: path)
		url += c == ' ' ? std::string("%20") : std::string(1, c);
	return url;
}

// EXPECT is used because the ASSERT macros need a function returning void. If stat fails, the test
// is marked failed and a zero time comes back.
timespec modificationTime(const std::string& path)
{
	struct stat status = {};
	EXPECT_EQ(0, ::stat(path.c_str(), &status));
	return status.st_mtim;
}

// utimensat takes the access time first and the modification time second; both get the same value
// here. Passing timespec keeps the nanoseconds, so a time from modificationTime can be put back
// without rounding to seconds.
void setModificationTime(const std::string& path, const timespec& time)
{
	const timespec times[2] = {time, time};
	EXPECT_EQ(0, ::utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// A std::vector lets EXPECT_EQ compare the whole list, order included, and print both sides when
// they differ.
std::vector<std::string> strings(const List<String>& list)
{
	return std::vector<std::string>(list->begin(), list->end());
}

// The recent list lives at a fixed place in the test home, so tests using this fixture share that
// one file and must not run at the same time in the same home. Libraries and music folders go into
// a temporary directory that belongs to the fixture object.
class ITunesTest: public ::testing::Test
{
protected:
	ITunesTest():
		preferences(QuillonTest::testHome() + "/Library/Preferences"),
		iApps(preferences + "/com.apple.iApps.plist"),
		files("itunes")
	{
		Poco::File(preferences).createDirectories();
	}

	// Removes the list so that the next test starts without one. The check is needed because a
	// test may have deleted the file itself, and remove throws on a missing file.
	~ITunesTest() override
	{
		if (Poco::File(iApps).exists())
			Poco::File(iApps).remove();
	}

	// Both keys are written even for an empty vector, which gives an empty array and not a missing
	// key. The URLs are not escaped for XML.
	void writeIApps(const std::vector<std::string>& iTunes, const std::vector<std::string>& iPhoto)
	{
		std::string body = "<dict>\n<key>iTunesRecentDatabases</key>\n<array>\n";
		for (const std::string& url: iTunes)
			body += "<string>" + url + "</string>\n";
		body += "</array>\n<key>iPhotoRecentDatabases</key>\n<array>\n";
		for (const std::string& url: iPhoto)
			body += "<string>" + url + "</string>\n";
		body += "</array>\n</dict>";
		writeFile(iApps, plist(body));
	}

	std::string folder(const std::string& name)
	{
		const std::string path = files.file(name);
		Poco::File(path).createDirectories();
		return path;
	}

	// An empty musicFolderURL leaves the key out altogether; it does not write an empty string.
	void writeLibrary(const std::string& path, const std::string& musicFolderURL)
	{
		// Tracks and playlists come first in real libraries; they are skipped.
		writeFile(path, plist("<dict>\n<key>Major Version</key><integer>1</integer>\n"
			"<key>Tracks</key>\n<dict>\n<key>1</key>\n<dict><key>Name</key><string>Song</string></dict>\n</dict>\n" +
			(musicFolderURL.empty() ? std::string() : "<key>Music Folder</key><string>" + musicFolderURL + "</string>\n") +
			"<key>Playlists</key>\n<array><dict><key>Name</key><string>Library</string></dict></array>\n</dict>"));
	}

	// Members are initialized in the order declared here, and iApps is built from preferences, so
	// preferences has to stay first.
	const std::string preferences;
	const std::string iApps;
	QuillonTest::TempDir files;
};

// A recent entry whose file does not exist keeps its place as an empty string: three URLs with the
// last file gone give first, second and "". The photo URL has no host, so both URL forms are
// covered.
TEST_F(ITunesTest, RecentDatabasePaths)
{
	const std::string first = files.file("Library One.xml");
	const std::string second = files.file("second.xml");
	const std::string photos = files.file("AlbumData.xml");
	for (const std::string& path: {first, second, photos})
		writeFile(path, "x");
	writeIApps({fileURL(first), fileURL(second), fileURL(files.file("gone.xml"))}, {"file://" + photos});

	const std::vector<std::string> expectedITunes = {first, second, ""};
	EXPECT_EQ(expectedITunes, strings(Paths::instance()->recentDatabasePaths(Paths::APP_ITUNES)));
	EXPECT_EQ(std::vector<std::string>{photos}, strings(Paths::instance()->recentDatabasePaths(Paths::APP_IPHOTO)));

	// The binary form reads the same.
	const std::string xml = files.file("iApps.xml");
	// The XML is copied aside first because the converter writes its output over the list itself.
	writeFile(xml, QuillonTest::readFile(iApps));
	const QuillonTest::CommandResult converted =
		QuillonTest::runCommand("plistutil", {"-i", xml, "-o", iApps, "-f", "bin"});
	ASSERT_EQ(0, converted.exitCode) << converted.err;
	// Without this check a converter that left XML behind would let the next two expectations pass
	// without the binary form being read.
	ASSERT_EQ("bplist", QuillonTest::readFile(iApps).substr(0, 6));
	EXPECT_EQ(expectedITunes, strings(Paths::instance()->recentDatabasePaths(Paths::APP_ITUNES)));
	EXPECT_EQ(std::vector<std::string>{photos}, strings(Paths::instance()->recentDatabasePaths(Paths::APP_IPHOTO)));
}

// Unusable content has to give an empty list and no exception.
TEST_F(ITunesTest, RecentDatabasePathsOfUnusableLists)
{
	const struct
	{
		const char* name;
		std::string content; ///< null: no file
	} cases[] = {
		{"no file", std::string()},
		{"a string, not an array", plist("<dict><key>iTunesRecentDatabases</key><string>file:///x</string></dict>")},
		{"no key", plist("<dict><key>Other</key><array><string>file:///x</string></array></dict>")},
		{"an array at the top", plist("<array><string>file:///x</string></array>")},
		{"not a property list", "iTunesRecentDatabases"},
		{"cut short", plist("<dict><key>iTunesRecentDatabases</key><array><string>file:///x</string>")},
		{"binary, cut short", "bplist00\xD1\x01\x02"},
	};
	for (const auto& c: cases)
	{
		// Empty content stands for a missing file, so whatever is there is removed and not
		// overwritten with an empty file.
		if (c.content.empty())
		{
			if (Poco::File(iApps).exists())
				Poco::File(iApps).remove();
		}
		else
			writeFile(iApps, c.content);
		EXPECT_TRUE(Paths::instance()->recentDatabasePaths(Paths::APP_ITUNES)->empty()) << c.name;
	}

	// No library known: nothing to check.
	if (Poco::File(iApps).exists())
		Poco::File(iApps).remove();
	ITunes iTunes;
	EXPECT_EQ("", iTunes.libraryPath());
	EXPECT_NO_THROW(iTunes.checkReload());
	EXPECT_EQ("", iTunes.musicFolder());
}

// With two libraries listed, the first one counts. Its URL ends in a slash and the expected path
// does not, so the trailing slash has to be dropped.
TEST_F(ITunesTest, MusicFolderOfTheFirstLibrary)
{
	const std::string first = files.file("iTunes Music Library.xml");
	const std::string second = files.file("Other Library.xml");
	const std::string music = folder("My Music");
	writeLibrary(first, fileURL(music) + "/");
	writeLibrary(second, fileURL(folder("Other Music")));
	writeIApps({fileURL(first), fileURL(second)}, {});

	ITunes iTunes;
	EXPECT_EQ(first, iTunes.libraryPath());
	// The library path is known before any reload, but the music folder stays empty until
	// checkReload has read the library.
	EXPECT_EQ("", iTunes.musicFolder());
	iTunes.checkReload();
	EXPECT_EQ(music, iTunes.musicFolder());
}

// The steps build on one another: each starts from the folder and the file state the one before it
// left, so they cannot be reordered.
TEST_F(ITunesTest, ReadsTheLibraryWhenItChanges)
{
	const std::string library = files.file("Library.xml");
	const std::string musicA = folder("Music A");
	const std::string musicB = folder("Music B");
	writeLibrary(library, fileURL(musicA));
	writeIApps({fileURL(library)}, {});
	ITunes iTunes;
	iTunes.checkReload();
	ASSERT_EQ(musicA, iTunes.musicFolder());

	// Same size, same time: not read again.
	timespec modified = modificationTime(library);
	// "Music A" and "Music B" are equally long, so the new file has the old size. With the time
	// put back as well, only the content differs, and the old folder must stay.
	writeLibrary(library, fileURL(musicB));
	setModificationTime(library, modified);
	iTunes.checkReload();
	EXPECT_EQ(musicA, iTunes.musicFolder());

	// Only the time changes: read again.
	modified.tv_sec -= 10;
	// The time moves ten seconds back, so a reload has to follow from a different time and not
	// only from a newer one. The file already holds Music B from the step before.
	setModificationTime(library, modified);
	iTunes.checkReload();
	EXPECT_EQ(musicB, iTunes.musicFolder());

	// Gone: the caller hears of it, and the library is read once it is back.
	Poco::File(library).renameTo(library + ".away");
	EXPECT_THROW(iTunes.checkReload(), Poco::FileNotFoundException);
	EXPECT_EQ(musicB, iTunes.musicFolder());
	// The library is rewritten under the other name and then renamed, so it reappears complete.
	writeLibrary(library + ".away", fileURL(musicA));
	Poco::File(library + ".away").renameTo(library);
	iTunes.checkReload();
	EXPECT_EQ(musicA, iTunes.musicFolder());

	// A library without the key keeps the folder read before.
	writeLibrary(library, "");
	iTunes.checkReload();
	EXPECT_EQ(musicA, iTunes.musicFolder());

	// A broken library throws and is tried again at the next call.
	writeFile(library, "<?xml version=\"1.0\"?>\n<plist version=\"2.0\"><dict/></plist>\n");
	// The version is what makes this file unusable. The second call below finds the file unchanged
	// and must still throw, so a failed read may not be remembered as done.
	EXPECT_THROW(iTunes.checkReload(), PropertyListParseException);
	EXPECT_EQ(musicA, iTunes.musicFolder());
	EXPECT_THROW(iTunes.checkReload(), PropertyListParseException);

	// A folder that is not there.
	writeLibrary(library, fileURL(files.file("Music Gone")));
	iTunes.checkReload();
	EXPECT_EQ("", iTunes.musicFolder());
}

} // namespace
