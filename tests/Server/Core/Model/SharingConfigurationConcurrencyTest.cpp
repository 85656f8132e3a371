/*
 * Saves one sharing configuration, then has four threads load and apply it over and over while two
 * others keep looking up shares and logging in. The managers must end as after a single load and
 * apply: each folder once, in saved order, then the conversion share, with the account's rights
 * intact. The readers loop until a flag is set, and that happens after the reloaders have been
 * joined, so lookups overlap with the reloads.
 */
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ShareManager.h"
#include "Vornex/Tindral/Model/SharingConfiguration.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/File.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::AuthenticationManager;
using Vornex::Tindral::Model::Share;
using Vornex::Tindral::Model::ShareManager;
using Vornex::Tindral::Model::SharingConfiguration;
using Vornex::Tindral::PathManager;

TEST(SharingConfigurationConcurrencyTest, SimultaneousReloadsEndLikeSerialOnes)
{
	PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, true);

	SharingConfiguration saved;
	saved.multiUserMode = true;
	for (const char* name: {"One", "Two"})
	{
		SharingConfiguration::SharedFolder folder;
		folder.displayName = name;
		folder.bookmark = Vornex::Foundation::Bookmark::withPath(String("/srv/") + name, "");
		saved.sharedFolders.push_back(folder);
	}
	SharingConfiguration::UserAccount account;
	account.userName = "viewer";
	account.accessAllFolders = false;
	// The account may reach the second folder only, so the final checks would notice a lost right
	// as well as an extra one.
	account.allowedFolders->insert(saved.sharedFolders[1].id);
	saved.userAccounts.push_back(account);
	saved.save();

	std::atomic<bool> done(false);
	std::vector<std::thread> readers;
	for (int r = 0; r < 2; ++r)
	{
		readers.emplace_back([&]()
		{
			while (!done)
			{
				// The id is newly made, so the lookup can give null until the first apply() has
				// registered the share.
				Share::Ptr share = ShareManager::instance()->shareForId(saved.sharedFolders[0].id);
				if (share)
					share->checkAccess(account.id);
				ShareManager::instance()->allShares();
				String userId;
				AuthenticationManager::instance().authenticate("viewer", "x", userId);
			}
		});
	}
	std::vector<std::thread> reloaders;
	for (int t = 0; t < 4; ++t)
	{
		reloaders.emplace_back([]()
		{
			for (int i = 0; i < 5; ++i)
			{
				SharingConfiguration configuration;
				configuration.load();
				configuration.apply();
			}
		});
	}
	for (std::thread& thread: reloaders)
		thread.join();
	// Must come before the joins below, or the readers would never leave their loop.
	done = true;
	for (std::thread& thread: readers)
		thread.join();

	Share::List shares = ShareManager::instance()->allShares();
	std::vector<String> ids;
	for (const Share::Ptr& share: shares)
		ids.push_back(share->shareId());
	EXPECT_EQ((std::vector<String>{saved.sharedFolders[0].id, saved.sharedFolders[1].id, "ConvertedFilesShare"}), ids);
	EXPECT_FALSE(ShareManager::instance()->shareForId(saved.sharedFolders[0].id)->checkAccess(account.id));
	EXPECT_TRUE(ShareManager::instance()->shareForId(saved.sharedFolders[1].id)->checkAccess(account.id));
	EXPECT_TRUE(AuthenticationManager::instance().multiUserMode());
	String userId;
	// The account was saved without a password, so it accepts whatever is sent.
	EXPECT_TRUE(AuthenticationManager::instance().authenticate("viewer", "any", userId));
	EXPECT_EQ(account.id, userId);

	Poco::File(PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Sharing.prefs")).remove();
	ShareManager::instance()->clearShares();
}
