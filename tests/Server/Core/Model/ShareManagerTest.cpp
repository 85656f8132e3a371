#include "Vornex/Tindral/Model/FileSystemShare.h"
#include "Vornex/Tindral/Model/ShareManager.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <cstdlib>

using Vornex::Foundation::Bookmark;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::FileSystemShare;
using Vornex::Tindral::Model::Share;
using Vornex::Tindral::Model::ShareManager;

namespace {

Share::Ptr makeShare(const char* id, const char* name, const Set<String>& users, bool browsable = true)
{
	return Share::Ptr(new FileSystemShare(id, name, "", Bookmark::withPath(String("/srv/") + name, ""), users, browsable));
}

class ShareManagerTest: public testing::Test
{
protected:
	void SetUp() override
	{
		ShareManager::instance()->clearShares();
	}

	void TearDown() override
	{
		ShareManager::instance()->clearShares();
	}
};

} // namespace

TEST_F(ShareManagerTest, FileSystemShareAccess)
{
	Share::Ptr open = makeShare("open", "Open", Set<String>());
	EXPECT_TRUE(open->checkAccess("anyone"));
	EXPECT_TRUE(open->checkAccess(""));

	Share::Ptr closed = makeShare("closed", "Closed", Set<String>{"master", "acc-1"}, false);
	EXPECT_TRUE(closed->checkAccess("master"));
	EXPECT_TRUE(closed->checkAccess("acc-1"));
	EXPECT_FALSE(closed->checkAccess("Master"));
	EXPECT_FALSE(closed->checkAccess("acc-2"));
	EXPECT_FALSE(closed->checkAccess(""));

	EXPECT_EQ("closed", closed->shareId());
	EXPECT_EQ("Closed", closed->name());
	EXPECT_FALSE(closed->browsable());
	EXPECT_TRUE(open->browsable());
	EXPECT_EQ((Set<String>{""}), closed->indexerIds());
	EXPECT_EQ("/srv/Closed", closed->bookmark().resolvePath(false));
}

TEST_F(ShareManagerTest, LookupsInOrder)
{
	ShareManager* manager = ShareManager::instance();
	EXPECT_TRUE(manager->allShares().empty());
	EXPECT_TRUE(manager->shareForId("a").isNull());

	Share::Ptr first = makeShare("a", "First", Set<String>());
	Share::Ptr second = makeShare("b", "Second", Set<String>());
	Share::Ptr duplicate = makeShare("a", "Duplicate", Set<String>());
	manager->addShare(first);
	manager->addShare(second);
	manager->addShare(duplicate);

	EXPECT_EQ(first.get(), manager->shareForId("a").get());
	EXPECT_EQ(second.get(), manager->shareForId("b").get());
	EXPECT_TRUE(manager->shareForId("A").isNull());
	EXPECT_TRUE(manager->shareForId("").isNull());

	Share::List all = manager->allShares();
	ASSERT_EQ(3u, all.size());
	EXPECT_EQ(first.get(), all->front().get());
	EXPECT_EQ(duplicate.get(), all->back().get());

	// A share held by a request keeps working after the list is emptied.
	Share::Ptr held = manager->shareForId("b");
	second.reset();
	manager->clearShares();
	EXPECT_TRUE(manager->allShares().empty());
	EXPECT_TRUE(manager->shareForId("b").isNull());
	EXPECT_EQ("Second", held->name());
	EXPECT_EQ(3u, all.size());
}

TEST(ShareManagerReleaseTest, NoNewManagerAfterRelease)
{
	// In a child process: the release is for good.
	EXPECT_EXIT(
		{
			ShareManager::instance()->addShare(makeShare("x", "X", Set<String>()));
			ShareManager::releaseInstance();
			try
			{
				ShareManager::instance();
			}
			catch (const Poco::NotFoundException& e)
			{
				std::exit(e.message() == "Singleton has already been released!" ? 0 : 2);
			}
			std::exit(1);
		},
		testing::ExitedWithCode(0), "");
}
