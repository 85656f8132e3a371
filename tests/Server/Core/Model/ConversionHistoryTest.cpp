// The conversion history on a file of its own: rows stored, replaced and
// found by target, hash and original; a damaged file is set aside.

#include "../Data/DataTestSupport.h"

#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/ConversionHistory.h"
#include "Vornex/Tindral/Model/Value.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace QuillonTest;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::ConversionHistory;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::Value;

namespace {

// The default share stands for originals; targets name "Converted Files". The share is part of the
// id, so the same relative path in both shares gives two different items.
ItemId fileId(const String& relativePath, const String& share = "Movies")
{
	ItemId id("FileSystemLoader", "srv");
	id.setProperty("RelativePath", Value(relativePath));
	id.setProperty("Share", Value(share));
	return id;
}


// Neighbouring values differ, such as keepAudio and keepVideo or 16 and 15, so a store that
// swapped such a pair of columns would fail expectSameStored.
ConversionService::InitRequest fullRequest()
{
	ConversionService::InitRequest request;
	request.itemId = fileId("Holiday.mkv");
	request.resourceHash = "hash-1";
	request.clientId = "client";
	request.userId = "user";
	request.deviceName = "Phone";
	request.clientAddress = "127.0.0.1";
	request.keepAudio = true;
	request.keepVideo = false;
	request.videoStreamName = "video0";
	request.audioStreamName = "audio1";
	request.subtitleReference.type = 1;
	request.subtitleReference.streamName = "subtitle2";
	request.subtitleReference.languageCode = "en";
	// This and the fractions below are sums of powers of two, so they pass through a real column
	// unchanged and can be compared with EXPECT_EQ. A value such as 0.1 could differ between float
	// and double.
	request.audioGain = 1.5;
	request.audioOffset = -0.25;
	request.subtitleOffset = 2.5;
	request.subtitleScaleAdjustment = 1.25f;
	request.subtitleColor = "#ffff00";
	request.pixelAspectRatioOverrideNumerator = 16;
	request.pixelAspectRatioOverrideDenominator = 15;
	request.videoProfile = "HD";
	request.audioProfile = "Stereo";
	// Set although it is not stored, so that a test can see it come back empty.
	request.externalSubtitlesEncoding = "ISO-8859-1";
	request.forceDeinterlacing = true;
	request.allowSoftSubtitles = true;
	return request;
}


// Compares the fields that survive storing, hence no check of externalSubtitlesEncoding. A field
// newly stored needs a line here and a value in fullRequest, or its loss goes unnoticed. The
// checks do not stop at the first difference, so one run names the fields that differ.
void expectSameStored(const ConversionService::InitRequest& expected, const ConversionService::InitRequest& actual)
{
	EXPECT_EQ(expected.itemId, actual.itemId);
	EXPECT_EQ(expected.resourceHash, actual.resourceHash);
	EXPECT_EQ(expected.clientId, actual.clientId);
	EXPECT_EQ(expected.userId, actual.userId);
	EXPECT_EQ(expected.deviceName, actual.deviceName);
	EXPECT_EQ(expected.clientAddress, actual.clientAddress);
	EXPECT_EQ(expected.keepAudio, actual.keepAudio);
	EXPECT_EQ(expected.keepVideo, actual.keepVideo);
	EXPECT_EQ(expected.videoStreamName, actual.videoStreamName);
	EXPECT_EQ(expected.audioStreamName, actual.audioStreamName);
	EXPECT_TRUE(expected.subtitleReference == actual.subtitleReference);
	EXPECT_EQ(expected.audioGain, actual.audioGain);
	EXPECT_EQ(expected.audioOffset, actual.audioOffset);
	EXPECT_EQ(expected.subtitleOffset, actual.subtitleOffset);
	EXPECT_EQ(expected.subtitleScaleAdjustment, actual.subtitleScaleAdjustment);
	EXPECT_EQ(expected.subtitleColor, actual.subtitleColor);
	EXPECT_EQ(expected.pixelAspectRatioOverrideNumerator, actual.pixelAspectRatioOverrideNumerator);
	EXPECT_EQ(expected.pixelAspectRatioOverrideDenominator, actual.pixelAspectRatioOverrideDenominator);
	EXPECT_EQ(expected.videoProfile, actual.videoProfile);
	EXPECT_EQ(expected.audioProfile, actual.audioProfile);
	EXPECT_EQ(expected.forceDeinterlacing, actual.forceDeinterlacing);
	EXPECT_EQ(expected.allowSoftSubtitles, actual.allowSoftSubtitles);
}


class ConversionHistoryTest: public ::testing::Test
{
protected:
	ConversionHistoryTest():
		dir("conversionhistory"),
		path(dir.file("ConversionHistory.db")),
		history(new ConversionHistory(path))
	{
		ensureRunLoop();
		// DamagedFileIsSetAsideAndReplaced asks this log for a message, so it is fetched before
		// the test body makes its first call on the history.
		StoreLog::instance();
	}

	// Gives the first column of the first row, so it serves for the schema version as well as for
	// counts. Without a row it gives -1, which no count(*) can return.
	long long count(const std::string& sql)
	{
		// Declared before the statement and thus released after it: the connection is held for as
		// long as the statement uses the database.
		Vornex::Tindral::Data::DatabaseAccess::ScopedConnection connection(history.get());
		Vornex::SQLite::Statement statement(history->database(), sql);
		return statement.executeStep() ? statement.getColumn(0).getLongLong() : -1;
	}

	// The order of these members matters: path is built from dir, and history from path.
	// Destruction runs the other way, so this test's reference to the history goes before the
	// folder does.
	TempDir dir;
	std::string path;
	ConversionHistory::Ptr history;
};

} // namespace


TEST_F(ConversionHistoryTest, StartThenFinishReplacesTheRowOfTheTarget)
{
	const ItemId target = fileId("Holiday.mp4", "Converted Files");
	const ConversionService::InitRequest request = fullRequest();
	// The empty target hash marks a conversion that has started but has no result yet. It is
	// stored as NULL and read back as an empty text.
	history->storeItem(target, request, "");

	bool found = false;
	ConversionHistory::Item item = history->loadItem(target, &found);
	ASSERT_TRUE(found);
	EXPECT_EQ(target, item.targetItemId);
	EXPECT_EQ("", item.targetItemResourceHash);
	expectSameStored(request, item.request);
	// The character set of an external subtitle file is not kept.
	EXPECT_EQ("", item.request.externalSubtitlesEncoding);
	EXPECT_EQ(1, count("select count(*) from conversion_request where target_item_resource_hash is null"));

	history->storeItem(target, request, "target-hash");
	item = history->loadItem(target, &found);
	ASSERT_TRUE(found);
	EXPECT_EQ("target-hash", item.targetItemResourceHash);
	expectSameStored(request, item.request);
	// The second call had the same target, so the row was replaced: still one, now with the hash.
	EXPECT_EQ(1, count("select count(*) from conversion_request"));

	// A later request for the same target replaces the earlier one.
	ConversionService::InitRequest other;
	// The members not set here keep their defaults, so a value left over from the first request,
	// such as the client id "client", would fail the comparison below.
	other.itemId = fileId("Other.mkv");
	other.resourceHash = "hash-2";
	history->storeItem(target, other, "");
	item = history->loadItem(target, &found);
	ASSERT_TRUE(found);
	expectSameStored(other, item.request);
	EXPECT_EQ("", item.targetItemResourceHash);
	EXPECT_EQ(1, count("select count(*) from conversion_request"));
	// Empty texts are stored as empty texts; only the target hash is NULL.
	EXPECT_EQ(1, count("select count(*) from conversion_request where client_id = '' and subtitle_color = ''"));
}


TEST_F(ConversionHistoryTest, LookUpsByTargetHashAndOriginal)
{
	bool found = true;
	ConversionHistory::Item missing = history->loadItem(fileId("None.mp4", "Converted Files"), &found);
	EXPECT_FALSE(found);
	// A miss gives an item with empty ids, not an exception.
	EXPECT_TRUE(missing.targetItemId.isEmpty());
	EXPECT_TRUE(missing.request.itemId.isEmpty());

	ConversionService::InitRequest first = fullRequest();
	// Has the same source hash as the first; keepVideo is what tells the two rows apart when they
	// are loaded.
	ConversionService::InitRequest second = fullRequest();
	second.keepVideo = true;
	ConversionService::InitRequest noHash;
	noHash.itemId = fileId("Unhashed.mkv");
	// The row without a hash is stored between the two that share "hash-1", so the lookup has to
	// pick out rows that are not adjacent. It returns them in the order they were stored.
	history->storeItem(fileId("Holiday.mp4", "Converted Files"), first, "t1");
	history->storeItem(fileId("Unhashed.mp4", "Converted Files"), noHash, "");
	history->storeItem(fileId("Holiday 2.mp4", "Converted Files"), second, "");

	ConversionHistory::Item::List byHash(history->loadItems("hash-1"));
	ASSERT_EQ(2u, byHash->size());
	EXPECT_EQ(fileId("Holiday.mp4", "Converted Files"), byHash->front().targetItemId);
	EXPECT_EQ("t1", byHash->front().targetItemResourceHash);
	EXPECT_EQ(fileId("Holiday 2.mp4", "Converted Files"), byHash->back().targetItemId);
	EXPECT_TRUE(byHash->back().request.keepVideo);

	// An empty hash is looked up like any other value: it matches the one row stored with an empty
	// hash, neither the whole table nor nothing.
	ConversionHistory::Item::List byEmptyHash(history->loadItems(""));
	ASSERT_EQ(1u, byEmptyHash->size());
	EXPECT_EQ(fileId("Unhashed.mp4", "Converted Files"), byEmptyHash->front().targetItemId);
	EXPECT_TRUE(ConversionHistory::Item::List(history->loadItems("unknown"))->empty());

	EXPECT_TRUE(ConversionService::OriginalItemInfoMap(history->loadOriginalItemInfo(Set<ItemId>()))->empty());
	Set<ItemId> targets;
	targets->insert(fileId("Holiday.mp4", "Converted Files"));
	targets->insert(fileId("Unhashed.mp4", "Converted Files"));
	// Was not stored. Such a target is missing from the map instead of having an empty entry:
	// three asked for, two returned.
	targets->insert(fileId("Nothing.mp4", "Converted Files"));
	ConversionService::OriginalItemInfoMap originals(history->loadOriginalItemInfo(targets));
	ASSERT_EQ(2u, originals->size());
	const ConversionService::OriginalItemInfo& holiday = originals->at(fileId("Holiday.mp4", "Converted Files"));
	EXPECT_EQ(fileId("Holiday.mkv"), holiday.itemId);
	EXPECT_EQ("hash-1", holiday.resourceHash);
	const ConversionService::OriginalItemInfo& unhashed = originals->at(fileId("Unhashed.mp4", "Converted Files"));
	EXPECT_EQ(fileId("Unhashed.mkv"), unhashed.itemId);
	// The original is known although its hash is empty, so callers must go by the presence of the
	// entry and not by its hash.
	EXPECT_EQ("", unhashed.resourceHash);
}


TEST_F(ConversionHistoryTest, DamagedFileIsSetAsideAndReplaced)
{
	{
		// Written before the first call on the history, so that call meets bytes without an SQLite
		// header. The inner block closes the stream and so flushes it.
		std::ofstream garbage(path, std::ios::binary);
		garbage << std::string(8192, 'x');
	}
	const ItemId target = fileId("Holiday.mp4", "Converted Files");
	// The failing unit of work reports nothing and stores nothing.
	history->storeItem(target, fullRequest(), "");
	// storeItem returns nothing and does not throw here, so the log is where the failure shows.
	EXPECT_TRUE(StoreLog::instance().has(1, "Unexpected exception"));
	bool found = true;
	history->loadItem(target, &found);
	EXPECT_FALSE(found);

	// The next one starts a new file; the old one is kept beside it.
	history->storeItem(target, fullRequest(), "h");
	ConversionHistory::Item item = history->loadItem(target, &found);
	EXPECT_TRUE(found);
	// The hash "h" proves that the second store is the one found; the first had an empty hash.
	EXPECT_EQ("h", item.targetItemResourceHash);
	EXPECT_EQ(11, count("select version from schema_version"));
	int asideCount = 0;
	// Counts names that begin with the database's name and the damage mark. The new database lacks
	// the mark and is not counted, and a total of one shows that the replacement was not itself
	// set aside by the later calls.
	for (const auto& entry: std::filesystem::directory_iterator(dir.path()))
		if (entry.path().filename().string().find("ConversionHistory.db.damaged-") == 0)
			++asideCount;
	EXPECT_EQ(1, asideCount);
}


TEST_F(ConversionHistoryTest, TargetsKeptInMemoryFollowTheFile)
{
	const ItemId a = fileId("A.mp4", "Converted Files");
	const ItemId b = fileId("B.mp4", "Converted Files");
	const ItemId none = fileId("None.mp4", "Converted Files");
	bool found = true;
	// The miss comes first on purpose of the sequence: what was read now must not hide the row
	// stored next.
	history->loadItem(a, &found);
	EXPECT_FALSE(found);
	// Stored after the targets were read.
	history->storeItem(a, fullRequest(), "");
	history->loadItem(a, &found);
	EXPECT_TRUE(found);

	// Another store wrote the file while this one had it closed.
	history->close();
	{
		// The block ends this second store before the first one looks again. The first has to
		// reopen the file to learn of b, as b was not written through it.
		ConversionHistory::Ptr other(new ConversionHistory(path));
		other->storeItem(b, fullRequest(), "");
	}
	history->loadItem(b, &found);
	EXPECT_TRUE(found);
	Set<ItemId> targets;
	targets->insert(a);
	targets->insert(b);
	targets->insert(none);
	EXPECT_EQ(2u, ConversionService::OriginalItemInfoMap(history->loadOriginalItemInfo(targets))->size());

	// A file removed under the open store, or by it, has no rows left.
	std::filesystem::remove(path);
	// On POSIX systems a removed file can still be read through an open handle, so a store that
	// relied on its connection or its remembered targets would still find the row.
	history->loadItem(a, &found);
	EXPECT_FALSE(found);
	// Puts a row back, so that the lookup after deleteDatabase has something that could wrongly be
	// found.
	history->storeItem(a, fullRequest(), "");
	history->deleteDatabase();
	history->loadItem(a, &found);
	EXPECT_FALSE(found);
}
