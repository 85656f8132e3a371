#include "Vornex/Tindral/Network/ItemDownloadRequestHandler.h"

#include <gtest/gtest.h>

#include <string>

using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Network::ItemDownloadRequestHandler;

namespace {

ItemId itemFor(const char* path)
{
	ItemId id("FileSystemLoader", "srv");
	id.setProperty("RelativePath", path);
	id.setProperty("Share", "records-share");
	return id;
}

} // namespace

TEST(ItemDownloadRecordsTest, RecordsArePerUserClientAndItem)
{
	// Records live as long as the process: fresh client ids per run.
	static int run = 0;
	const std::string suffix = "-" + std::to_string(++run);
	const std::string clientA = "records-client-A" + suffix;
	const std::string clientB = "records-client-B" + suffix;
	const std::string clientLower = "records-client-a" + suffix;
	const ItemId movie = itemFor("records/movie.mkv");
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientA, movie));

	ItemDownloadRequestHandler::addItemRecord("records-user", clientA, movie);
	ItemDownloadRequestHandler::addItemRecord("records-user", clientA, movie);
	EXPECT_TRUE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientA, movie));
	// An equal id built separately matches; another client, another item
	// or another server id does not.
	EXPECT_TRUE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientA, itemFor("records/movie.mkv")));
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientB, movie));
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientLower, movie));
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientA, itemFor("records/other.mkv")));
	ItemId otherServer = movie;
	otherServer.setServerId("other");
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientA, otherServer));

	ItemDownloadRequestHandler::addItemRecord("records-user", clientB, movie);
	EXPECT_TRUE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientB, movie));
	EXPECT_TRUE(ItemDownloadRequestHandler::itemHasBeenDownloaded("records-user", clientA, movie));

	// Client ids are the clients' own choice: a record counts for its user only.
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("another-user", clientA, movie));
	EXPECT_FALSE(ItemDownloadRequestHandler::itemHasBeenDownloaded("", clientA, movie));
}
