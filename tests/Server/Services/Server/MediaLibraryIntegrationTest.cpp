// The media library of the built program Quillon, browsed as a client
// browses it: a "Sharing.prefs" with two shared folders and two accounts
// (one limited to one folder), read through "/json-1.0" over TLS. One
// program start serves the whole suite; CTest runs each case in a process
// of its own, so the cases are few and each covers one area.

#include "QuillonProcess.h"

#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"

#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/FileStream.h>

#include <json/writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>

namespace {

using namespace QuillonProgramTest;
namespace Crypto = Vornex::Foundation::Crypto;
using Vornex::Tindral::Model::SharingConfiguration;

// Starts the program once against a library built on disk, then checks its JSON answers and HTTP
// streams from outside. The suite set-up writes the media files and settings first, starts the
// program, and stores its ports, server id and password salt in static fields that the cases read.
// Cases build item ids as text with itemId, send them through call or callAs, and compare names,
// error messages, status codes and bodies. Some cases change the shared folders or the settings of
// the running program, so what one leaves behind is visible to later cases in the same process.
void makeFolder(const std::string& path)
{
	if (::mkdir(path.c_str(), 0755) != 0)
		throw std::runtime_error("mkdir " + path);
}

// Sets a fixed file time, so that a test can compare the date the server reports with a constant.
void setModificationTime(const std::string& path, long seconds)
{
	// utimes takes the access time first and the modification time second; both get the same whole
	// second.
	struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
	if (::utimes(path.c_str(), times) != 0)
		throw std::runtime_error("utimes " + path);
}

// Collects the display names in the order of the answer, so comparing the result also checks the
// sorting. A null value has no elements and gives an empty list, so a refused call shows up as a
// mismatch in names.
std::vector<std::string> names(const Json::Value& items)
{
	std::vector<std::string> result;
	for (const Json::Value& item: items)
		result.push_back(item["properties"]["Name"].asString());
	return result;
}

// Used twice: makeLibrary creates one file for each entry, and the browsing case expects the same
// entries back. An extension added here must therefore also be one that the server takes for a
// video.
const char* const VIDEO_EXTENSIONS[] = {"avi", "mkv", "mp4", "m4v", "mov", "ts", "mts", "m2ts", "m2t", "mpg", "mpeg",
	"wmv", "asf", "vob", "rm", "rmvb", "flv", "f4v", "wtv", "dvr-ms", "3gp", "3gpp", "divx", "webm", "ogg", "ogm"};

// GoogleTest makes a new fixture object for every case, so all that must outlive a case is static.
// The item ids depend on serverId, moviesId and seriesId, which have their values only after the
// suite set-up has run.
class MediaLibrary: public ::testing::Test
{
public:
	// The order matters: folders and both settings files must exist before the program starts, and
	// the server's id and salt can be asked for only once its ports and certificate are known. A
	// failure is kept in startFailure and the method returns early; SetUp then reports it in the
	// case itself.
	static void SetUpTestSuite()
	{
		// Without the binary nothing is created, and SetUp skips the cases. The pointers stay
		// null, which the tear-down allows for.
		if (!Poco::File(QuillonProcess::binary()).exists())
			return;
		library.reset(new QuillonTest::TempDir("library"));
		outside.reset(new QuillonTest::TempDir("outside"));
		makeLibrary();
		dataFolder = env("XDG_DATA_HOME") + "/Quillon";
		Poco::File(dataFolder).createDirectories();
		{
			// The public server's first port below the ephemeral range.
			Poco::FileOutputStream out(dataFolder + "/Application.prefs");
			// The surrounding block closes the stream, so the settings are completely on disk
			// before the program is started. Port mapping is off to keep the test from talking to
			// the gateway of the host.
			out << "\"InitialPort\" : " << findQuietPorts(2) << ",\n\"UseCustomInitialPort\" : true,\n\"PortMapping\" : false\n";
		}
		writeSharing(false);

		quillon.reset(new QuillonProcess);
		if (!quillon->start() || !quillon->waitForOutput("Public server:", 60000))
		{
			startFailure = "Quillon did not start: " + quillon->output() + quillon->errors();
			return;
		}
		// A port that is not positive, or an empty verification value, counts as a failed start,
		// since no later call could be made.
		localPort = quillon->port("Local");
		publicPort = quillon->port("Public");
		verification = verificationValue(dataFolder);
		if (localPort <= 0 || publicPort <= 0 || verification.empty())
		{
			startFailure = "no ports or certificate: " + quillon->output();
			return;
		}
		// This call needs no user, which is why it can run while salt is still empty. It supplies
		// the salt that calls with a password need afterwards, and the server id that is part of
		// every item id.
		const Json::Value state = callAs(localPort, "GetServerState", Json::Value(), nullptr, "");
		serverId = state["serverInfo"]["id"].asString();
		salt = state["serverInfo"]["serverPasswordSalt"].asString();
	}

	static void TearDownTestSuite()
	{
		// The orderly stop is checked only after a good start; otherwise its failures would hide
		// the real reason in startFailure.
		if (quillon && startFailure.empty())
		{
			// The browsing left the program able to stop in order.
			quillon->signal(SIGTERM);
			EXPECT_TRUE(quillon->waitForExit(10000)) << quillon->output();
			EXPECT_EQ(0, quillon->exitCode()) << quillon->errors();
		}
		// The process object is released before the folders, so the library is not deleted under a
		// program still being stopped.
		quillon.reset();
		library.reset();
		outside.reset();
	}

protected:
	void SetUp() override
	{
		if (!Poco::File(QuillonProcess::binary()).exists())
			GTEST_SKIP() << "Quillon is not built (QUILLON_BUILD_PROGRAMS=OFF)";
		ASSERT_TRUE(startFailure.empty()) << startFailure;
		// An empty or unexpected state answer would leave these fields unusable, and every item id
		// built from them would be wrong. Checking here gives one clear failure instead of many
		// misleading ones.
		ASSERT_EQ(40u, serverId.size());
		ASSERT_FALSE(salt.empty());
	}

	// File contents are short because their lengths serve as expected sizes: "bbbb" makes b.MP4
	// four bytes long, and "ab" makes the next file two.
	static void makeLibrary()
	{
		movies = library->path() + "/Movies";
		series = library->path() + "/Series";
		makeFolder(movies);
		makeFolder(series);
		QuillonTest::writeFile(movies + "/b.MP4", "bbbb");
		// The name holds a plus sign, a space and an é in UTF-8, to exercise the escaping in item
		// ids.
		QuillonTest::writeFile(movies + "/A+B \xC3\xA9.mkv", "ab");
		QuillonTest::writeFile(movies + "/The Matrix.mkv", "m");
		QuillonTest::writeFile(movies + "/Nemo.mov", "n");
		// This pair tells the two ways of sorting apart: as plain text "Zeta 10" comes before
		// "Zeta 9", by value it comes after.
		QuillonTest::writeFile(movies + "/Zeta 10.avi", "z");
		QuillonTest::writeFile(movies + "/Zeta 9.avi", "z");
		QuillonTest::writeFile(movies + "/clip.webm", "c");
		// These three must not be listed: a wrong extension, no extension at all, and a hidden
		// file whose extension alone would qualify.
		QuillonTest::writeFile(movies + "/notes.txt", "not a video");
		QuillonTest::writeFile(movies + "/README", "r");
		QuillonTest::writeFile(movies + "/.hidden.avi", "h");
		setModificationTime(movies + "/b.MP4", 1300000000);
		// Every video extension, and names that only look like videos.
		makeFolder(movies + "/Extras");
		for (const char* extension: VIDEO_EXTENSIONS)
			QuillonTest::writeFile(movies + "/Extras/f." + extension, "v");
		// Only the last extension may count, so "f.mkv.txt" is no video, and "mkv" without a dot
		// is just a name.
		for (const char* name: {"f.mp3", "f.srt", "f.mkv.txt", "mkv", "f.jpg"})
			QuillonTest::writeFile(movies + "/Extras/" + name, "x");
		makeFolder(series + "/Show");
		QuillonTest::writeFile(series + "/Show/e01.mkv", "e");
		QuillonTest::writeFile(series + "/pilot.ogm", "p");
		// Lies in a temporary folder that is not shared, as a target for the paths that try to
		// leave the library.
		QuillonTest::writeFile(outside->path() + "/secret.mkv", "secret");
	}

	// Can be called again while the program runs; the new settings are then picked up through
	// ReloadSharingConfiguration. The flag decides whether the limited account may also open the
	// second folder.
	static void writeSharing(bool kidSeesSeries)
		/// Through the program's own settings class, into the
		/// application-support folder the program reads.
	{
		SharingConfiguration configuration;
		configuration.multiUserMode = true;
		configuration.userAccounts[0].password = Crypto::encryptPassword("masterpw");
		SharingConfiguration::SharedFolder moviesFolder;
		SharingConfiguration::SharedFolder seriesFolder;
		// The first call keeps the ids that the new folder objects carry, and later calls put them
		// back. With fresh ids after a reload, the item ids that the cases build would name
		// folders that no longer exist.
		if (!moviesId.empty())
		{
			moviesFolder.id = moviesId;
			seriesFolder.id = seriesId;
		}
		moviesFolder.displayName = "Movies";
		moviesFolder.bookmark = Vornex::Foundation::Bookmark::withPath(movies, "");
		seriesFolder.displayName = "S\xC3\xA9ries";
		// One folder is given by a bookmark and the other by a file URL, so both ways of storing a
		// location are used.
		seriesFolder.setURL("file://" + series);
		configuration.sharedFolders.push_back(moviesFolder);
		configuration.sharedFolders.push_back(seriesFolder);
		moviesId = moviesFolder.id;
		seriesId = seriesFolder.id;

		SharingConfiguration::UserAccount kid;
		kid.id = "kid-account";
		kid.userName = "kid";
		kid.password = Crypto::encryptPassword("kidpw");
		kid.accessAllFolders = false;
		// moviesId must already be set above; on the first call it would otherwise be empty and
		// the account would see no folder.
		kid.allowedFolders->insert(moviesId);
		if (kidSeesSeries)
			kid.allowedFolders->insert(seriesId);
		configuration.userAccounts.push_back(kid);
		configuration.save();
	}

	static Json::Value callAs(int port, const std::string& method, const Json::Value& params, const char* user,
		const std::string& password, bool salted = true)
		/// One call; user nullptr sends no credentials at all.
	{
		Json::Value answer;
		// An exception is recorded as a failure and a null answer is returned. A null errorCode
		// reads as 0, so in that case it is this expectation that fails the test, not a later
		// check for 0.
		EXPECT_NO_THROW(answer = jsonCall(port, method, params, verification, user, password, salt, salted));
		return answer;
	}

	static Json::Value call(const std::string& method, const char* user, const std::string& password,
		const Json::Value& params = Json::Value())
		/// A library call on the public server, as a client on the network makes it.
	{
		return callAs(publicPort, method, params, user, password);
	}

	static std::string itemId(const std::string& share, const std::string& relativePath)
		/// Written by hand in the form the server writes: compact, keys in
		/// order, only printable ASCII other than "+" left as it is.
	{
		return "{\"loaderId\":\"FileSystemLoader\",\"properties\":{\"RelativePath\":\"" + relativePath
			+ "\",\"Share\":\"" + share + "\"},\"serverId\":\"" + serverId + "\"}";
	}

	// The server expects an array of requests, and this builds one with a single entry. Without
	// children the LoadChildren property is left out rather than set to false.
	static Json::Value loadParams(const std::string& id, bool children = true)
	{
		Json::Value params(Json::arrayValue);
		params[0]["itemId"] = id;
		if (children)
			params[0]["properties"]["LoadChildren"] = true;
		return params;
	}

	// A refused library request still carries errorCode 0 and is recognised by its message and
	// null result. Bad credentials are different and give -666, so they cannot be checked with
	// this helper.
	static void expectFailure(const Json::Value& answer, const std::string& message)
	{
		EXPECT_EQ(0, answer["errorCode"].asInt()) << message;
		EXPECT_EQ(message, answer["errorMessage"].asString());
		EXPECT_TRUE(answer["result"].isNull()) << message;
	}

	static std::unique_ptr<QuillonProcess> quillon;
	static std::unique_ptr<QuillonTest::TempDir> library;
	static std::unique_ptr<QuillonTest::TempDir> outside;
	static std::string startFailure;
	static std::string dataFolder;
	static std::string movies;
	static std::string series;
	static std::string moviesId;
	static std::string seriesId;
	static std::string verification;
	static std::string serverId;
	static std::string salt;
	static int localPort;
	static int publicPort;
};

std::unique_ptr<QuillonProcess> MediaLibrary::quillon;
std::unique_ptr<QuillonTest::TempDir> MediaLibrary::library;
std::unique_ptr<QuillonTest::TempDir> MediaLibrary::outside;
std::string MediaLibrary::startFailure;
std::string MediaLibrary::dataFolder;
std::string MediaLibrary::movies;
std::string MediaLibrary::series;
std::string MediaLibrary::moviesId;
std::string MediaLibrary::seriesId;
std::string MediaLibrary::verification;
std::string MediaLibrary::serverId;
std::string MediaLibrary::salt;
// Stays -1 until the program has reported its ports.
int MediaLibrary::localPort = -1;
int MediaLibrary::publicPort = -1;

TEST_F(MediaLibrary, ListsTheTopLevelFoldersEachUserMaySeeAndRefusesBadCredentials)
{
	// The folders each account may see.
	{
		const struct
		{
			const char* user;
			const char* password;
			std::vector<std::string> names;
		} cases[] = {
			{"master", "masterpw", {"Movies", "S\xC3\xA9ries"}},
			{"kid", "kidpw", {"Movies"}},
		};
		for (const auto& entry: cases)
		{
			SCOPED_TRACE(entry.user);
			const Json::Value answer = call("listTopLevelItems", entry.user, entry.password);
			ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
			EXPECT_EQ(entry.names, names(answer["result"]));
			for (const Json::Value& item: answer["result"])
				EXPECT_EQ("FileSystemLoader:Folder", item["itemClass"].asString());
		}
		// The id of a top-level folder is its share with an empty relative path, the same form
		// that loadItems accepts.
		EXPECT_EQ(itemId(moviesId, ""), call("listTopLevelItems", "kid", "kidpw")["result"][0]["itemId"].asString());
	}

	// Wrong, unsalted or missing credentials.
	{
		// Each row breaks one thing. The unknown user has a password that is valid for another
		// account, and the empty user name comes with the master's password, so neither may fall
		// back to an existing account.
		const struct
		{
			const char* user;
			const char* password;
			bool salted;
		} cases[] = {
			{"kid", "wrong", true},
			{"nobody", "kidpw", true},
			{"", "masterpw", true},
			{"kid", "kidpw", false}, // the stored hash without the server's salt
			{nullptr, "", true},     // no credentials at all
		};
		for (const auto& entry: cases)
		{
			SCOPED_TRACE(entry.user ? entry.user : "(none)");
			for (const char* method: {"listTopLevelItems", "loadItems"})
			{
				// loadItems gets a valid item id, so the refusal can only come from the
				// credentials and not from the parameters.
				const Json::Value params = std::string(method) == "loadItems" ? loadParams(itemId(moviesId, "")) : Json::Value();
				const Json::Value answer = callAs(publicPort, method, params, entry.user, entry.password, entry.salted);
				EXPECT_EQ(-666, answer["errorCode"].asInt()) << method;
				EXPECT_EQ("Authentication error.", answer["errorMessage"].asString()) << method;
				EXPECT_TRUE(answer["result"].isNull()) << method;
			}
		}
	}
}

TEST_F(MediaLibrary, BrowsesTheSharedFolders)
{
	// A folder with its children in name-sort order.
	{
		const Json::Value answer = call("loadItems", "kid", "kidpw", loadParams(itemId(moviesId, "")));
		ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		ASSERT_EQ(1u, answer["result"].size());
		const Json::Value& entry = answer["result"][0];
		EXPECT_EQ("FileSystemLoader:Folder", entry["item"]["itemClass"].asString());
		EXPECT_EQ("Movies", entry["item"]["properties"]["Name"].asString());

		// Articles dropped and numbers compared by value; files that are not
		// videos and hidden files are left out.
		const Json::Value& children = entry["children"];
		// "Extras" stands between "clip.webm" and "The Matrix.mkv", so folders are sorted among
		// the files rather than ahead of them.
		EXPECT_EQ((std::vector<std::string>{"A+B \xC3\xA9.mkv", "b.MP4", "clip.webm", "Extras", "The Matrix.mkv", "Nemo.mov",
			"Zeta 9.avi", "Zeta 10.avi"}), names(children));
		std::string previous;
		for (const Json::Value& child: children)
		{
			// The keys must rise when compared as plain strings, so a client can sort by them
			// without knowing the rules for articles and numbers.
			const std::string key = child["properties"]["NameSort"].asString();
			EXPECT_LE(previous, key);
			previous = key;
			const bool folder = child["properties"]["Name"].asString() == "Extras";
			EXPECT_EQ(folder ? "FileSystemLoader:Folder" : "FileSystemLoader:VideoFile", child["itemClass"].asString());
			// Only this one name needs escapes in its id; the other names consist of characters
			// that are left as they are.
			EXPECT_EQ(itemId(moviesId, child["properties"]["Name"].asString() == "A+B \xC3\xA9.mkv"
				? "A\\u002BB \\u00E9.mkv" : child["properties"]["Name"].asString()), child["itemId"].asString());
		}
		ASSERT_EQ(8u, children.size());
		// "The Matrix.mkv" loses its article and its capitals.
		EXPECT_EQ("matrix.mkv", children[4]["properties"]["NameSort"].asString());
		// Digits are padded to six places, so "zeta 000009.avi" sorts before "zeta 000010.avi"
		// even as text.
		EXPECT_EQ("zeta 000010.avi", children[7]["properties"]["NameSort"].asString());

		const Json::Value& video = children[1];
		// The padding applies to the digit in the extension as well: "b.MP4" becomes "b.mp000004".
		EXPECT_EQ("b.mp000004", video["properties"]["NameSort"].asString());
		EXPECT_EQ(4, video["properties"]["Size"].asInt());
		EXPECT_EQ("timestamp", video["properties"]["LastModified"]["__type__"].asString());
		// This is 1300000000, the time set in makeLibrary, written as an HTTP date in GMT.
		EXPECT_EQ("Sun, 13 Mar 2011 07:06:40 GMT", video["properties"]["LastModified"]["value"].asString());

		// A single file, without children.
		const Json::Value file = call("loadItems", "kid", "kidpw", loadParams(itemId(moviesId, "b.MP4"), false));
		ASSERT_EQ(1u, file["result"].size());
		// The member must be absent altogether, not present as an empty list.
		EXPECT_FALSE(file["result"][0].isMember("children"));
		EXPECT_EQ("FileSystemLoader:VideoFile", file["result"][0]["item"]["itemClass"].asString());
		EXPECT_EQ(4, file["result"][0]["item"]["properties"]["Size"].asInt());
	}

	// Every video extension and nothing else is a video file.
	{
		const Json::Value answer = call("loadItems", "master", "masterpw", loadParams(itemId(moviesId, "Extras")));
		ASSERT_EQ(0, answer["errorCode"].asInt()) << answer.toStyledString();
		std::vector<std::string> expected;
		for (const char* extension: VIDEO_EXTENSIONS)
			expected.push_back(std::string("f.") + extension);
		// Both lists are sorted because only the set of names matters here; the order is checked
		// above.
		std::vector<std::string> found = names(answer["result"][0]["children"]);
		std::sort(expected.begin(), expected.end());
		std::sort(found.begin(), found.end());
		EXPECT_EQ(expected, found);
		for (const Json::Value& child: answer["result"][0]["children"])
			EXPECT_EQ("FileSystemLoader:VideoFile", child["itemClass"].asString());

		// The second share, for the account that may see it.
		const Json::Value other = call("loadItems", "master", "masterpw", loadParams(itemId(seriesId, "")));
		ASSERT_EQ(0, other["errorCode"].asInt());
		EXPECT_EQ("S\xC3\xA9ries", other["result"][0]["item"]["properties"]["Name"].asString());
		// "pilot.ogm" comes before the folder "Show" by name, again without folders first.
		EXPECT_EQ((std::vector<std::string>{"pilot.ogm", "Show"}), names(other["result"][0]["children"]));
	}

	// The item identifier of a name with "+" and non-ASCII characters.
	{
		const std::string golden = "{\"loaderId\":\"FileSystemLoader\",\"properties\":{\"RelativePath\":"
			"\"A\\u002BB \\u00E9.mkv\",\"Share\":\"" + moviesId + "\"},\"serverId\":\"" + serverId + "\"}";
		const Json::Value folder = call("loadItems", "kid", "kidpw", loadParams(itemId(moviesId, "")));
		ASSERT_EQ(0, folder["errorCode"].asInt());
		ASSERT_FALSE(folder["result"][0]["children"].empty());
		// The first child is this file because its sort key starts with "a".
		const Json::Value& child = folder["result"][0]["children"][0];
		EXPECT_EQ("A+B \xC3\xA9.mkv", child["properties"]["Name"].asString());
		EXPECT_EQ(golden, child["itemId"].asString());

		// The golden text, sent back, names the file.
		const Json::Value file = call("loadItems", "kid", "kidpw", loadParams(golden, false));
		ASSERT_EQ(0, file["errorCode"].asInt()) << file.toStyledString();
		EXPECT_EQ(2, file["result"][0]["item"]["properties"]["Size"].asInt());
		EXPECT_EQ(golden, file["result"][0]["item"]["itemId"].asString());
	}
}

TEST_F(MediaLibrary, RefusesForbiddenMissingMalformedAndEscapingRequests)
{
	// Refused and missing items, malformed requests.
	{
		expectFailure(call("loadItems", "kid", "kidpw", loadParams(itemId(seriesId, ""))), "Not authorized.");
		// The right to a share covers its single files too: knowing a file's exact path does not
		// help an account that may not see the share.
		expectFailure(call("loadItems", "kid", "kidpw", loadParams(itemId(seriesId, "pilot.ogm"), false)), "Not authorized.");
		expectFailure(call("loadItems", "master", "masterpw", loadParams(itemId("no-such-share", ""))),
			"Shared folder not found.");
		expectFailure(call("loadItems", "kid", "kidpw", loadParams(itemId(moviesId, "gone.mkv"))),
			"File or folder not found.");
		// This file exists, yet the answer is the same as for a missing one, so files that are not
		// videos are not revealed.
		expectFailure(call("loadItems", "kid", "kidpw", loadParams(itemId(moviesId, "notes.txt"), false)),
			"File or folder not found.");

		Json::Value object(Json::objectValue);
		object["itemId"] = itemId(moviesId, "");
		expectFailure(call("loadItems", "kid", "kidpw", object), "Expected array in request");
		expectFailure(call("loadItems", "kid", "kidpw", Json::Value("text")), "Expected array in request");
	}

	// Paths that leave the share.
	{
		// The forms covered are the parent itself, a neighbouring share, a path that first goes
		// down and then up, a relative and an absolute path to the unshared folder, other absolute
		// paths, and a home-folder shorthand. The relative path climbs two levels, from Movies to
		// the parent of the library folder, and relies on both temporary folders lying side by
		// side there.
		const std::string escapes[] = {
			"..",
			"../Series/pilot.ogm",
			"Extras/../../Series",
			"../../" + outside->path().substr(outside->path().rfind('/') + 1) + "/secret.mkv",
			outside->path() + "/secret.mkv",
			series + "/pilot.ogm",
			"/etc/passwd",
			"~/quillon.out",
		};
		for (const std::string& path: escapes)
		{
			SCOPED_TRACE(path);
			for (const char* user: {"kid", "master"})
			{
				const std::string password = std::string(user) + "pw";
				// The master may see the second share but is refused as well: a path must stay
				// inside the share named in its id, whatever else the account may open. The
				// message does not tell whether the target exists.
				const Json::Value answer = call("loadItems", user, password, loadParams(itemId(moviesId, path), false));
				EXPECT_EQ("File or folder not found.", answer["errorMessage"].asString()) << user;
				EXPECT_TRUE(answer["result"].isNull()) << user;
			}
		}
	}
}

TEST_F(MediaLibrary, ReloadsTheSharingSettingsOnRequest)
{
	// The file is rewritten while the program runs, and the reload is requested on the local port
	// without credentials.
	writeSharing(true);
	const Json::Value reload = callAs(localPort, "ReloadSharingConfiguration", Json::Value(), nullptr, "");
	EXPECT_EQ(0, reload["errorCode"].asInt());
	EXPECT_TRUE(reload["result"].isNull());
	EXPECT_EQ((std::vector<std::string>{"Movies", "S\xC3\xA9ries"}), names(call("listTopLevelItems", "kid", "kidpw")["result"]));
	const Json::Value series = call("loadItems", "kid", "kidpw", loadParams(itemId(seriesId, "")));
	EXPECT_EQ(0, series["errorCode"].asInt());
	EXPECT_EQ((std::vector<std::string>{"pilot.ogm", "Show"}), names(series["result"][0]["children"]));

	// Withdrawing the right must work without a restart too. It also puts back the settings that
	// the other cases expect.
	writeSharing(false);
	EXPECT_EQ(0, callAs(localPort, "ReloadSharingConfiguration", Json::Value(), nullptr, "")["errorCode"].asInt());
	EXPECT_EQ((std::vector<std::string>{"Movies"}), names(call("listTopLevelItems", "kid", "kidpw")["result"]));
	expectFailure(call("loadItems", "kid", "kidpw", loadParams(itemId(seriesId, ""))), "Not authorized.");
}

} // namespace

TEST_F(MediaLibrary, AnAccountReachesNeitherAnothersItemsNorItsMappings)
{
	// The master downloads a series episode through its queue; the kid,
	// who may not see the series, then sends the master's client id.
	const std::string episode = itemId(seriesId, "Show/e01.mkv");
	Json::Value queue;
	queue["queuedItemIds"].append(episode);
	ASSERT_EQ(0, call("updateDownloadQueue", "master", "masterpw", queue)["errorCode"].asInt());
	const Response download = request(publicPort, "GET",
		"/itemDownload?clientId=media-library-test&" + credentialsQuery("master", "masterpw", salt));
	ASSERT_EQ(200, download.status) << download.reason;
	EXPECT_EQ("ee", download.body);

	expectFailure(call("loadItems", "kid", "kidpw", loadParams(episode, false)), "Not authorized.");
	EXPECT_EQ(0, call("loadItems", "master", "masterpw", loadParams(episode, false))["errorCode"].asInt());

	// The kid's queue under the master's client id is the kid's own.
	ASSERT_EQ(0, call("updateDownloadQueue", "kid", "kidpw", queue)["errorCode"].asInt());
	// Queuing the forbidden item is accepted, but the download is refused with 401, so the right
	// is enforced when the file is fetched.
	const Response refused = request(publicPort, "GET",
		"/itemDownload?clientId=media-library-test&" + credentialsQuery("kid", "kidpw", salt));
	EXPECT_EQ(401, refused.status);

	// Mappings: only their own account ends them.
	Json::Value mapParams;
	mapParams["itemId"] = itemId(moviesId, "b.MP4");
	const std::string mappedId = call("mapItem", "master", "masterpw", mapParams)["result"].asString();
	// A failed call would give an empty string here; stopping avoids requests with a useless id.
	ASSERT_EQ(36u, mappedId.size());
	Json::Value unmapParams;
	unmapParams["mappedId"] = mappedId;
	EXPECT_EQ(-666, call("unmapItem", "kid", "kidpw", unmapParams)["errorCode"].asInt());
	// The mapping survives the other account's attempt to end it. The address carries no
	// credentials, so the mapped id alone gives access to the stream.
	EXPECT_EQ("bbbb", request(publicPort, "GET", "/itemDirectStream?mappedId=" + mappedId).body);
	EXPECT_EQ(0, call("unmapItem", "master", "masterpw", unmapParams)["errorCode"].asInt());
	// Once its own account has ended the mapping, the id is no longer accepted.
	EXPECT_EQ(400, request(publicPort, "GET", "/itemDirectStream?mappedId=" + mappedId).status);
}

TEST_F(MediaLibrary, IdsWithAZeroByteAreNotFoundAnywhere)
{
	// "b.MP4" exists: the zero byte must not cut the name to it.
	const std::string cut = itemId(moviesId, "b.MP4\\u0000.txt");
	expectFailure(call("loadItems", "master", "masterpw", loadParams(cut, false)), "File or folder not found.");
	// The same trick on the share: cut at the zero byte, the text would be the real id of the
	// Movies folder. The escape is sent as JSON text, so the zero byte appears only when the
	// server parses the id.
	const std::string shareCut = "{\"loaderId\":\"FileSystemLoader\",\"properties\":{\"RelativePath\":\"b.MP4\",\"Share\":\""
		+ moviesId + "\\u0000x\"},\"serverId\":\"" + serverId + "\"}";
	for (const std::string& id: {cut, shareCut})
	{
		SCOPED_TRACE(id);
		Json::Value sizes;
		sizes["itemIds"].append(id);
		const Json::Value answer = call("getFileSizes", "master", "masterpw", sizes);
		EXPECT_EQ(0, answer["errorCode"].asInt());
		// Sizes that cannot be found give a null result rather than an error.
		EXPECT_TRUE(answer["result"].isNull()) << answer["result"].toStyledString();

		Json::Value mapParams;
		mapParams["itemId"] = id;
		const std::string mappedId = call("mapItem", "master", "masterpw", mapParams)["result"].asString();
		// The expected status is 404, not the 400 that an ended mapping gives.
		EXPECT_EQ(404, request(publicPort, "GET", "/itemDirectStream?mappedId=" + mappedId).status);
		// The id contains quotes, braces and backslashes, so it must be encoded before it can
		// stand in a query.
		EXPECT_EQ(404, request(publicPort, "GET", "/itemDirectStream?itemId=" + encoded(id) + "&"
			+ credentialsQuery("master", "masterpw", salt)).status);

		Json::Value queue;
		queue["queuedItemIds"].append(id);
		ASSERT_EQ(0, call("updateDownloadQueue", "master", "masterpw", queue)["errorCode"].asInt());
		EXPECT_EQ(404, request(publicPort, "GET", "/itemDownload?clientId=media-library-test&"
			+ credentialsQuery("master", "masterpw", salt)).status);
	}
}

TEST_F(MediaLibrary, FoldersAndFifosAreNoFilesAndHeadSendsHeadersOnly)
{
	// The extension is that of a video, so only the kind of file can keep it out of the listing.
	const std::string fifo = movies + "/pipe.mkv";
	ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0644));
	const Json::Value listing = call("loadItems", "master", "masterpw", loadParams(itemId(moviesId, "")));
	const std::vector<std::string> listed = names(listing["result"][0]["children"]);
	EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), "pipe.mkv"));

	for (const char* path: {"pipe.mkv", "Extras"})
	{
		SCOPED_TRACE(path);
		Json::Value mapParams;
		mapParams["itemId"] = itemId(moviesId, path);
		const std::string mappedId = call("mapItem", "master", "masterpw", mapParams)["result"].asString();
		// Opening a FIFO for reading normally blocks until a writer appears, and none ever does
		// here. The time limit shows that the server refuses it without waiting.
		const auto start = std::chrono::steady_clock::now();
		const Response response = request(publicPort, "GET", "/itemDirectStream?mappedId=" + mappedId);
		EXPECT_EQ(404, response.status);
		EXPECT_EQ("", response.body);
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
	}
	::unlink(fifo.c_str());

	Json::Value mapParams;
	mapParams["itemId"] = itemId(moviesId, "b.MP4");
	const std::string mappedId = call("mapItem", "master", "masterpw", mapParams)["result"].asString();
	const Response head = request(publicPort, "HEAD", "/itemDirectStream?mappedId=" + mappedId);
	EXPECT_EQ(200, head.status);
	// HEAD announces the length that a GET would send, four bytes, while the body stays empty.
	EXPECT_EQ("4", head.header("Content-Length"));
	EXPECT_EQ("", head.body);
	// The connection is still in step: the next request on the same server works.
	EXPECT_EQ("bbbb", request(publicPort, "GET", "/itemDirectStream?mappedId=" + mappedId).body);
}

TEST_F(MediaLibrary, RangeHeadersThroughTheProgram)
{
	// Each byte equals its own offset, so the expected bodies can be read straight from the
	// ranges.
	const std::string content = "0123456789";
	QuillonTest::writeFile(movies + "/ten.mkv", content);
	Json::Value mapParams;
	mapParams["itemId"] = itemId(moviesId, "ten.mkv");
	const std::string mappedId = call("mapItem", "master", "masterpw", mapParams)["result"].asString();
	// With ten bytes, "7-" runs to the last byte and "-3" means the last three, so both give 7 to
	// 9. An end before the start is raised to the start: "5-2" sends byte 5 alone. A start at the
	// length, or a suffix of zero, gives 416 with the length only. Text that is not a number, the
	// largest unsigned 64-bit start, spaces around the equals sign and a list of ranges all send
	// the whole file, still with status 206.
	const struct
	{
		const char* range;
		int status;
		const char* contentRange;
		const char* body;
	} cases[] = {
		{"bytes=2-4", 206, "bytes 2-4/10", "234"},
		{"bytes=7-", 206, "bytes 7-9/10", "789"},
		{"bytes=-3", 206, "bytes 7-9/10", "789"},
		{"bytes=5-2", 206, "bytes 5-5/10", "5"},
		{"bytes=10-20", 416, "bytes */10", ""},
		{"bytes=-0", 416, "bytes */10", ""},
		{"bytes=a-b", 206, "bytes 0-9/10", "0123456789"},
		{"bytes=18446744073709551615-", 206, "bytes 0-9/10", "0123456789"},
		{"bytes = 0-9", 206, "bytes 0-9/10", "0123456789"},
		{"bytes=0-1,5", 206, "bytes 0-9/10", "0123456789"},
	};
	for (const auto& c: cases)
	{
		SCOPED_TRACE(c.range);
		const Response response = request(publicPort, "GET", "/itemDirectStream?mappedId=" + mappedId, "", true,
			"127.0.0.1", {{"Range", c.range}});
		EXPECT_EQ(c.status, response.status);
		// The header is compared in the refused cases too, where it tells the client the real
		// length.
		EXPECT_EQ(c.contentRange, response.header("Content-Range"));
		EXPECT_EQ(c.body, response.body);
	}
}
