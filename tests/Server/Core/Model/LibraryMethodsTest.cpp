/*
 * Sends JSON envelopes for "listTopLevelItems", "loadItems" and "cancelItemLoad" to a handler
 * factory and checks the answers. The fixture fills the factory from ItemLoader, and its helpers
 * build the client data, with a salted password, and the parameters. Failures come in three forms:
 * code -666 for refused credentials, -4 for shapes that cannot be read, and code 0 with an error
 * message and a null result for everything a loader refuses. Loaders live in a registry that lasts
 * as long as the process, so their order of registration matters to several expectations.
 */
#include "LibraryTestSupport.h"
#include "../Network/JsonEnvelope.h"

#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Network/ItemDownloadRequestHandler.h"
#include "Vornex/Tindral/Network/JsonRequestHandlerFactory.h"
#include "QuillonTest/KeyBitsScope.h"

#include <json/reader.h>

#include <memory>
#include <vector>

using QuillonTest::FakeRequest;
using QuillonTest::parseJson;
using Vornex::Foundation::FileInfo;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::InfoUtil;
using Vornex::Tindral::Model::FileSystemLoader;
using Vornex::Tindral::Model::Item;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ItemLoader;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::MediaInfoService;
using Vornex::Tindral::Model::Value;
using Vornex::Tindral::Network::ItemDownloadRequestHandler;
using Vornex::Tindral::Network::JsonRequestHandlerFactory;

namespace {

// Two instances answer to the same loader id, so one requested id gives two results; the note
// tells which instance made which.
class TestLoader: public ItemLoader
	/// Handles ids of the loader "TestLoader": the property "mode" chooses
	/// between a failed load and an item with a child or with properties.
{
public:
	explicit TestLoader(const String& note): _note(note) {}

	bool canHandle(const ItemId& itemId) override { return itemId.loaderId() == "TestLoader"; }

	LoadResult load(const ItemId& itemId, const LoadSettings& settings) override
	{
		LoadResult result;
		// The mode travels inside the item id, so the request itself picks the outcome and the
		// loader keeps no state between calls.
		const String mode = itemId.property("mode").stringValue();
		if (mode == "fail")
		{
			// A failed load leaves the item unset and puts its message among the result properties
			// under a reserved key.
			result.properties->insert({PROP_LOAD_RESULT_ERROR_MESSAGE, Value("Broken " + _note)});
			return result;
		}
		result.item = new Item;
		result.item->itemId = itemId;
		result.item->itemClass = "Test";
		result.item->setProperty("Granted", Value(settings.accessGranted));
		// Modes add exactly one extra each: "child" leaves the properties empty and "props" leaves
		// the children empty. That lets a test check how an empty part appears in the answer.
		if (mode == "child")
		{
			Item::Ptr child(new Item);
			child->itemClass = "TestChild";
			result.children->push_back(child);
		}
		if (mode == "props")
			result.properties->insert({"Note", Value(_note)});
		return result;
	}

	bool checkAccess(const ItemId&, const String&) override { return true; }
	// Empty, so that these loaders add nothing to the top-level lists, which tests compare name by
	// name and count.
	ItemList topLevelItems(const LoadSettings&) override { return ItemList(); }
	String getItemPath(const ItemId&) override { return String(); }
	void cancelLoad(const ItemId&) override {}

private:
	String _note;
};

// Runs for each test, but the initialiser of the local static runs once per process. Registering
// the pair again for each test would put further handlers behind the same ids, and the entry
// counts expected below assume two.
void registerLoaders()
{
	// The file-system loader first, as at start-up; then two test loaders
	// that both handle "TestLoader" ids.
	static bool registered = []
	{
		QuillonTest::registeredFileSystemLoader();
		// Static, because the registry is given plain addresses and keeps using them in later
		// tests.
		static TestLoader one("one");
		static TestLoader two("two");
		ItemLoader::registerLoader(&one);
		ItemLoader::registerLoader(&two);
		return true;
	}();
	(void) registered;
}

// Takes the place of the media info service and notes the paths it is asked to cancel. A
// cancellation that stops earlier leaves the list empty, which the answer alone would not show.
class CancelRecorder: public MediaInfoService
{
public:
	MediaInfo::Ptr getMediaInfo(const FileInfo&, bool, bool) override { return MediaInfo::Ptr(); }
	void cancelCreate(const String& path) override { cancelled.push_back(path); }

	std::vector<std::string> cancelled;
};

// Returns the id as text, the form in which request parameters carry it; TestLoader reads the mode
// back from the id it is handed.
std::string testItemId(const std::string& mode)
{
	ItemId id("TestLoader");
	id.setProperty("mode", Value(mode));
	return id.serialize();
}

class LibraryMethodsTest: public QuillonTest::LibraryFixture
{
protected:
	void SetUp() override
	{
		// The base goes first: it writes the folders, applies the accounts and registers the
		// file-system loader, which keeps that loader ahead of the test loaders.
		QuillonTest::LibraryFixture::SetUp();
		registerLoaders();
		// keyBits is a member and therefore already in force when SetUp asks for the certificate
		// hash here.
		verification = InfoUtil::instance()->getCertificateHash2();
		factory.reset(new JsonRequestHandlerFactory);
		ItemLoader::JsonHandler::registerHandlers(*factory);
	}

	// Takes the password in plain text and salts it here, so tests can name the passwords set up
	// by the fixture. The client id matters only to the tests about download records.
	Json::Value clientInfo(const std::string& userName, const std::string& password, const std::string& clientId = "client-1")
	{
		Json::Value info(Json::objectValue);
		info["verification"] = verification;
		info["userName"] = userName;
		info["password"] = saltedPassword(password);
		info["clientId"] = clientId;
		info["version"] = 101.0;
		return info;
	}

	// Sends one request from a fixed remote peer. The parameters default to null, which is what
	// "listTopLevelItems" is called with.
	Json::Value call(const std::string& method, const Json::Value& info, const Json::Value& params = Json::Value())
	{
		return QuillonTest::callEnvelope(*factory, QuillonTest::envelope(method, info, params), "192.0.2.10:50000");
	}

	// Builds an array with a single element. Tests that need several items take element 0 of
	// several such arrays and append them to one.
	Json::Value loadParams(const std::string& idText, bool children = false)
	{
		Json::Value element(Json::objectValue);
		element["itemId"] = idText;
		// The property is left out entirely when not asked for, so the plain calls also cover a
		// request without "properties".
		if (children)
			element["properties"]["LoadChildren"] = true;
		Json::Value params(Json::arrayValue);
		params.append(element);
		return params;
	}

	// Keeps the order of the answer, so comparing the result checks sorting as well as membership.
	// A null value gives an empty list.
	static std::vector<std::string> names(const Json::Value& items)
	{
		std::vector<std::string> result;
		for (const Json::Value& item: items)
			result.push_back(item["properties"]["Name"].asString());
		return result;
	}

	// A refusal by the library still has error code 0; only the message and the null result mark
	// it. A check of the code alone would take it for success.
	static void expectFailure(const Json::Value& answer, const std::string& message)
	{
		EXPECT_EQ(0, answer["errorCode"].asInt()) << message;
		EXPECT_EQ(message, answer["errorMessage"].asString());
		EXPECT_TRUE(answer["result"].isNull());
	}

	QuillonTest::KeyBitsScope keyBits{2048}; // what the server fixtures use: the certificate is shared
	String verification;
	std::unique_ptr<JsonRequestHandlerFactory> factory;
};

// Overriding this one method is enough, because the base SetUp calls it while filling in the
// settings, after construction has finished.
class LibraryMethodsSingleUserTest: public LibraryMethodsTest
{
protected:
	bool multiUserMode() const override { return false; }
};

TEST_F(LibraryMethodsTest, ListTopLevelItemsPerUser)
{
	// The account is stored as "parent", so the row with "Parent" also shows that the case of a
	// user name does not matter. The kid's list is one shorter because that account is allowed a
	// single folder.
	const struct
	{
		const char* user;
		const char* password;
		std::vector<std::string> names;
	} cases[] = {
		{"master", "masterpw", {"Movies", "Séries"}},
		{"Parent", "parentpw", {"Movies", "Séries"}},
		{"kid", "kidpw", {"Movies"}},
	};
	for (const auto& entry: cases)
	{
		SCOPED_TRACE(entry.user);
		const Json::Value answer = call("listTopLevelItems", clientInfo(entry.user, entry.password));
		ASSERT_EQ(0, answer["errorCode"].asInt());
		EXPECT_EQ(entry.names, names(answer["result"]));
		for (const Json::Value& item: answer["result"])
		{
			EXPECT_EQ("FileSystemLoader:Folder", item["itemClass"].asString());
			const ItemId id = ItemId::deserialize(item["itemId"].asString());
			// An empty relative path stands for the shared folder itself, the same id that
			// itemId(moviesId, "") makes.
			EXPECT_EQ("", id.property("RelativePath").stringValue());
		}
	}

	// A wrong password, an unknown user with another account's password, and the single-user
	// password without a name, which does not count in multi-user mode. All three get the same
	// code and message.
	for (const auto& refused: {std::make_pair("kid", "wrong"), std::make_pair("nobody", "kidpw"), std::make_pair("", "server")})
	{
		const Json::Value answer = call("listTopLevelItems", clientInfo(refused.first, refused.second));
		EXPECT_EQ(-666, answer["errorCode"].asInt()) << refused.first;
		EXPECT_EQ("Authentication error.", answer["errorMessage"].asString());
	}

	// No shares: null, not an empty array.
	Vornex::Tindral::Model::ShareManager::instance()->clearShares();
	// Only the shares were cleared. The accounts remain, so the login succeeds and the call counts
	// as a success with nothing to list.
	const Json::Value empty = call("listTopLevelItems", clientInfo("master", "masterpw"));
	EXPECT_EQ(0, empty["errorCode"].asInt());
	EXPECT_TRUE(empty["result"].isNull());
}

TEST_F(LibraryMethodsSingleUserTest, ListTopLevelItemsWithTheServerPassword)
{
	// Without a user name the server password opens both folders. The extra parentheses keep the
	// macro from splitting its arguments at the commas inside the braces.
	EXPECT_EQ((std::vector<std::string>{"Movies", "Séries"}),
		names(call("listTopLevelItems", clientInfo("", "server"))["result"]));
	// The password of the first account is of no use here: in this mode an empty name is checked
	// against the server password.
	EXPECT_EQ(-666, call("listTopLevelItems", clientInfo("", "masterpw"))["errorCode"].asInt());
	EXPECT_EQ(-666, call("loadItems", clientInfo("", "wrong"), loadParams(itemId(moviesId, "").serialize()))["errorCode"].asInt());
}

TEST_F(LibraryMethodsTest, LoadItemsWithChildren)
{
	const Json::Value answer = call("loadItems", clientInfo("kid", "kidpw"), loadParams(itemId(moviesId, "").serialize(), true));
	ASSERT_EQ(0, answer["errorCode"].asInt()) << JsonTextWriter::writeCompact(answer);
	ASSERT_EQ(1u, answer["result"].size());
	const Json::Value& entry = answer["result"][0];
	EXPECT_EQ("Movies", entry["item"]["properties"]["Name"].asString());
	// The file-system loader gave no result properties for this entry; the member then reads as
	// null.
	EXPECT_TRUE(entry["properties"].isNull());
	// The order follows sort names, not raw names: A.MKV sorts as "mkv", which puts it behind "The
	// Matrix.mkv". Folders mix with files, and "Zeta 9" precedes "Zeta 10" because numbers compare
	// by value. The text files, the hidden file and the file named just "mkv" are left out, while
	// the linked folder is listed.
	EXPECT_EQ((std::vector<std::string>{"b.mp4", "Extras", "Linked", "The Matrix.mkv", "A.MKV", "Zeta 9.avi",
		"Zeta 10.avi", "~draft.mkv"}), names(entry["children"]));

	// Index 4 is A.MKV in the order checked above; its size of 10 is the number of bytes the
	// fixture writes.
	const Json::Value& a = entry["children"][4];
	EXPECT_EQ("FileSystemLoader:VideoFile", a["itemClass"].asString());
	EXPECT_EQ("mkv", a["properties"]["NameSort"].asString());
	EXPECT_EQ(10, a["properties"]["Size"].asInt());
	// A time is sent as an object that names its type, not as a bare number.
	EXPECT_EQ("timestamp", a["properties"]["LastModified"]["__type__"].asString()) << JsonTextWriter::writeCompact(a);
	EXPECT_EQ(itemId(moviesId, "A.MKV").serialize(), a["itemId"].asString());
	EXPECT_EQ("FileSystemLoader:Folder", entry["children"][1]["itemClass"].asString());

	// An entry without children has no "children" member.
	const Json::Value file = call("loadItems", clientInfo("kid", "kidpw"), loadParams(itemId(moviesId, "b.mp4").serialize()));
	ASSERT_EQ(1u, file["result"].size());
	EXPECT_FALSE(file["result"][0].isMember("children"));
	EXPECT_EQ(4, file["result"][0]["item"]["properties"]["Size"].asInt());
}

TEST_F(LibraryMethodsTest, LoadItemsErrors)
{
	const Json::Value kid = clientInfo("kid", "kidpw");
	// Three refusals with different texts: a share that exists but is closed to this user, a share
	// id nobody has, and a missing file inside an allowed share.
	expectFailure(call("loadItems", kid, loadParams(itemId(seriesId, "").serialize())), "Not authorized.");
	expectFailure(call("loadItems", kid, loadParams(itemId("unknown-share", "").serialize())), "Shared folder not found.");
	expectFailure(call("loadItems", kid, loadParams(itemId(moviesId, "gone.mkv").serialize())), "File or folder not found.");

	// The object holds a perfectly good item id, so the refusal can only come from the missing
	// array around it.
	Json::Value object(Json::objectValue);
	object["itemId"] = itemId(moviesId, "").serialize();
	expectFailure(call("loadItems", kid, object), "Expected array in request");
	expectFailure(call("loadItems", kid, Json::Value("text")), "Expected array in request");

	const Json::Value empty = call("loadItems", kid, Json::Value(Json::arrayValue));
	EXPECT_EQ(0, empty["errorCode"].asInt());
	// The message may be absent or empty; both mean that no error occurred.
	EXPECT_FALSE(empty.isMember("errorMessage") && !empty["errorMessage"].asString().empty());
	EXPECT_TRUE(empty["result"].isNull());

	// Shapes the library cannot read fail the call without harm.
	Json::Value notObject(Json::arrayValue);
	// Here the outer array is right but its content is not: first a number in place of an object,
	// then an array in place of the id text. Both give -4, unlike parameters that are no array at
	// all.
	notObject.append(Json::Value(5));
	EXPECT_EQ(-4, call("loadItems", kid, notObject)["errorCode"].asInt());
	Json::Value arrayId = loadParams("");
	arrayId[0]["itemId"] = Json::Value(Json::arrayValue);
	EXPECT_EQ(-4, call("loadItems", kid, arrayId)["errorCode"].asInt());

	// An unreadable id, or one no loader handles, contributes nothing.
	for (const std::string& text: std::vector<std::string>{"not an id", ItemId("NoSuchLoader").serialize()})
	{
		// No loader takes the id, so no one reports a failure and the call succeeds with null. An
		// unknown share differs, since a loader handles that id and refuses it.
		const Json::Value answer = call("loadItems", kid, loadParams(text));
		EXPECT_EQ(0, answer["errorCode"].asInt());
		EXPECT_TRUE(answer["result"].isNull());
	}
}

TEST_F(LibraryMethodsTest, PathEscapesFail)
{
	// The file really exists beside the Movies folder, so "../escaped.mkv" would find it if the
	// path were followed. A failure therefore does not come from a missing file.
	QuillonTest::writeFile(root.path() + "/escaped.mkv", "e");
	// This account may open both shares, which keeps authorization out of the result.
	const Json::Value master = clientInfo("master", "masterpw");
	for (const char* path: {"../escaped.mkv", "Extras/../../escaped.mkv", "/etc/passwd", "~", "~/x.mkv", ".."})
	{
		SCOPED_TRACE(path);
		expectFailure(call("loadItems", master, loadParams(itemId(moviesId, path).serialize(), true)),
			"File or folder not found.");
	}
	// The kid's share cannot lead into the other share.
	expectFailure(call("loadItems", clientInfo("kid", "kidpw"), loadParams(itemId(moviesId, "../Series/Show").serialize())),
		"File or folder not found.");
}

TEST_F(LibraryMethodsTest, CredentialsAndTheDownloadShortcut)
{
	// The first id gets a download record below; the second, its parent folder, never does.
	const std::string granted = itemId(seriesId, "Show/e01.mkv").serialize();
	const std::string other = itemId(seriesId, "Show").serialize();
	// The parent downloaded a series episode; the kid may not see the series.
	ItemDownloadRequestHandler::addItemRecord(parentId, "parents-phone", ItemId::deserialize(granted));

	// Without valid credentials nothing loads, downloaded or not.
	for (const std::string& text: {granted, other})
	{
		// The client id is the one in the record, so this shows that a record does not replace the
		// password.
		const Json::Value answer = call("loadItems", clientInfo("kid", "wrong", "parents-phone"), loadParams(text));
		EXPECT_EQ(-666, answer["errorCode"].asInt());
		EXPECT_EQ("Authentication error.", answer["errorMessage"].asString());
		EXPECT_TRUE(answer["result"].isNull());
	}

	// The owner of the record loads the item as before.
	const Json::Value answer = call("loadItems", clientInfo("parent", "parentpw", "parents-phone"), loadParams(granted));
	ASSERT_EQ(0, answer["errorCode"].asInt()) << JsonTextWriter::writeCompact(answer);
	EXPECT_EQ("e01.mkv", answer["result"][0]["item"]["properties"]["Name"].asString());

	// Another account sending the parent's client id (which the state
	// stream shows) gets no further than its own rights.
	expectFailure(call("loadItems", clientInfo("kid", "kidpw", "parents-phone"), loadParams(granted)), "Not authorized.");
	expectFailure(call("loadItems", clientInfo("kid", "kidpw", "another"), loadParams(granted)), "Not authorized.");
	expectFailure(call("loadItems", clientInfo("kid", "kidpw", "parents-phone"), loadParams(other)), "Not authorized.");
	// The same item twice, to check that a request with more than one element is refused in the
	// same way.
	Json::Value two = loadParams(granted);
	two.append(two[0]);
	expectFailure(call("loadItems", clientInfo("kid", "kidpw", "parents-phone"), two), "Not authorized.");

	// Even a record made for the kid itself grants no more than its rights.
	ItemDownloadRequestHandler::addItemRecord(kidId, "kids-phone", ItemId::deserialize(granted));
	expectFailure(call("loadItems", clientInfo("kid", "kidpw", "kids-phone"), loadParams(granted)), "Not authorized.");
}

TEST_F(LibraryMethodsTest, EveryHandlingLoaderContributesAnEntry)
{
	const Json::Value master = clientInfo("master", "masterpw");
	// Three elements give five entries: both test loaders answer the first two (2 + 2), the
	// file-system loader the last (1). Entries are grouped by request element, and within an
	// element they follow the order of registration, so "one" comes before "two".
	Json::Value params(Json::arrayValue);
	params.append(loadParams(testItemId("props"))[0]);
	params.append(loadParams(testItemId("child"))[0]);
	params.append(loadParams(itemId(moviesId, "b.mp4").serialize())[0]);
	const Json::Value answer = call("loadItems", master, params);
	ASSERT_EQ(0, answer["errorCode"].asInt()) << JsonTextWriter::writeCompact(answer);
	const Json::Value& result = answer["result"];
	ASSERT_EQ(5u, result.size());
	EXPECT_EQ("one", result[0]["properties"]["Note"].asString());
	EXPECT_EQ("two", result[1]["properties"]["Note"].asString());
	EXPECT_FALSE(result[0].isMember("children"));
	// Entries 2 and 3 belong to the "child" element, one from each test loader.
	EXPECT_EQ(1u, result[2]["children"].size());
	EXPECT_EQ("TestChild", result[2]["children"][0]["itemClass"].asString());
	EXPECT_TRUE(result[2]["properties"].isNull());
	EXPECT_EQ("b.mp4", result[4]["item"]["properties"]["Name"].asString());

	// A failing load ends the call; what loaded before is dropped.
	Json::Value failing(Json::arrayValue);
	failing.append(loadParams(itemId(moviesId, "b.mp4").serialize())[0]);
	failing.append(loadParams(testItemId("fail"))[0]);
	// Both test loaders would fail on this id; the message returned is that of the one registered
	// first.
	expectFailure(call("loadItems", master, failing), "Broken one");
}

TEST_F(LibraryMethodsTest, CancelItemLoad)
{
	CancelRecorder recorder;
	// The recorder is a local object, so the pointer set here must not outlive the test; TearDown
	// sets the instance back to null.
	MediaInfoService::setInstance(&recorder);
	// This method takes a single object, where "loadItems" takes an array; the array passed at the
	// end of the test gives -4.
	Json::Value params(Json::objectValue);
	params["itemId"] = itemId(seriesId, "Show/e01.mkv").serialize();

	const Json::Value refused = call("cancelItemLoad", clientInfo("kid", "wrong"), params);
	EXPECT_EQ(-666, refused["errorCode"].asInt());

	// A user without access to the item cancels nothing.
	const Json::Value kid = call("cancelItemLoad", clientInfo("kid", "kidpw"), params);
	// The refusal is silent: the kid's answer looks just like the parent's, and only the recorder
	// tells them apart.
	EXPECT_EQ(0, kid["errorCode"].asInt());
	EXPECT_TRUE(kid["result"].isNull());
	EXPECT_TRUE(recorder.cancelled.empty());

	const Json::Value parent = call("cancelItemLoad", clientInfo("parent", "parentpw"), params);
	EXPECT_EQ(0, parent["errorCode"].asInt());
	EXPECT_TRUE(parent["result"].isNull());
	// The service receives an absolute path, made from the folder of the share and the relative
	// path in the id.
	EXPECT_EQ(std::vector<std::string>{series + "/Show/e01.mkv"}, recorder.cancelled);

	params["itemId"] = ItemId("NoSuchLoader").serialize();
	EXPECT_TRUE(call("cancelItemLoad", clientInfo("parent", "parentpw"), params)["result"].isNull());
	EXPECT_EQ(-4, call("cancelItemLoad", clientInfo("parent", "parentpw"), Json::Value(Json::arrayValue))["errorCode"].asInt());
	// Still the one path from the parent's call: neither the unknown loader nor the bad parameters
	// reached the service.
	EXPECT_EQ(1u, recorder.cancelled.size());
}

TEST_F(LibraryMethodsTest, Registry)
{
	EXPECT_EQ(loader, ItemLoader::loaderForId(itemId(moviesId, "")));
	// A default id belongs to no loader; the lookup gives null and the path is empty, without an
	// exception.
	EXPECT_EQ(nullptr, ItemLoader::loaderForId(ItemId()));
	EXPECT_EQ("", ItemLoader::pathForId(ItemId()));
	EXPECT_EQ(movies + "/b.mp4", ItemLoader::pathForId(itemId(moviesId, "b.mp4")));
	// Holds only because the file-system loader is registered before the test loaders.
	EXPECT_EQ(loader, ItemLoader::loaders()->front());

	ItemLoader::LoadSettings settings;
	// The user id alone narrows the list: the kid gets Movies, and the test loaders add nothing.
	settings.userId = kidId;
	EXPECT_EQ(1u, ItemLoader::allTopLevelItems(settings).size());

	// A flag counts only when it is a boolean with the value true; the integer 1 does not pass.
	settings.options->insert({"flag", Value(true)});
	settings.options->insert({"one", Value(1)});
	settings.options->insert({"off", Value(false)});
	EXPECT_TRUE(settings.hasFlag("flag"));
	EXPECT_FALSE(settings.hasFlag("one"));
	EXPECT_FALSE(settings.hasFlag("off"));
	EXPECT_FALSE(settings.hasFlag("missing"));

	// Other method names answer null.
	Vornex::Foundation::AutoPtr<Vornex::Tindral::Network::JsonHandler> handler = factory->getHandler("loadItems");
	ASSERT_TRUE(handler);
	// One handler object serves all three methods, so the same pointer must come back for each
	// name.
	EXPECT_EQ(handler.get(), factory->getHandler("listTopLevelItems").get());
	EXPECT_EQ(handler.get(), factory->getHandler("cancelItemLoad").get());
	// The handler asks for no prior login, yet wrong credentials are still answered with -666, so
	// that check does not hang on this flag.
	EXPECT_FALSE(handler->needsAuthentication());
	EXPECT_FALSE(handler->localhostOnly());
}

} // namespace
