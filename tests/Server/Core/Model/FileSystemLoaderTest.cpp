/*
 * Runs a FileSystemLoader over the folders and shares that the library fixture sets up, and checks
 * its listings, access rules, path handling, names for older clients, media details and conversion
 * records. A request is built by settingsFor and sent by load; errorOf and childrenOf then read
 * the result. A refused or missing item comes back as a message in the result's properties, so an
 * empty string from errorOf stands for success. Tests that need media or conversion data install a
 * local fake with setInstance before they load, so the fake has to outlive the loads that follow.
 */
#include "LibraryTestSupport.h"

#include "Vornex/Tindral/Model/Item.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

#include <Poco/Exception.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::FileSystemLoader;
using Vornex::Tindral::Model::Item;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ItemLoader;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using Vornex::Tindral::Model::ThumbnailScaler;
using Vornex::Tindral::Model::Value;

namespace {

Buffer bytes(const std::string& text)
{
	return Buffer(text.begin(), text.end());
}

// Looks the message up with find, so a result without the property gives an empty string and the
// property map is not changed by asking.
String errorOf(const ItemLoader::LoadResult& result)
{
	auto it = result.properties->find(ItemLoader::PROP_LOAD_RESULT_ERROR_MESSAGE);
	return it == result.properties->end() ? String() : it->second.stringValue();
}

// Copies the item pointers into a vector so that a test can index the children; the items
// themselves stay shared with the result.
std::vector<Item::Ptr> childrenOf(const ItemLoader::LoadResult& result)
{
	return std::vector<Item::Ptr>(result.children->begin(), result.children->end());
}

String nameOf(const Item::Ptr& item)
{
	return item->property(FileSystemLoader::PROP_NAME).stringValue();
}

class FileSystemLoaderTest: public QuillonTest::LibraryFixture
{
protected:
	// Client version 101.0 lies above the 100.02 limit for decomposed names, so tests that do not
	// care about versions get names in composed form. The children option is left out, not set to
	// false, when no listing is wanted.
	ItemLoader::LoadSettings settingsFor(const String& userId, bool children = false)
	{
		ItemLoader::LoadSettings settings;
		settings.userId = userId;
		settings.clientVersion = 101.0;
		if (children)
			settings.options->insert({ItemLoader::PROP_LOAD_CHILDREN, Value(true)});
		return settings;
	}

	// The defaults make the plainest request: user "master", who may open both shares, and no
	// listing of children.
	ItemLoader::LoadResult load(const String& shareId, const String& relativePath, const String& userId = "master",
		bool children = false)
	{
		return loader->load(itemId(shareId, relativePath), settingsFor(userId, children));
	}
};

class RecordingMediaInfoService: public MediaInfoService
	/// Answers every file with a record holding a snapshot and artwork, and
	/// records how it was asked.
{
public:
	MediaInfo::Ptr getMediaInfo(const FileInfo& fileInfo, bool allowAnalysis, bool secondary) override
	{
		++calls;
		// Keyed by the bare file name, so a later request for the same name overwrites the earlier
		// flag.
		analysisAllowed[fileInfo.name] = allowAnalysis;
		// The loader must ask for the primary record; a request with the secondary flag fails the
		// test that made it.
		EXPECT_FALSE(secondary);
		// An empty function tests as false, so the hook runs only in tests that set one.
		if (onCall)
			onCall();
		// Each call builds a new record. The loader removes artwork and replaces or removes the
		// snapshot, and with a shared record those changes would show up in the next load.
		MediaInfo::Ptr info(new MediaInfo);
		info->setProperty(MediaInfo::PROP_SNAPSHOT, Value(bytes("jpeg-640"), "image/jpeg"));
		info->setProperty(MediaInfo::PROP_SNAPSHOT_HASH, Value("snapshot-hash"));
		info->setProperty(MediaInfo::PROP_ARTWORK, Value(bytes("art"), "image/png"));
		info->setProperty(MediaInfo::PROP_ARTWORK_HASH, Value("art-hash"));
		return info;
	}

	void cancelCreate(const String& path) override
	{
		cancelled.push_back(path);
	}

	std::shared_ptr<void> beginStoreSession() override
	{
		++sessions;
		// The caller needs some object to hold for the length of the session; its value is not
		// used, only the number of sessions is counted.
		return std::make_shared<int>(0);
	}

	std::atomic<int> calls{0};
	int sessions = 0;
	std::map<std::string, bool> analysisAllowed;
	std::vector<std::string> cancelled;
	// Runs inside each look-up, before the record is returned; the budget test uses it to let time
	// pass.
	std::function<void()> onCall;
};

class LabelScaler: public ThumbnailScaler
	/// "Scales" by writing the width and quality into the picture's bytes.
{
public:
	// Width 200 and quality 55 give the text "jpeg-200-q55", so an expected value shows which
	// numbers reached the scaler. With decodes off, the result buffer is left untouched and false
	// is returned.
	bool scaleJPEG(const Buffer& jpeg, int maxWidth, int quality, Buffer& result) override
	{
		if (decodes)
			result = bytes("jpeg-" + std::to_string(maxWidth) + "-q" + std::to_string(quality));
		return decodes;
	}

	bool decodes = true;
};

// Answers for one item being written and one item with a known original, both chosen by the test
// through the public fields.
class FakeConversionService: public ConversionService
{
public:
	bool isBeingConverted(const ItemId& itemId) override
	{
		return itemId == beingConverted;
	}

	OriginalItemInfo getOriginalItemInfo(const ItemId& itemId) override
	{
		++singleLookups;
		// An item without a record gets an empty info instead of an error.
		return itemId == target ? original : OriginalItemInfo();
	}

	// Only items with a record appear in the map, so the caller must cope with ids that are
	// missing from it. The counter rises once per call, however many ids the set holds.
	OriginalItemInfoMap getOriginalItemInfo(const Set<ItemId>& itemIds) override
	{
		++setLookups;
		OriginalItemInfoMap result;
		if (itemIds->count(target))
			result->insert({target, original});
		return result;
	}

	ItemId beingConverted;
	ItemId target;
	OriginalItemInfo original;
	int singleLookups = 0;
	int setLookups = 0;
};

TEST_F(FileSystemLoaderTest, TopLevelItemsPerUser)
{
	// The keys are labels for the trace output; the ids map below turns them into the real user
	// ids, as those of parent and kid come from the fixture. The names are compared as vectors, so
	// their order counts too.
	const std::map<std::string, std::vector<std::string> > expected = {
		{"master", {"Movies", "Séries"}},
		{"parent", {"Movies", "Séries"}},
		{"kid", {"Movies"}},
		{"", {}},
		{"nobody", {}},
	};
	const std::map<std::string, String> ids = {{"master", "master"}, {"parent", parentId}, {"kid", kidId},
		{"", ""}, {"nobody", "nobody"}};
	for (const auto& entry: expected)
	{
		SCOPED_TRACE(entry.first);
		const ItemLoader::ItemList items = loader->topLevelItems(settingsFor(ids.at(entry.first)));
		std::vector<std::string> names;
		for (const Item::Ptr& item: *items)
		{
			names.push_back(nameOf(item));
			EXPECT_EQ(FileSystemLoader::CLASS_FOLDER, item->itemClass);
			// A share's own item has an empty relative path; the share is named by the folder id
			// alone.
			EXPECT_EQ("", item->itemId.property(FileSystemLoader::RELATIVE_PATH).stringValue());
			EXPECT_EQ(0.0, item->property(FileSystemLoader::PROP_SIZE).numberValue());
			EXPECT_FALSE(item->mediaInfo);
		}
		EXPECT_EQ(entry.second, names);
	}

	// Granted access lists every browsable share; the conversion share never.
	ItemLoader::LoadSettings granted = settingsFor("");
	granted.accessGranted = true;
	// The user id is empty here, and an empty user id alone lists nothing, so both shares come
	// from the granted flag.
	EXPECT_EQ(2u, loader->topLevelItems(granted).size());

	// A share whose folder is gone is still listed, and fails to load.
	ASSERT_EQ(0, ::system(("rm -rf '" + series + "'").c_str()));
	EXPECT_EQ(2u, loader->topLevelItems(settingsFor("master")).size());
	EXPECT_EQ("Shared folder not found.", errorOf(load(seriesId, "")));
}

// Checks the order, sort keys, classes and ids of a listing. The sort key is lower case, loses a
// leading article, and has its numbers padded to six digits.
TEST_F(FileSystemLoaderTest, LoadsShareRootWithSortedVisibleChildren)
{
	const ItemLoader::LoadResult result = load(moviesId, "", "master", true);
	ASSERT_EQ("", errorOf(result));
	ASSERT_TRUE(result.item);
	EXPECT_EQ("Movies", nameOf(result.item));
	EXPECT_EQ("movies", result.item->property(FileSystemLoader::PROP_NAME_SORT).stringValue());
	EXPECT_EQ(FileSystemLoader::CLASS_FOLDER, result.item->itemClass);
	EXPECT_EQ(FileSystemLoader::LOADER_ID, result.item->itemId.loaderId());
	EXPECT_EQ(moviesId, result.item->itemId.property(FileSystemLoader::FOLDER_ID).stringValue());

	struct Expected
	{
		const char* name;
		const char* nameSort;
		// A reference and not a copy, so an entry must name an object that outlives the table, as
		// the loader's class constants do.
		const String& itemClass;
	};
	// Listed in the order of the sort keys. Padding puts "zeta 000009" before "zeta 000010", while
	// plain text would place 10 before 9. "The Matrix.mkv" sorts under m, and "~" comes after the
	// letters in ASCII, so the draft is last.
	const std::vector<Expected> expected = {
		{"b.mp4", "b.mp000004", FileSystemLoader::CLASS_VIDEO_FILE},
		{"Extras", "extras", FileSystemLoader::CLASS_FOLDER},
		{"Linked", "linked", FileSystemLoader::CLASS_FOLDER},
		{"The Matrix.mkv", "matrix.mkv", FileSystemLoader::CLASS_VIDEO_FILE},
		{"A.MKV", "mkv", FileSystemLoader::CLASS_VIDEO_FILE}, // "a." is an article
		{"Zeta 9.avi", "zeta 000009.avi", FileSystemLoader::CLASS_VIDEO_FILE},
		{"Zeta 10.avi", "zeta 000010.avi", FileSystemLoader::CLASS_VIDEO_FILE},
		{"~draft.mkv", "~draft.mkv", FileSystemLoader::CLASS_VIDEO_FILE},
	};
	const std::vector<Item::Ptr> children = childrenOf(result);
	std::vector<std::string> names;
	for (const Item::Ptr& child: children)
		names.push_back(nameOf(child));
	std::vector<std::string> expectedNames;
	for (const Expected& entry: expected)
		expectedNames.push_back(entry.name);
	// Has to stop the test on a mismatch, because the loop below indexes children by the length of
	// the expected list and would read past the end of a shorter one.
	ASSERT_EQ(expectedNames, names);
	for (std::size_t i = 0; i < expected.size(); ++i)
	{
		SCOPED_TRACE(expected[i].name);
		EXPECT_EQ(std::string(expected[i].nameSort), children[i]->property(FileSystemLoader::PROP_NAME_SORT).stringValue());
		EXPECT_EQ(expected[i].itemClass, children[i]->itemClass);
		EXPECT_EQ(std::string(expected[i].name), children[i]->itemId.property(FileSystemLoader::RELATIVE_PATH).stringValue());
		EXPECT_EQ(moviesId, children[i]->itemId.property(FileSystemLoader::FOLDER_ID).stringValue());
		EXPECT_TRUE(children[i]->originalItemId.isEmpty());
		EXPECT_FALSE(children[i]->mediaInfo);
	}

	// Index 4 is "A.MKV" in the order asserted above; a new file in the share that sorts before it
	// moves the index.
	const Item::Ptr& a = children[4];
	EXPECT_EQ(Value::TYPE_NUMBER, a->property(FileSystemLoader::PROP_SIZE).type());
	EXPECT_EQ(10.0, a->property(FileSystemLoader::PROP_SIZE).numberValue());
	EXPECT_EQ(Value::TYPE_TIMESTAMP, a->property(FileSystemLoader::PROP_LAST_MODIFIED).type());
	// The expected time is in whole seconds since the epoch, and the fixture's file has to carry
	// exactly this modification time.
	EXPECT_EQ(Poco::Timestamp::fromEpochTime(1300000000), a->property(FileSystemLoader::PROP_LAST_MODIFIED).timestampValue());
}

TEST_F(FileSystemLoaderTest, OnlyTheVideoExtensionsAreVideoFiles)
{
	const std::vector<std::string> extensions = {"avi", "mkv", "mp4", "m4v", "mov", "ts", "mts", "m2ts", "m2t",
		"mpg", "mpeg", "wmv", "asf", "vob", "rm", "rmvb", "flv", "f4v", "wtv", "dvr-ms", "3gp", "3gpp", "divx",
		"webm", "ogg", "ogm"};
	// Compares two vectors, so the order in which the loader gives its extensions is checked along
	// with the set itself.
	EXPECT_EQ(extensions, std::vector<std::string>(FileSystemLoader::supportedVideoExtensions()->begin(),
		FileSystemLoader::supportedVideoExtensions()->end()));

	const std::string formats = series + "/Formats";
	QuillonTest::makeFolder(formats);
	// A set, as this test is about which files are listed and not about their order.
	std::set<std::string> expected;
	for (const std::string& extension: extensions)
	{
		QuillonTest::writeFile(formats + "/clip." + extension, "v");
		expected.insert("clip." + extension);
	}
	// The extension is matched without regard to case.
	QuillonTest::writeFile(formats + "/UPPER.WEBM", "v");
	expected.insert("UPPER.WEBM");
	// Near misses: a longer extension, an empty one, a name with no dot at all, and a video
	// extension that is not the last one. "clip.avi.part" counts as "part", and "clip.ts~" as
	// "ts~".
	for (const char* other: {"clip.mp3", "clip.srt", "clip.jpg", "clip.txt", "clip.mkv2", "clip.m4a", "clip.",
			"mkv", "clip.avi.part", "clip.ts~"})
		QuillonTest::writeFile(formats + "/" + other, "x");

	const ItemLoader::LoadResult result = load(seriesId, "Formats", "master", true);
	ASSERT_EQ("", errorOf(result));
	std::set<std::string> names;
	for (const Item::Ptr& child: childrenOf(result))
	{
		EXPECT_EQ(FileSystemLoader::CLASS_VIDEO_FILE, child->itemClass);
		names.insert(nameOf(child));
	}
	EXPECT_EQ(expected, names);

	// A file that is no video file cannot be loaded by its id either.
	EXPECT_EQ("File or folder not found.", errorOf(load(seriesId, "Formats/clip.mp3")));
}

TEST_F(FileSystemLoaderTest, SubFoldersHiddenEntriesAndSymbolicLinks)
{
	ItemLoader::LoadResult extras = load(moviesId, "Extras", "master", true);
	ASSERT_EQ("", errorOf(extras));
	EXPECT_EQ(FileSystemLoader::CLASS_FOLDER, extras.item->itemClass);
	// The folder holds a file that is no video, song.mp3, if anything, so its listing is empty and
	// still succeeds.
	EXPECT_TRUE(extras.children->empty());

	// A hidden entry loads by its id but is not listed.
	ItemLoader::LoadResult hidden = load(moviesId, ".hidden.avi");
	ASSERT_EQ("", errorOf(hidden));
	EXPECT_EQ(".hidden.avi", nameOf(hidden.item));

	// A link inside the share is followed; its entries stay under the share.
	ItemLoader::LoadResult linked = load(moviesId, "Linked", "master", true);
	ASSERT_EQ("", errorOf(linked));
	ASSERT_EQ(1u, linked.children->size());
	const Item::Ptr secret = linked.children->front();
	// The id keeps the path through the link, not the path of its target, so a later load by this
	// id passes through the share again.
	EXPECT_EQ("Linked/secret.mkv", secret->itemId.property(FileSystemLoader::RELATIVE_PATH).stringValue());
	EXPECT_EQ(6.0, secret->property(FileSystemLoader::PROP_SIZE).numberValue());
	EXPECT_EQ(movies + "/Linked/secret.mkv", loader->getItemPath(secret->itemId));

	// "LoadChildren" must be the boolean true.
	ItemLoader::LoadSettings numeric = settingsFor("master");
	// The number 1 is not converted to true: the load succeeds and returns the item, but lists
	// nothing.
	numeric.options->insert({ItemLoader::PROP_LOAD_CHILDREN, Value(1)});
	ItemLoader::LoadResult noChildren = loader->load(itemId(moviesId, ""), numeric);
	ASSERT_TRUE(noChildren.item);
	EXPECT_TRUE(noChildren.children->empty());

	// Children of a file: the listing's failure reaches the caller.
	EXPECT_THROW(load(moviesId, "b.mp4", "master", true), Poco::IOException);
}

TEST_F(FileSystemLoaderTest, LoadErrors)
{
	// The same share root is open to one user and closed to another: kid may load Movies but not
	// Séries, and an empty user id may load neither without granted access.
	EXPECT_EQ("Not authorized.", errorOf(load(seriesId, "", kidId)));
	EXPECT_EQ("Not authorized.", errorOf(load(moviesId, "", "")));
	EXPECT_EQ("", errorOf(load(moviesId, "", kidId)));

	// Granted access skips the check.
	ItemLoader::LoadSettings granted = settingsFor("");
	granted.accessGranted = true;
	EXPECT_EQ("", errorOf(loader->load(itemId(seriesId, "Show/e01.mkv"), granted)));

	// An unknown share: access is not refused, but there is no folder.
	const ItemId unknown = itemId("no-such-share", "x.mkv");
	EXPECT_TRUE(loader->checkAccess(unknown, String("")));
	// The empty user id would be refused on a known share. Here checkAccess lets the request
	// through, so the load gets as far as looking for the folder and reports that instead.
	EXPECT_EQ("Shared folder not found.", errorOf(loader->load(unknown, settingsFor(""))));
	EXPECT_EQ("", loader->getItemPath(unknown));

	// A failed load has a null item but still a usable, empty child list, so callers can walk the
	// children without checking for the error first.
	const ItemLoader::LoadResult missing = load(moviesId, "gone.mkv");
	EXPECT_EQ("File or folder not found.", errorOf(missing));
	EXPECT_FALSE(missing.item);
	EXPECT_TRUE(missing.children->empty());
}

TEST_F(FileSystemLoaderTest, RelativePathsStayInsideTheShare)
{
	// A file next to the share's folder that an escape would reach.
	QuillonTest::writeFile(root.path() + "/escaped.mkv", "e");
	// The last part of the root folder's own path. One case climbs two levels up from the share
	// and comes back down by this name, so it would reach a file that really exists.
	const std::string escapedName = root.path().substr(root.path().rfind('/') + 1);
	const struct
	{
		std::string relativePath;
		std::string path; // empty: refused
	} cases[] = {
		{"../escaped.mkv", ""},
		{"Extras/../../escaped.mkv", ""},
		{"x/..", ""},
		{"..", ""},
		{"../Movies/b.mp4", ""},
		{"../../" + escapedName + "/escaped.mkv", ""},
		{root.path() + "/escaped.mkv", ""},
		{"/etc/passwd", ""},
		{"~", ""},
		{"~/x.mkv", ""},
		{"~draft.mkv", movies + "/~draft.mkv"},
		{"Extras/./song.mp3", movies + "/Extras/song.mp3"},
		{"a/./b", movies + "/a/b"},
		{"Extras//", movies + "/Extras"},
		{"", movies + "/"},
	};
	for (const auto& entry: cases)
	{
		SCOPED_TRACE(entry.relativePath);
		const ItemId id = itemId(moviesId, entry.relativePath);
		// Only the text of the path is worked on: "a/./b" gives a path although the share lists no
		// folder "a". Whether the file exists is decided later, by load.
		EXPECT_EQ(entry.path, loader->getItemPath(id));
		// The static form takes the share's folder directly and has to agree with the member form,
		// which finds the folder from the id.
		EXPECT_EQ(entry.path, FileSystemLoader::getItemPath(movies + "/", id));
		if (entry.path.empty())
		{
			// A refused path gives the same message as a file that does not exist.
			EXPECT_EQ("File or folder not found.", errorOf(loader->load(id, settingsFor("master"))));
		}
	}
	// With no share folder the result is empty, and not a path made from the relative part alone.
	EXPECT_EQ("", FileSystemLoader::getItemPath("", itemId(moviesId, "b.mp4")));
	EXPECT_EQ("", errorOf(load(moviesId, "~draft.mkv")));
	EXPECT_EQ("Extras", nameOf(load(moviesId, "Extras//").item));
	EXPECT_EQ("Movies", nameOf(load(moviesId, "").item));

	// The id of a loaded item names the normalised path.
	EXPECT_EQ("Extras", load(moviesId, "./Extras/").item->itemId.property(FileSystemLoader::RELATIVE_PATH).stringValue());
}

TEST_F(FileSystemLoaderTest, OldClientsReceiveDecomposedNames)
{
	QuillonTest::writeFile(series + "/Caf\xC3\xA9.mkv", "c");
	// The middle version is the limit itself and already counts as new; only 100.01 gets
	// decomposed names.
	for (double version: {100.01, 100.02, 101.0})
	{
		SCOPED_TRACE(version);
		ItemLoader::LoadSettings settings = settingsFor("master", true);
		settings.clientVersion = version;
		const ItemLoader::LoadResult result = loader->load(itemId(seriesId, ""), settings);
		ASSERT_EQ("", errorOf(result));
		const bool decomposed = version < 100.02;
		// Composed é is the two bytes C3 A9 in UTF-8; decomposed it is a plain e followed by the
		// combining accent CC 81.
		EXPECT_EQ(decomposed ? "Se\xCC\x81ries" : "S\xC3\xA9ries", nameOf(result.item));
		// The sort key stays composed for every version tried here, so the order does not depend
		// on the client.
		EXPECT_EQ("s\xC3\xA9ries", result.item->property(FileSystemLoader::PROP_NAME_SORT).stringValue());
		// The new file and the folder "Show". The file's key starts with c and sorts first, which
		// is why front is used below.
		ASSERT_EQ(2u, result.children->size());
		EXPECT_EQ(decomposed ? "Cafe\xCC\x81.mkv" : "Caf\xC3\xA9.mkv", nameOf(result.children->front()));
		EXPECT_EQ("caf\xC3\xA9.mkv", result.children->front()->property(FileSystemLoader::PROP_NAME_SORT).stringValue());
	}
}

TEST_F(FileSystemLoaderTest, MediaInformationAndSnapshots)
{
	RecordingMediaInfoService service;
	LabelScaler scaler;
	MediaInfoService::setInstance(&service);
	ThumbnailScaler::setInstance(&scaler);

	struct Case
	{
		std::map<std::string, Value> options;
		std::string snapshot; // empty: removed
	};
	// With no width, or with -1, the snapshot is removed. Zero and -5 keep it as stored, so -1 is
	// a special value and not just a negative one. A positive width scales the picture, at quality
	// 80 unless the request names another.
	const std::vector<Case> cases = {
		{{}, ""},
		{{{"MaxImageWidth", Value(-1)}}, ""},
		{{{"MaxImageWidth", Value(0)}}, "jpeg-640"},
		{{{"MaxImageWidth", Value(-5)}}, "jpeg-640"},
		{{{"MaxImageWidth", Value(200)}}, "jpeg-200-q80"},
		{{{"MaxImageWidth", Value(200)}, {"ImageCompressionQuality", Value(55)}}, "jpeg-200-q55"},
	};
	for (const Case& entry: cases)
	{
		ItemLoader::LoadSettings settings = settingsFor("master");
		for (const auto& option: entry.options)
			settings.options->insert({option.first, option.second});
		const ItemLoader::LoadResult result = loader->load(itemId(moviesId, "b.mp4"), settings);
		ASSERT_TRUE(result.item);
		ASSERT_TRUE(result.item->mediaInfo);
		const MediaInfo::Ptr& info = result.item->mediaInfo;
		SCOPED_TRACE(entry.snapshot);
		if (entry.snapshot.empty())
			EXPECT_FALSE(info->hasProperty(MediaInfo::PROP_SNAPSHOT));
		else
			EXPECT_EQ(Value(bytes(entry.snapshot), "image/jpeg"), info->property(MediaInfo::PROP_SNAPSHOT));
		// Artwork and its hash are dropped in every case, while the snapshot's hash stays even
		// when the snapshot itself has been removed.
		EXPECT_FALSE(info->hasProperty(MediaInfo::PROP_ARTWORK));
		EXPECT_FALSE(info->hasProperty(MediaInfo::PROP_ARTWORK_HASH));
		EXPECT_EQ(Value("snapshot-hash"), info->property(MediaInfo::PROP_SNAPSHOT_HASH));
	}

	// A picture that does not decode stays as stored.
	scaler.decodes = false;
	ItemLoader::LoadSettings wide = settingsFor("master");
	wide.options->insert({"MaxImageWidth", Value(200)});
	EXPECT_EQ(Value(bytes("jpeg-640"), "image/jpeg"),
		loader->load(itemId(moviesId, "b.mp4"), wide).item->mediaInfo->property(MediaInfo::PROP_SNAPSHOT));

	// Policies: 0 store only, 1 analysis allowed, 2 nothing; folders never.
	service.calls = 0;
	// The two policies differ on purpose: 2 switches details off for the folder being loaded,
	// while 1 lets its children be analysed.
	ItemLoader::LoadSettings policies = settingsFor("master", true);
	policies.options->insert({"ItemDetailsLoadPolicy", Value(2)});
	policies.options->insert({"ChildrenDetailsLoadPolicy", Value(1)});
	const ItemLoader::LoadResult listing = loader->load(itemId(moviesId, ""), policies);
	EXPECT_EQ(6, service.calls.load()); // the six video files
	// The session count is not reset as the calls are. One session in total shows that the whole
	// listing shares a single one and that the loads of single files above began none.
	EXPECT_EQ(1, service.sessions);
	EXPECT_TRUE(service.analysisAllowed.at("A.MKV"));
	// Details are present on exactly the video files, so both missing details on a file and
	// details on a folder fail here.
	for (const Item::Ptr& child: *listing.children)
		EXPECT_EQ(child->itemClass == FileSystemLoader::CLASS_VIDEO_FILE, bool(child->mediaInfo));

	service.calls = 0;
	ItemLoader::LoadSettings itemOnly = settingsFor("master");
	itemOnly.options->insert({"ItemDetailsLoadPolicy", Value(2)});
	EXPECT_FALSE(loader->load(itemId(moviesId, "b.mp4"), itemOnly).item->mediaInfo);
	EXPECT_EQ(0, service.calls.load());
	// Without a policy option the store is still asked, which is the same as policy 0.
	EXPECT_FALSE(loader->load(itemId(moviesId, "b.mp4"), settingsFor("master")).item->mediaInfo == nullptr);
	// The listing above had set this flag to true for the same file; the load just made overwrites
	// it with false.
	EXPECT_FALSE(service.analysisAllowed.at("b.mp4"));

	// Cancelling withdraws interest in the file's analysis.
	loader->cancelLoad(itemId(moviesId, "b.mp4"));
	// This path is refused, so nothing is passed on to the service and the list below holds one
	// entry only.
	loader->cancelLoad(itemId(moviesId, "../escaped.mkv"));
	EXPECT_EQ(std::vector<std::string>{movies + "/b.mp4"}, service.cancelled);
}

TEST_F(FileSystemLoaderTest, ListingBudgetForStoredDetails)
{
	RecordingMediaInfoService service;
	MediaInfoService::setInstance(&service);
	// Each look-up takes 400 ms on the injected clock.
	std::atomic<Poco::Timestamp::TimeVal> now{0};
	// Captures the counter by reference, so the time added by a look-up is seen by the loader's
	// next reading of the clock.
	loader->setClock([&now] { return Poco::Timestamp(now.load()); });
	service.onCall = [&now] { now += 400000; };

	// With policy 0 look-ups start at 0, 0.4 and 0.8 seconds; the third ends at 1.2, so a fourth
	// is not begun and the remaining files are listed without details. Policy 1 has no such limit
	// and serves all six. The clock is not set back between the passes.
	for (int policy: {0, 1})
	{
		SCOPED_TRACE(policy);
		ItemLoader::LoadSettings settings = settingsFor("master", true);
		settings.options->insert({"ChildrenDetailsLoadPolicy", Value(policy)});
		service.calls = 0;
		const ItemLoader::LoadResult result = loader->load(itemId(moviesId, ""), settings);
		int withDetails = 0;
		for (const Item::Ptr& child: *result.children)
			withDetails += child->mediaInfo ? 1 : 0;
		// With policy 0, three look-ups fit before the second is over.
		EXPECT_EQ(policy == 0 ? 3 : 6, withDetails);
	}
}

TEST_F(FileSystemLoaderTest, ConversionQueueRecords)
{
	FakeConversionService conversion;
	ConversionService::setInstance(&conversion);
	// One file is still being written and another is the result of a conversion, so a single
	// listing covers both effects.
	conversion.beingConverted = itemId(moviesId, "b.mp4");
	conversion.target = itemId(moviesId, "A.MKV");
	conversion.original.itemId = itemId(seriesId, "Show/e01.mkv");
	conversion.original.resourceHash = "0123456789abcdef0123456789abcdef01234567";

	const ItemLoader::LoadResult listing = load(moviesId, "", "master", true);
	std::vector<std::string> names;
	for (const Item::Ptr& child: *listing.children)
		names.push_back(nameOf(child));
	EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "b.mp4"));
	// The listing asks once for all its children together, not once for each child.
	EXPECT_EQ(1, conversion.setLookups);
	const auto found = std::find_if(listing.children->begin(), listing.children->end(),
		[](const Item::Ptr& child) { return nameOf(child) == "A.MKV"; });
	ASSERT_NE(listing.children->end(), found);
	const Item::Ptr a = *found;
	EXPECT_EQ(conversion.original.itemId, a->originalItemId);
	EXPECT_EQ(conversion.original.resourceHash, a->originalResourceHash);

	// A file still being written is hidden from a load by id as well, with the message used for a
	// missing file.
	EXPECT_EQ("File or folder not found.", errorOf(load(moviesId, "b.mp4")));
	const ItemLoader::LoadResult loaded = load(moviesId, "A.MKV");
	EXPECT_EQ(conversion.original.itemId, loaded.item->originalItemId);

	// Conversion results are reached through the not-browsable share.
	QuillonTest::writeFile(loader->pathForFolderId(SharingConfiguration::CONVERSION_FOLDER_SHARE_ID) + "out.mp4", "o");
	// The user kid has no granted flag here and still gets the file, although this share does not
	// appear among the top-level items.
	EXPECT_EQ("", errorOf(load(SharingConfiguration::CONVERSION_FOLDER_SHARE_ID, "out.mp4", kidId)));
	::unlink((loader->pathForFolderId(SharingConfiguration::CONVERSION_FOLDER_SHARE_ID) + "out.mp4").c_str());
}

class FileSystemLoaderSingleUserTest: public FileSystemLoaderTest
{
protected:
	// A virtual call made in a base class constructor does not reach this override, so the fixture
	// must ask for the mode after construction, for instance in SetUp.
	bool multiUserMode() const override
	{
		return false;
	}
};

// Even with a single user the user id matters: an empty one still lists no share.
TEST_F(FileSystemLoaderSingleUserTest, MasterSeesEveryShare)
{
	EXPECT_EQ(2u, loader->topLevelItems(settingsFor("master")).size());
	EXPECT_EQ(0u, loader->topLevelItems(settingsFor("")).size());
	EXPECT_EQ("", errorOf(load(seriesId, "Show", "master", true)));
}

} // namespace
