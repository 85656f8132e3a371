/*
 * Builds a fresh folder tree on disk for each test, describes it in sharing settings and applies
 * these to managers shared by the whole process. TearDown resets that shared state, so that one
 * test does not leak into the next. The loader is the exception: it is created once, stays
 * registered and only gets its clock back. Ids and paths are filled in by SetUp, so a derived
 * fixture must call it before using them.
 */
#ifndef QuillonTest_LibraryTestSupport_INCLUDED
#define QuillonTest_LibraryTestSupport_INCLUDED

// A shared-folder tree served through the sharing settings: two shared
// folders ("Movies", "Series") and, in multi-user mode, the accounts
// "master", "kid" (Movies only) and "parent" (every folder).

#include "Vornex/Foundation/Bookmark.h"
#include "Vornex/Foundation/Crypto.h"
#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Model/FileSystemLoader.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Model/MediaInfoService.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"
#include "Vornex/Tindral/Model/ThumbnailScaler.h"

#include "QuillonTest/SubtitleShares.h"
#include "QuillonTest/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace QuillonTest {

inline Vornex::Tindral::Model::FileSystemLoader& registeredFileSystemLoader()
	/// The one loader of the test process, registered on first use (loaders
	/// stay registered for the life of the process).
{
	// The initialiser runs once, and because the function is inline all source files share this
	// one static. The loader is never deleted, since the registry goes on using it.
	static Vornex::Tindral::Model::FileSystemLoader* loader = []
	{
		auto* created = new Vornex::Tindral::Model::FileSystemLoader;
		Vornex::Tindral::Model::ItemLoader::registerLoader(created);
		return created;
	}();
	return *loader;
}

// Also fails when the folder already exists, so it relies on a new temporary root for each test.
// The exception makes the test fail at once instead of running on half a tree.
inline void makeFolder(const std::string& path)
{
	if (::mkdir(path.c_str(), 0755) != 0)
		throw std::runtime_error("mkdir " + path);
}

inline void setModificationTime(const std::string& path, long seconds)
{
	// Sets access and modification time alike, with zero microseconds, so the file carries a whole
	// second.
	struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
	if (::utimes(path.c_str(), times) != 0)
		throw std::runtime_error("utimes " + path);
}

class LibraryFixture: public ::testing::Test
{
protected:
	typedef Vornex::Tindral::Model::SharingConfiguration SharingConfiguration;

	LibraryFixture():
		root("library"),
		outside("outside")
	{
	}

	void SetUp() override
	{
		QuillonTest::readSubtitlesFromShares();
		movies = root.path() + "/Movies";
		series = root.path() + "/Series";
		makeFolder(movies);
		makeFolder(series);
		// The lengths matter: tests expect sizes of 4 bytes here and 10 for A.MKV.
		writeFile(movies + "/b.mp4", "bbbb");
		writeFile(movies + "/A.MKV", "aaaaaaaaaa");
		// This file, the two after it and the hidden one must not show up in a listing. "mkv" has
		// the name of an extension but has none itself.
		writeFile(movies + "/notes.txt", "n");
		writeFile(movies + "/README", "r");
		writeFile(movies + "/mkv", "no extension");
		writeFile(movies + "/.hidden.avi", "h");
		// These names exercise sorting: a leading article, numbers of different length and a
		// tilde.
		writeFile(movies + "/The Matrix.mkv", "m");
		writeFile(movies + "/Zeta 10.avi", "z");
		writeFile(movies + "/Zeta 9.avi", "z");
		writeFile(movies + "/~draft.mkv", "d");
		makeFolder(movies + "/Extras");
		writeFile(movies + "/Extras/song.mp3", "s");
		makeFolder(series + "/Show");
		writeFile(series + "/Show/e01.mkv", "e");
		writeFile(outside.path() + "/secret.mkv", "secret");
		// The link leads out of the shared tree, to a folder with a temporary directory of its
		// own.
		if (::symlink(outside.path().c_str(), (movies + "/Linked").c_str()) != 0)
			throw std::runtime_error("symlink");
		setModificationTime(movies + "/A.MKV", 1300000000);

		SharingConfiguration& configuration = sharing;
		configuration.multiUserMode = multiUserMode();
		configuration.singleUserPassword = Vornex::Foundation::Crypto::encryptPassword("server");
		// The settings already hold a first account when constructed; only its password is set
		// here, and the other two accounts are appended later.
		configuration.userAccounts[0].password = Vornex::Foundation::Crypto::encryptPassword("masterpw");
		SharingConfiguration::SharedFolder moviesFolder;
		moviesFolder.displayName = "Movies";
		// One share is given by bookmark and the other by URL, so both ways of naming a folder are
		// in use.
		moviesFolder.bookmark = Vornex::Foundation::Bookmark::withPath(movies, "");
		SharingConfiguration::SharedFolder seriesFolder;
		// Differs from the folder name on disk, so a listing shows whether it uses the display
		// name.
		seriesFolder.displayName = "Séries";
		seriesFolder.setURL("file://" + series);
		configuration.sharedFolders.push_back(moviesFolder);
		configuration.sharedFolders.push_back(seriesFolder);
		// Each folder has its id from construction on, and the copy in the settings must carry the
		// same one.
		moviesId = moviesFolder.id;
		seriesId = seriesFolder.id;

		SharingConfiguration::UserAccount kid;
		kid.userName = "kid";
		kid.password = Vornex::Foundation::Crypto::encryptPassword("kidpw");
		// The parent account below leaves this at its default, which opens every folder.
		kid.accessAllFolders = false;
		kid.allowedFolders->insert(moviesFolder.id);
		SharingConfiguration::UserAccount parent;
		parent.userName = "parent";
		parent.password = Vornex::Foundation::Crypto::encryptPassword("parentpw");
		configuration.userAccounts.push_back(kid);
		configuration.userAccounts.push_back(parent);
		kidId = kid.id;
		parentId = parent.id;
		// Must come last: shares and accounts take effect only here, once the settings are
		// complete.
		configuration.apply();

		loader = &registeredFileSystemLoader();
	}

	void TearDown() override
	{
		// Tests may install local objects as these services; null keeps a later test from reaching
		// one that is gone.
		Vornex::Tindral::Model::MediaInfoService::setInstance(nullptr);
		Vornex::Tindral::Model::ConversionService::setInstance(nullptr);
		Vornex::Tindral::Model::ThumbnailScaler::setInstance(nullptr);
		// A default timestamp is the current time, so this undoes a fixed clock set by a test.
		loader->setClock([] { return Poco::Timestamp(); });
		Vornex::Tindral::Model::ShareManager::instance()->clearShares();
		Vornex::Tindral::Model::AuthenticationManager::instance().reset();
	}

	virtual bool multiUserMode() const
	{
		return true;
	}

	// Encrypts first and salts second. The settings hold the encrypted form without salt, so the
	// order must match what the login check computes.
	static Vornex::Foundation::String saltedPassword(const std::string& password)
	{
		return Vornex::Foundation::Crypto::applyServerSalt(Vornex::Foundation::Crypto::encryptPassword(password),
			Vornex::Tindral::Core::InfoUtil::instance()->serverPasswordSalt());
	}

	Vornex::Tindral::Model::ItemId itemId(const std::string& shareId, const std::string& relativePath) const
	{
		return Vornex::Tindral::Model::FileSystemLoader::createItemId(shareId, relativePath);
	}

	SharingConfiguration sharing;
		/// The applied settings.
	TempDir root;
	TempDir outside;
	std::string movies;
	std::string series;
	Vornex::Foundation::String moviesId;
	Vornex::Foundation::String seriesId;
	Vornex::Foundation::String kidId;
	Vornex::Foundation::String parentId;
	// Set by SetUp and not owned; the loader outlives the fixture.
	Vornex::Tindral::Model::FileSystemLoader* loader = nullptr;
};

} // namespace QuillonTest

#endif // QuillonTest_LibraryTestSupport_INCLUDED
