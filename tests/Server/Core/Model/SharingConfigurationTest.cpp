/*
 * Follows sharing settings from the Sharing.prefs file through load() into a SharingConfiguration,
 * back to the file through save(), and through apply() into the process-wide ShareManager and
 * AuthenticationManager. Those managers outlive a test, so the fixture clears shares, settings
 * file and conversion folder before and after each one. Some tests write the file by hand to try
 * odd or damaged input, others build the configuration in memory; then they check shares, access
 * rights and logins. Errors logged on the way are collected by a sink and taken in batches, which
 * lets a test prove that a step logged nothing.
 */
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Core/Preferences.h"
#include "Vornex/Tindral/Logging/CategoryManager.h"
#include "Vornex/Tindral/Logging/Sink.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"
#include "Vornex/Tindral/PathManager.h"

#include "QuillonTest/TempDir.h"

#include <Poco/File.h>
#include <Poco/Mutex.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Bookmark;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Core::Preferences;
using Vornex::Tindral::Model::AuthenticationManager;
using Vornex::Tindral::Model::Share;
using Vornex::Tindral::Model::ShareManager;
using Vornex::Tindral::Model::SharingConfiguration;
using Vornex::Tindral::Model::Value;
using Vornex::Tindral::PathManager;

namespace Crypto = Vornex::Foundation::Crypto;

typedef SharingConfiguration::SharedFolder SharedFolder;
typedef SharingConfiguration::UserAccount UserAccount;

namespace {

class ErrorCapture: public Vornex::Tindral::Logging::Sink
	/// The ERROR texts of "core.sharingConfiguration". Sinks stay for the
	/// life of the process, so there is one.
{
public:
	// The function-local static creates and registers the sink on the first call and never again,
	// even if threads race for it. SetUp() makes that call, so capturing has begun before a test
	// body runs.
	static ErrorCapture& instance()
	{
		static ErrorCapture* capture = []
		{
			ErrorCapture* sink = new ErrorCapture;
			Vornex::Tindral::Logging::CategoryManager::instance().registerSink(sink);
			return sink;
		}();
		return *capture;
	}

	// Filters before it locks, so other log traffic does not wait for the mutex.
	void logMessage(const Vornex::Tindral::Logging::Category& category,
		const Vornex::Tindral::Logging::Message& message) override
	{
		if (category.name() != "core.sharingConfiguration"
			|| message.priority() != Vornex::Tindral::Logging::Message::PRIO_ERROR)
			return;
		Poco::FastMutex::ScopedLock lock(_mutex);
		_texts.push_back(message.text());
	}

	// Hands over the collected texts and leaves the list empty, so each call reports what was
	// logged since the one before. Swapping under the lock means that no message can slip in
	// between reading and clearing.
	std::vector<std::string> take()
	{
		Poco::FastMutex::ScopedLock lock(_mutex);
		std::vector<std::string> texts;
		texts.swap(_texts);
		return texts;
	}

private:
	Poco::FastMutex _mutex;
	std::vector<std::string> _texts;
};

// Builds what authenticate() is given for a typed password: the encryptPassword() result with the
// server salt applied on top. Accounts store the encryptPassword() result without that salt, so
// tests use encryptPassword() alone when they fill in an account.
bool authenticates(const String& userName, const String& password, String& userId)
{
	const String salted = Crypto::applyServerSalt(Crypto::encryptPassword(password), InfoUtil::instance()->serverPasswordSalt());
	return AuthenticationManager::instance().authenticate(userName, salted, userId);
}

// Gives each test an empty starting point in the real application support folder, and the paths of
// the two things that load(), save() and apply() touch there.
class SharingConfigurationTest: public testing::Test
{
protected:
	void SetUp() override
	{
		// Discards errors left over from earlier tests; without this a check for "nothing logged"
		// could fail for another test's message.
		ErrorCapture::instance().take();
		// File names are appended to this path directly, so the code relies on it ending in a
		// slash.
		_supportFolder = PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, true);
		_prefsPath = _supportFolder + "Sharing.prefs";
		_conversionFolder = _supportFolder + "ConvertedFiles";
		remove(_prefsPath);
		remove(_conversionFolder);
		ShareManager::instance()->clearShares();
	}

	// Resets the credentials too, which SetUp() does not do. Without it, a password or multi-user
	// mode applied by one test would still hold in the next.
	void TearDown() override
	{
		remove(_prefsPath);
		remove(_conversionFolder);
		ShareManager::instance()->clearShares();
		AuthenticationManager::instance().reset();
	}

	// Deletes recursively, so it serves for the conversion folder as well as for plain files. A
	// missing path is skipped first, because Poco's remove() throws for one.
	static void remove(const std::string& path)
	{
		Poco::File file(path);
		if (file.exists())
			file.remove(true);
	}

	// The text is the whole content of the file: top-level entries separated by commas, with no
	// braces around them.
	void writeSettings(const std::string& text)
	{
		QuillonTest::writeFile(_prefsPath, text);
	}

	// Reads the file through Preferences instead of SharingConfiguration, so a test sees the keys
	// and value kinds that save() wrote and not what load() would make of them.
	AutoPtr<Preferences::DictionaryItem> readSettings()
	{
		Preferences preferences(_prefsPath);
		return preferences.root();
	}

	// False for a missing path and for a plain file alike; info is read only after stat() has
	// succeeded.
	static bool isFolder(const std::string& path)
	{
		struct stat info;
		return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
	}

	String _supportFolder;
	String _prefsPath;
	// Kept without the trailing slash that the default bookmark path carries, so that a plain file
	// can be put in its place.
	String _conversionFolder;
};

} // namespace

TEST_F(SharingConfigurationTest, NewPartsHaveTheirDefaults)
{
	SharingConfiguration configuration;
	EXPECT_FALSE(configuration.multiUserMode);
	EXPECT_EQ("", configuration.singleUserPassword);
	EXPECT_TRUE(configuration.conversionFolderBookmarkData.empty());
	EXPECT_TRUE(configuration.sharedFolders.empty());
	// A new configuration already holds the master account, so tests that add accounts count one
	// more than they push.
	ASSERT_EQ(1u, configuration.userAccounts.size());
	const UserAccount& master = configuration.userAccounts[0];
	EXPECT_EQ("master", master.id);
	EXPECT_EQ("Master", master.userName);
	EXPECT_EQ("", master.password);
	EXPECT_TRUE(master.accessAllFolders);
	EXPECT_TRUE(master.allowedFolders.empty());

	SharedFolder folder;
	SharedFolder other;
	EXPECT_EQ(36u, folder.id.size());
	EXPECT_NE(folder.id, other.id);
	EXPECT_TRUE(folder.bookmark.data.empty());
	// setURL() turns a file URL into a plain path and sets no fallback path.
	folder.setURL("file:///srv/movies");
	EXPECT_EQ("/srv/movies", folder.bookmark.resolvePath(false));
	EXPECT_EQ("", folder.bookmark.fallbackPath);

	UserAccount account;
	EXPECT_EQ(36u, account.id.size());
	EXPECT_TRUE(account.accessAllFolders);

	// Without stored data the bookmark resolves to the default folder. Once a folder is chosen,
	// the bookmark resolves to that one and the default moves into its fallback path.
	EXPECT_EQ(_supportFolder + "ConvertedFiles/", configuration.conversionFolderBookmark().resolvePath(false));
	configuration.setConversionFolderURL("file:///srv/converted");
	EXPECT_EQ("/srv/converted", configuration.conversionFolderBookmark().resolvePath(false));
	EXPECT_EQ(_supportFolder + "ConvertedFiles/", configuration.conversionFolderBookmark().fallbackPath);
	// Text that is no URL clears the stored data instead of keeping the earlier choice, which
	// selects the default folder again.
	configuration.setConversionFolderURL("not a url");
	EXPECT_TRUE(configuration.conversionFolderBookmarkData.empty());
}

TEST_F(SharingConfigurationTest, CanAccessFolder)
{
	UserAccount account;
	account.accessAllFolders = false;
	account.allowedFolders->insert("f1");
	EXPECT_TRUE(account.canAccessFolder("f1"));
	EXPECT_FALSE(account.canAccessFolder("f2"));
	EXPECT_FALSE(account.canAccessFolder(""));
	// The flag outranks the list: "f2" is still not in allowedFolders.
	account.accessAllFolders = true;
	EXPECT_TRUE(account.canAccessFolder("f2"));

	// Here the id decides. An account with the id "master" gets in even with the flag off and an
	// empty list.
	UserAccount master;
	master.id = "master";
	master.accessAllFolders = false;
	EXPECT_TRUE(master.canAccessFolder("anything"));
}

// Takes one configuration through save, load and apply, checks shares and logins in multi-user
// mode, then applies the same loaded object again in single-user mode.
TEST_F(SharingConfigurationTest, RoundTripAndApplyWithTwoFoldersAndTwoAccounts)
{
	QuillonTest::TempDir movies("movies");
	QuillonTest::TempDir series("series");

	SharingConfiguration configuration;
	configuration.multiUserMode = true;
	configuration.singleUserPassword = Crypto::encryptPassword("server");
	configuration.userAccounts[0].password = Crypto::encryptPassword("masterpw");

	SharedFolder moviesFolder;
	moviesFolder.displayName = "Movies";
	moviesFolder.bookmark = Bookmark::withPath(movies.path(), "");
	SharedFolder seriesFolder;
	// The accented letter shows that text beyond ASCII survives the file. This folder is set by
	// URL and the other by path, so both ways are covered.
	seriesFolder.displayName = "Séries";
	seriesFolder.setURL("file://" + series.path());
	configuration.sharedFolders.push_back(moviesFolder);
	configuration.sharedFolders.push_back(seriesFolder);

	// With the preset master this makes three accounts: one for everything, one limited to the
	// movies folder, and one that keeps the default of full access and has no password.
	UserAccount limited;
	limited.userName = "kid";
	limited.password = Crypto::encryptPassword("kidpw");
	limited.accessAllFolders = false;
	limited.allowedFolders->insert(moviesFolder.id);
	UserAccount full;
	full.userName = "parent";
	full.password = "";
	configuration.userAccounts.push_back(limited);
	configuration.userAccounts.push_back(full);

	configuration.save();
	struct stat info;
	ASSERT_EQ(0, ::stat(_prefsPath.c_str(), &info));
	// The file holds password data, so only its owner may read or write it. The mask removes the
	// file type bits from st_mode and leaves the permissions.
	EXPECT_EQ(0600u, info.st_mode & 0777);

	SharingConfiguration loaded;
	loaded.load();
	// A good file must load without any error being logged.
	EXPECT_TRUE(ErrorCapture::instance().take().empty());
	EXPECT_TRUE(loaded.multiUserMode);
	EXPECT_EQ(configuration.singleUserPassword, loaded.singleUserPassword);
	// No folder was chosen, and that state must survive as empty data rather than as a stored
	// default path.
	EXPECT_TRUE(loaded.conversionFolderBookmarkData.empty());
	ASSERT_EQ(2u, loaded.sharedFolders.size());
	for (std::size_t i = 0; i < 2; ++i)
	{
		EXPECT_EQ(configuration.sharedFolders[i].id, loaded.sharedFolders[i].id);
		EXPECT_EQ(configuration.sharedFolders[i].displayName, loaded.sharedFolders[i].displayName);
		EXPECT_EQ(configuration.sharedFolders[i].bookmark.data, loaded.sharedFolders[i].bookmark.data);
		EXPECT_EQ("", loaded.sharedFolders[i].bookmark.fallbackPath);
	}
	EXPECT_EQ(series.path(), loaded.sharedFolders[1].bookmark.resolvePath(true));
	ASSERT_EQ(3u, loaded.userAccounts.size());
	for (std::size_t i = 0; i < 3; ++i)
	{
		EXPECT_EQ(configuration.userAccounts[i].id, loaded.userAccounts[i].id);
		EXPECT_EQ(configuration.userAccounts[i].userName, loaded.userAccounts[i].userName);
		EXPECT_EQ(configuration.userAccounts[i].password, loaded.userAccounts[i].password);
		EXPECT_EQ(configuration.userAccounts[i].accessAllFolders, loaded.userAccounts[i].accessAllFolders);
		EXPECT_EQ(configuration.userAccounts[i].allowedFolders, loaded.userAccounts[i].allowedFolders);
	}

	loaded.apply();
	EXPECT_TRUE(ErrorCapture::instance().take().empty());
	Share::List shares = ShareManager::instance()->allShares();
	// Two folders in saved order, then the conversion share that apply() adds by itself: 2 + 1 =
	// 3.
	ASSERT_EQ(3u, shares.size());
	std::vector<Share::Ptr> list(shares.begin(), shares.end());
	EXPECT_EQ(moviesFolder.id, list[0]->shareId());
	EXPECT_EQ("Movies", list[0]->name());
	EXPECT_TRUE(list[0]->browsable());
	EXPECT_EQ((Set<String>{""}), list[0]->indexerIds());
	EXPECT_EQ(movies.path(), list[0]->bookmark().resolvePath(true));
	EXPECT_EQ(seriesFolder.id, list[1]->shareId());
	EXPECT_EQ("Séries", list[1]->name());
	EXPECT_EQ("ConvertedFilesShare", list[2]->shareId());
	EXPECT_EQ("Converted Files", list[2]->name());
	EXPECT_FALSE(list[2]->browsable());
	// apply() has created the folder; SetUp() had removed it.
	EXPECT_TRUE(isFolder(_conversionFolder));
	EXPECT_EQ(_supportFolder + "ConvertedFiles/", list[2]->bookmark().resolvePath(true));

	// Compares addresses: the lookup gives the same object that the list holds, not an equal copy.
	EXPECT_EQ(list[0].get(), ShareManager::instance()->shareForId(moviesFolder.id).get());
	EXPECT_TRUE(list[0]->checkAccess("master"));
	EXPECT_TRUE(list[1]->checkAccess("master"));
	EXPECT_TRUE(list[2]->checkAccess("master"));
	// The limited account is refused for the series only. The conversion share is in no account's
	// allowedFolders, yet it is open to this one as well.
	EXPECT_TRUE(list[0]->checkAccess(limited.id));
	EXPECT_FALSE(list[1]->checkAccess(limited.id));
	EXPECT_TRUE(list[2]->checkAccess(limited.id));
	EXPECT_TRUE(list[0]->checkAccess(full.id));
	EXPECT_TRUE(list[1]->checkAccess(full.id));
	EXPECT_TRUE(list[2]->checkAccess(full.id));
	// Access goes by account id. The user name "kid" is not an id, and neither it nor an empty id
	// opens any share.
	for (const Share::Ptr& share: list)
	{
		EXPECT_FALSE(share->checkAccess(""));
		EXPECT_FALSE(share->checkAccess("kid"));
	}

	// Multi-user credentials by account, reported by id.
	String userId;
	// The user name matches without regard to case: "KID" finds the account "kid".
	EXPECT_TRUE(authenticates("KID", "kidpw", userId));
	EXPECT_EQ(limited.id, userId);
	EXPECT_FALSE(authenticates("kid", "wrong", userId));
	// This account has an empty stored password, so any password is accepted for it.
	EXPECT_TRUE(authenticates("parent", "anything", userId));
	EXPECT_EQ(full.id, userId);
	EXPECT_TRUE(authenticates("Master", "masterpw", userId));
	EXPECT_EQ("master", userId);
	// In multi-user mode the server password is worth nothing without an account name.
	EXPECT_FALSE(authenticates("", "server", userId));
	EXPECT_FALSE(authenticates("nobody", "kidpw", userId));

	// Single-user mode: the server password, reported as "master".
	loaded.multiUserMode = false;
	loaded.apply();
	// userId still holds "master" from the login above, since failed logins do not change it.
	// Without clearing, the next check would pass even if nothing were written.
	userId.clear();
	EXPECT_TRUE(authenticates("", "server", userId));
	EXPECT_EQ("master", userId);
	EXPECT_FALSE(authenticates("", "kidpw", userId));
	// Applying again replaces the earlier shares. Had it added to them, there would be 6.
	EXPECT_EQ(3u, ShareManager::instance()->allShares().size());
}

// A missing file is a normal first start: load() logs nothing and falls back to the defaults. The
// values set beforehand show that old state in the object does not survive.
TEST_F(SharingConfigurationTest, FirstStartWithoutFile)
{
	SharingConfiguration configuration;
	configuration.multiUserMode = true;
	configuration.singleUserPassword = "stale";
	configuration.conversionFolderBookmarkData = Buffer(3);
	configuration.sharedFolders.push_back(SharedFolder());
	configuration.load();
	EXPECT_TRUE(ErrorCapture::instance().take().empty());
	EXPECT_FALSE(configuration.multiUserMode);
	EXPECT_EQ("", configuration.singleUserPassword);
	EXPECT_TRUE(configuration.conversionFolderBookmarkData.empty());
	EXPECT_TRUE(configuration.sharedFolders.empty());
	ASSERT_EQ(1u, configuration.userAccounts.size());
	EXPECT_EQ("master", configuration.userAccounts[0].id);

	configuration.apply();
	Share::List shares = ShareManager::instance()->allShares();
	ASSERT_EQ(1u, shares.size());
	EXPECT_EQ("ConvertedFilesShare", shares->front()->shareId());
	EXPECT_TRUE(shares->front()->checkAccess("master"));
	EXPECT_TRUE(isFolder(_conversionFolder));

	String userId;
	// With no server password, single-user mode accepts any password and reports the caller as
	// "master".
	EXPECT_TRUE(authenticates("", "whatever", userId));
	EXPECT_EQ("master", userId);
}

// Values of the wrong kind or left out are no errors: each reads as empty or false and the rest of
// the file still counts. Saving afterwards writes them back in their proper kinds.
TEST_F(SharingConfigurationTest, LenientReadingAndWritingBack)
{
	writeSettings(
		"\"custom\" : \"kept\",\n"
		"\"sharedFolders\" : [ { \"displayName\" : \"NoId\", \"bookmarkData\" : \"p/srv/x\", \"extra\" : 1 } ],\n"
		"\"userAccounts\" : [\n"
		"   { \"id\" : \"master\", \"userName\" : \"Master\", \"password\" : \"\" },\n"
		"   { \"id\" : \"u1\", \"userName\" : 5, \"accessAllFolders\" : \"true\",\n"
		"     \"allowedFolders\" : [ \"b\", \"a\", \"b\", 7, true ] }\n"
		"],\n"
		"\"multiUserMode\" : \"true\",\n"
		"\"singleUserPassword\" : 12.0,\n"
		"\"conversionFolderBookmarkData\" : \"plain text\"\n");

	SharingConfiguration configuration;
	configuration.load();
	EXPECT_TRUE(ErrorCapture::instance().take().empty());
	ASSERT_EQ(1u, configuration.sharedFolders.size());
	// A missing id stays empty. It is not filled with a generated one, although a newly
	// constructed SharedFolder has one.
	EXPECT_EQ("", configuration.sharedFolders[0].id);
	EXPECT_EQ("NoId", configuration.sharedFolders[0].displayName);
	// The entry was a string where a buffer is expected, so no bookmark data is taken from it.
	EXPECT_TRUE(configuration.sharedFolders[0].bookmark.data.empty());
	ASSERT_EQ(2u, configuration.userAccounts.size());
	// A missing flag reads as false, the opposite of the value a new account starts with. The
	// master still reaches every folder, because its id is enough.
	EXPECT_FALSE(configuration.userAccounts[0].accessAllFolders);
	EXPECT_TRUE(configuration.userAccounts[0].canAccessFolder("x"));
	EXPECT_EQ("", configuration.userAccounts[1].userName);
	// The string "true" is not a boolean and reads as false, so a wrongly typed flag never widens
	// access.
	EXPECT_FALSE(configuration.userAccounts[1].accessAllFolders);
	// Five entries shrink to three: the second "b" is a duplicate, and 7 and true are no strings,
	// so both read as the empty string and fall together.
	EXPECT_EQ((Set<String>{"", "a", "b"}), configuration.userAccounts[1].allowedFolders);
	EXPECT_FALSE(configuration.multiUserMode);
	EXPECT_EQ("", configuration.singleUserPassword);
	EXPECT_TRUE(configuration.conversionFolderBookmarkData.empty());

	configuration.save();
	AutoPtr<Preferences::DictionaryItem> root = readSettings();
	// save() keeps top-level entries it does not know.
	EXPECT_EQ(Value("kept"), root->getValue("custom", Value()));
	EXPECT_EQ(Value(false), root->getValue("multiUserMode", Value()));
	EXPECT_EQ(Value(""), root->getValue("singleUserPassword", Value()));
	// Missing data is written as an empty buffer with an empty media type; the key is not left
	// out.
	EXPECT_EQ(Value(Buffer(), ""), root->getValue("conversionFolderBookmarkData", Value()));

	AutoPtr<Preferences::ArrayItem> folders = root->arrayForPath("sharedFolders", false);
	ASSERT_TRUE(folders);
	ASSERT_EQ(1u, folders->items.size());
	AutoPtr<Preferences::DictionaryItem> folder = folders->items[0].cast<Preferences::DictionaryItem>();
	ASSERT_TRUE(folder);
	// Inside a folder it is different from the top level: the unknown key "extra" is gone after
	// saving.
	EXPECT_EQ((Set<String>{"bookmarkData", "displayName", "id"}), folder->keySet());
	EXPECT_EQ(Value(Buffer(), ""), folder->getValue("bookmarkData", Value()));

	AutoPtr<Preferences::ArrayItem> accounts = root->arrayForPath("userAccounts", false);
	ASSERT_TRUE(accounts);
	ASSERT_EQ(2u, accounts->items.size());
	AutoPtr<Preferences::DictionaryItem> master = accounts->items[0].cast<Preferences::DictionaryItem>();
	AutoPtr<Preferences::DictionaryItem> other = accounts->items[1].cast<Preferences::DictionaryItem>();
	ASSERT_TRUE(master && other);
	// The master was loaded with false but is written with true. The other account keeps its
	// false.
	EXPECT_EQ(Value(true), master->getValue("accessAllFolders", Value()));
	EXPECT_EQ(Value(false), other->getValue("accessAllFolders", Value()));
	AutoPtr<Preferences::ArrayItem> allowed = other->arrayForPath("allowedFolders", false);
	ASSERT_TRUE(allowed);
	std::vector<String> ids;
	for (const AutoPtr<Preferences::Item>& item: allowed->items)
		ids.push_back(item.cast<Preferences::ValueItem>()->value.stringValue());
	// The list is written in the sorted order of the set, not in the order of the file.
	EXPECT_EQ((std::vector<String>{"", "a", "b"}), ids);
	// An empty list is written as an empty array, so the key is present for every account.
	AutoPtr<Preferences::ArrayItem> masterAllowed = master->arrayForPath("allowedFolders", false);
	ASSERT_TRUE(masterAllowed);
	EXPECT_TRUE(masterAllowed->items.empty());

	// A folder without id becomes a share with the empty id.
	configuration.apply();
	EXPECT_FALSE(ShareManager::instance()->shareForId("").isNull());
}

// Tells a missing list from an empty one: without a usable "userAccounts" array the accounts in
// the object stay as they are, while an empty array removes them all, the master included.
TEST_F(SharingConfigurationTest, UserAccountsMissingOrEmpty)
{
	SharingConfiguration configuration;
	// Makes the count two. A list that was reset to its default would hold only the master, so the
	// checks below can tell the two apart.
	UserAccount extra;
	configuration.userAccounts.push_back(extra);

	writeSettings("\"multiUserMode\" : true\n");
	configuration.load();
	EXPECT_TRUE(configuration.multiUserMode);
	EXPECT_EQ(2u, configuration.userAccounts.size());

	// A dictionary where an array is expected is treated like a missing entry.
	writeSettings("\"userAccounts\" : { \"id\" : \"x\" }\n");
	configuration.load();
	EXPECT_EQ(2u, configuration.userAccounts.size());

	writeSettings("\"userAccounts\" : [ ]\n");
	configuration.load();
	EXPECT_TRUE(configuration.userAccounts.empty());
}

TEST_F(SharingConfigurationTest, MalformedElementIsSkipped)
{
	// One input text with the folder and account ids that must remain, in file order, and the
	// expected mode.
	struct Case
	{
		const char* text;
		std::vector<std::string> folders;
		std::vector<std::string> accounts;
		bool multiUserMode;
	};
	// Elements that are no dictionaries are dropped and their neighbours keep their order: "f1",
	// "oops", "f3" leaves f1 and f3. In the third case the bad entries sit inside allowedFolders,
	// and the account around them stays.
	const Case cases[] = {
		{"\"sharedFolders\" : [ { \"id\" : \"f1\" }, \"oops\", { \"id\" : \"f3\" } ],\n"
			"\"userAccounts\" : [ ],\n\"multiUserMode\" : true,\n\"singleUserPassword\" : \"\"\n", {"f1", "f3"}, {}, true},
		{"\"sharedFolders\" : [ null, 1, \"x\" ],\n\"userAccounts\" : [ { \"id\" : \"u1\" } ],\n\"multiUserMode\" : true\n",
			{}, {"u1"}, true},
		{"\"sharedFolders\" : [ { \"id\" : \"f1\" } ],\n"
			"\"userAccounts\" : [ { \"id\" : \"u1\", \"allowedFolders\" : [ \"a\", null, { } ] }, { \"id\" : \"u2\" } ],\n"
			"\"multiUserMode\" : true\n", {"f1"}, {"u1", "u2"}, true},
		{"\"userAccounts\" : [ { \"id\" : \"u1\" }, [ ], 7, { \"id\" : \"u2\" } ],\n\"multiUserMode\" : true\n",
			{}, {"u1", "u2"}, true},
	};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.text);
		writeSettings(c.text);
		SharingConfiguration configuration;
		configuration.load();

		EXPECT_TRUE(ErrorCapture::instance().take().empty());
		// Bad elements alone do not mark the file as unreadable, and nothing is logged for them.
		// The later fields are still read, as the mode shows.
		EXPECT_FALSE(configuration.unreadable);
		std::vector<std::string> folders;
		for (const auto& folder: configuration.sharedFolders)
			folders.push_back(folder.id);
		std::vector<std::string> accounts;
		for (const auto& account: configuration.userAccounts)
			accounts.push_back(account.id);
		EXPECT_EQ(c.folders, folders);
		EXPECT_EQ(c.accounts, accounts);
		EXPECT_EQ(c.multiUserMode, configuration.multiUserMode);
	}
}

// A file that cannot be read must close the server, not fall back to the defaults. Defaults mean
// single-user mode without a password, which would let everyone in.
TEST_F(SharingConfigurationTest, DamagedFileFailsClosedUntilSaved)
{
	// A working setup first: one folder, single-user mode without password.
	SharingConfiguration good;
	SharedFolder folder;
	folder.id = "f1";
	folder.setURL("file://" + _supportFolder);
	good.sharedFolders.push_back(folder);
	good.save();

	// The length is given because the text contains a zero byte, where the constructor without a
	// length would stop: 3 + 6 + 1 + 5 + 2 = 17 bytes.
	const std::string garbage("\x93\x01\xffrandom\0bytes{{", 17);
	// An empty file counts as damaged too, unlike a missing one, which is a first start.
	const struct
	{
		const char* name;
		std::string text;
	} damaged[] = {
		{"random bytes", garbage},
		{"cut file", "\"sharedFolders\" : [ { \"id\" : \"f1\", \"displayName\" : \"Mo"},
		{"empty file", ""},
	};
	for (const auto& c: damaged)
	{
		SCOPED_TRACE(c.name);
		// Removes the names ".unreadable", ".unreadable.1" and ".unreadable.2", so that the check
		// for the first one below proves that this round created it.
		for (int n = 0; n < 3; ++n)
			::unlink((_prefsPath + ".unreadable" + (n ? "." + std::to_string(n) : std::string())).c_str());
		QuillonTest::writeFile(_prefsPath, c.text);
		SharingConfiguration configuration;
		configuration.load();
		EXPECT_TRUE(configuration.unreadable);
		configuration.apply();

		// Nobody gets in, the anonymous caller least of all, and nothing is shared.
		String userId = "unchanged";
		// An empty name and password would succeed in single-user mode without a password, so this
		// is the login that must not work here.
		EXPECT_FALSE(authenticates("", "", userId));
		EXPECT_FALSE(authenticates("", "whatever", userId));
		EXPECT_FALSE(authenticates("Master", "", userId));
		// Refused logins leave the caller's userId as it was.
		EXPECT_EQ("unchanged", userId);
		// Not even the conversion share is registered, which apply() adds in every other case
		// tested here.
		EXPECT_TRUE(ShareManager::instance()->allShares()->empty());
		EXPECT_FALSE(ErrorCapture::instance().take().empty());
		EXPECT_TRUE(Poco::File(_prefsPath + ".unreadable").exists());

		// Loading again (a restart) finds the same damage: still closed.
		SharingConfiguration again;
		again.load();
		EXPECT_TRUE(again.unreadable);

		// New settings saved by the owner open the server again.
		configuration.sharedFolders.push_back(folder);
		// save() clears the flag on the object and replaces the damaged file, so a fresh load()
		// succeeds as well.
		configuration.save();
		EXPECT_FALSE(configuration.unreadable);
		SharingConfiguration reloaded;
		reloaded.load();
		EXPECT_FALSE(reloaded.unreadable);
		reloaded.apply();
		EXPECT_TRUE(authenticates("", "whatever", userId));
		EXPECT_FALSE(ShareManager::instance()->shareForId("f1").isNull());
		// Drops what this round logged. Otherwise the next round's check for an error could pass
		// on an old message.
		ErrorCapture::instance().take();
	}
	// TearDown() does not know these names, so they are removed here.
	for (int n = 0; n < 3; ++n)
		::unlink((_prefsPath + ".unreadable" + (n ? "." + std::to_string(n) : std::string())).c_str());
}

// Checks the skipping of bad elements by its effect on logins: one unusable account must not lock
// out the good one or open the server.
TEST_F(SharingConfigurationTest, BadElementsAreSkippedAndTheGoodAccountsStillLogIn)
{
	const String kidHash = Crypto::encryptPassword("kidpw");
	writeSettings(
		"\"sharedFolders\" : [ 1, \"x\" ],\n"
		"\"userAccounts\" : [ 42, { \"id\" : \"kid-id\", \"userName\" : \"kid\", \"password\" : \"" + kidHash + "\" } ],\n"
		"\"multiUserMode\" : true\n");
	SharingConfiguration configuration;
	configuration.load();
	EXPECT_FALSE(configuration.unreadable);
	configuration.apply();

	String userId;
	EXPECT_TRUE(authenticates("kid", "kidpw", userId));
	EXPECT_EQ("kid-id", userId);
	// The mode was read although bad elements came before it, so a caller without a name is still
	// refused.
	EXPECT_FALSE(authenticates("", "", userId));
	EXPECT_FALSE(authenticates("kid", "wrong", userId));
	// Only the conversion share: the folder elements were no folders.
	ASSERT_EQ(1u, ShareManager::instance()->allShares()->size());
	EXPECT_EQ("ConvertedFilesShare", ShareManager::instance()->allShares()->front()->shareId());
}

TEST_F(SharingConfigurationTest, ConversionFolderProblems)
{
	// A file where the default folder should be: logged, the rest applied.
	QuillonTest::writeFile(_conversionFolder, "not a folder");
	SharingConfiguration configuration;
	configuration.multiUserMode = true;
	configuration.apply();
	const std::vector<std::string> errors = ErrorCapture::instance().take();
	ASSERT_EQ(1u, errors.size());
	// Position 0 means that the text starts this way. What follows the colon is left open and is
	// only printed if the check fails.
	EXPECT_EQ(0u, errors[0].find("Could not create Conversion Folder '" + _supportFolder + "ConvertedFiles/': ")) << errors[0];
	// The share is registered even though its folder could not be created, and the credentials are
	// applied too.
	ASSERT_FALSE(ShareManager::instance()->shareForId("ConvertedFilesShare").isNull());
	EXPECT_TRUE(AuthenticationManager::instance().multiUserMode());
	// The plain file has to go, or the next apply() could not create the folder either.
	remove(_conversionFolder);

	// Data that resolves to nothing: the default folder, created.
	const std::string foreignData("xyz");
	configuration.conversionFolderBookmarkData = Buffer(foreignData.begin(), foreignData.end());
	configuration.apply();
	// Stored data that cannot be resolved is not reported as an error.
	EXPECT_TRUE(ErrorCapture::instance().take().empty());
	EXPECT_TRUE(isFolder(_conversionFolder));

	// A chosen folder is created with its parents; the share keeps the
	// stored data with the default folder as last known path.
	QuillonTest::TempDir chosen("chosen");
	// Neither "deep" nor "Converted" exists yet, so two levels have to be created.
	configuration.setConversionFolderURL("file://" + chosen.path() + "/deep/Converted");
	configuration.apply();
	EXPECT_TRUE(isFolder(chosen.path() + "/deep/Converted"));
	Share::Ptr share = ShareManager::instance()->shareForId("ConvertedFilesShare");
	ASSERT_TRUE(share);
	EXPECT_EQ(configuration.conversionFolderBookmarkData, share->bookmark().data);
	EXPECT_EQ(_supportFolder + "ConvertedFiles/", share->bookmark().fallbackPath);
}

TEST_F(SharingConfigurationTest, RepeatedIdsAndFoldersNobodyMayReach)
{
	SharingConfiguration configuration;
	configuration.userAccounts.clear();
	configuration.multiUserMode = true;
	SharedFolder first;
	first.id = "same";
	first.displayName = "First";
	// The copy takes over the id, so both folders are called "same".
	SharedFolder second = first;
	second.displayName = "Second";
	configuration.sharedFolders.push_back(first);
	configuration.sharedFolders.push_back(second);

	UserAccount early;
	early.id = "dup";
	early.userName = "early";
	early.accessAllFolders = false;
	UserAccount late;
	late.id = "dup";
	late.userName = "late";
	late.accessAllFolders = false;
	configuration.userAccounts.push_back(early);
	configuration.userAccounts.push_back(late);
	configuration.apply();

	Share::List shares = ShareManager::instance()->allShares();
	// A repeated folder id is not merged: both folders become shares, and the conversion share is
	// the third. A lookup by id finds the first.
	ASSERT_EQ(3u, shares.size());
	EXPECT_EQ("First", ShareManager::instance()->shareForId("same")->name());
	// The account list was emptied of the master, yet "master" still has access to every share.
	for (const Share::Ptr& share: shares)
		EXPECT_TRUE(share->checkAccess("master"));
	// Neither account lists a folder, so the first share stays closed to them. The last one, the
	// conversion share, is open.
	EXPECT_FALSE(shares->front()->checkAccess("dup"));
	EXPECT_TRUE(shares->back()->checkAccess("dup"));

	String userId;
	// Of two accounts with the same id the later one holds the login, and the earlier name no
	// longer works.
	EXPECT_TRUE(authenticates("late", "", userId));
	EXPECT_EQ("dup", userId);
	EXPECT_FALSE(authenticates("early", "", userId));
}
