/*
 * Exercises the Preferences tree and its text file: what save() writes, what a new instance or
 * reload() reads back, and what is kept when reading or writing fails. Tests edit the tree through
 * root(), save it, and compare the file text or open a second instance on the same path to see
 * what reached the disk. Every test has its own temporary folder. Failures are checked through the
 * log category "core.preferences", caught by a sink that serves the whole process.
 */
#include "SettingsTestSupport.h"

#include "Vornex/Tindral/Core/Preferences.h"

#include <Poco/DateTime.h>
#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using QuillonTest::readFile;
using QuillonTest::TempDir;
using QuillonTest::writeFile;
using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Tindral::Core::Preferences;
using Vornex::Tindral::Model::Fraction;
using Vornex::Tindral::Model::Value;

namespace {

typedef Preferences::DictionaryItem Dictionary;
typedef Preferences::ArrayItem Array;
typedef Preferences::ValueItem Leaf;

class PreferencesTest: public ::testing::Test
{
protected:
	PreferencesTest(): dir("prefs"), path(dir.file("Test.prefs"))
	{
		// The capture outlives a single test, so without this, lines logged by an earlier test
		// would turn up in errors().
		SettingsTest::LogCapture::instance().clear();
	}

	// Reading takes the lines out of the capture: a second call returns only what was logged after
	// the first.
	std::vector<std::string> errors()
	{
		return SettingsTest::LogCapture::instance().texts("core.preferences");
	}

	// Must stay declared before path, whose initializer calls dir.file().
	TempDir dir;
	std::string path;
};

// An item that is not a leaf gives an empty Value, which compares equal to a leaf holding an empty
// Value. Tests that need the difference check the item itself.
Value leafValue(const AutoPtr<Preferences::Item>& item)
{
	AutoPtr<Leaf> leaf = item.cast<Leaf>();
	return leaf ? leaf->value : Value();
}

} // namespace

TEST_F(PreferencesTest, GoldenTextOfTopLevelValues)
{
	Preferences prefs(path);
	prefs.root()->setValue("InitialPort", Value(45633));
	prefs.root()->setValue("PortMapping", Value(true));
	ASSERT_TRUE(prefs.save());
	EXPECT_EQ("\"InitialPort\" : 45633.0,\n\"PortMapping\" : true\n", readFile(path));
	EXPECT_EQ(0600u, SettingsTest::fileMode(path));
}

TEST_F(PreferencesTest, GoldenTextOfNestedItemsAndTypedValues)
{
	Preferences prefs(path);
	AutoPtr<Dictionary> a(new Dictionary);
	a->setValue("b", Value("text"));
	prefs.root()->items["a"] = a;
	AutoPtr<Array> list(new Array);
	list->items.push_back(new Leaf(Value(1)));
	// An empty entry keeps its place in the array: it is written as null, and "x" stays at index
	// 2.
	list->items.push_back(AutoPtr<Preferences::Item>());
	list->items.push_back(new Leaf(Value("x")));
	prefs.root()->items["list"] = list;
	prefs.root()->setValue("rate", Value(Fraction(30000, 1001)));
	prefs.root()->setValue("when", Value(Poco::DateTime(2015, 3, 5, 14, 7, 59).timestamp()));
	prefs.root()->setValue("none", Value());
	ASSERT_TRUE(prefs.save());

	// Keys come out sorted, not in the order they were set: "none" is set last but stands between
	// "list" and "rate". Plain numbers get a decimal part (1 becomes 1.0), while the parts of a
	// fraction stay integers. Types the syntax lacks become an object marked with "__type__".
	EXPECT_EQ(
		"\"a\" : {\n"
		"   \"b\" : \"text\"\n"
		"},\n"
		"\"list\" : [ 1.0, null, \"x\" ],\n"
		"\"none\" : null,\n"
		"\"rate\" : {\n"
		"   \"__type__\" : \"fraction\",\n"
		"   \"den\" : 1001,\n"
		"   \"num\" : 30000\n"
		"},\n"
		"\"when\" : {\n"
		"   \"__type__\" : \"timestamp\",\n"
		"   \"value\" : \"Thu, 5 Mar 2015 14:07:59 GMT\"\n"
		"}\n",
		readFile(path));

	// The constructor loads the file, so the checks below see only what was saved, not the tree in
	// prefs.
	Preferences back(path);
	EXPECT_EQ(Value("text"), back.root()->itemForPath("a.b").cast<const Leaf>()->value);
	AutoPtr<Array> readList = back.root()->arrayForPath("list", false);
	ASSERT_TRUE(readList);
	ASSERT_EQ(3u, readList->items.size());
	EXPECT_EQ(Value(1), leafValue(readList->items[0]));
	EXPECT_TRUE(readList->items[1].isNull());
	EXPECT_EQ(Value(Fraction(30000, 1001)), back.root()->getValue("rate", Value()));
	EXPECT_EQ(Value(Poco::DateTime(2015, 3, 5, 14, 7, 59).timestamp()), back.root()->getValue("when", Value()));
	// The empty value comes back as a present key with an empty entry.
	EXPECT_TRUE(back.root()->items.contains("none"));
	EXPECT_TRUE(back.root()->items.at("none").isNull());
	// A null entry has no value to offer, so the caller's default comes back although the key
	// exists.
	EXPECT_EQ(Value(5), back.root()->getValue("none", Value(5)));
}

TEST_F(PreferencesTest, EmptyTreeAndMissingOrEmptyFile)
{
	Preferences missing(path);
	EXPECT_TRUE(missing.root()->items.empty());
	EXPECT_FALSE(missing.reload());
	EXPECT_FALSE(SettingsTest::fileExists(path));

	ASSERT_TRUE(missing.save());
	EXPECT_EQ("", readFile(path));
	// A file of no length counts as nothing to load, just like a missing one: false, and no error
	// logged. Text that cannot be parsed gives true instead, see
	// UnparsableFileIsLoggedAndKeptAside.
	EXPECT_FALSE(missing.reload());
	EXPECT_TRUE(missing.root()->items.empty());
	EXPECT_TRUE(errors().empty());
}

TEST_F(PreferencesTest, RoundTripOfEveryValueKind)
{
	Preferences prefs(path);
	Buffer bytes(60);
	bytes.mutableData()[59] = 0xFF;
	prefs.root()->setValue("bytes", Value(bytes, "image/jpeg"));
	// Mixes two-byte UTF-8 characters, quotes, a line break and the byte FF, which is never valid
	// UTF-8, so the writer has to keep bytes that are not text. The hex escapes end only because
	// "t" and the blank are not hex digits; a letter from a to f there would be swallowed.
	prefs.root()->setValue("text", Value("\xC3\xA9t\xC3\xA9 \"quoted\"\n\xFF"));
	prefs.root()->setValue("real", Value(0.1));
	prefs.root()->setValue("negative", Value(-3));
	prefs.root()->setValue("flag", Value(false));
	// The default is stored under the path, and the missing dictionaries "deep" and "er" are
	// created on the way.
	prefs.root()->itemForPath("deep.er.still", new Leaf(Value("leaf")));
	ASSERT_TRUE(prefs.save());

	Preferences back(path);
	EXPECT_EQ(prefs.root()->keySet(), back.root()->keySet());
	// The two defaults differ on purpose of the check: a key lost on the way yields "missing" on
	// one side only and fails.
	for (const char* key : {"bytes", "text", "real", "negative", "flag"})
		EXPECT_EQ(prefs.root()->getValue(key, Value()), back.root()->getValue(key, Value("missing"))) << key;
	EXPECT_EQ(Value("leaf"), leafValue(back.root()->itemForPath("deep.er.still", AutoPtr<Preferences::Item>())));
	EXPECT_TRUE(errors().empty());
}

TEST_F(PreferencesTest, ReloadSeesOtherWritersAndDropsUnsavedChanges)
{
	writeFile(path, "\"a\" : 1.0\n");
	Preferences prefs(path);
	// Held across reload(), which puts a new tree in place instead of editing this one. Code that
	// keeps a root pointer must fetch it again to see the new content.
	AutoPtr<Dictionary> oldRoot = prefs.root();
	prefs.root()->setValue("unsaved", Value(true));
	writeFile(path, "\"a\" : 2.0,\n\"b\" : \"new\"\n");
	EXPECT_TRUE(prefs.reload());
	EXPECT_EQ(Value(2), prefs.root()->getValue("a", Value()));
	EXPECT_FALSE(prefs.root()->items.contains("unsaved"));
	EXPECT_TRUE(oldRoot->items.contains("unsaved")); // old nodes stay valid
}

TEST_F(PreferencesTest, UnparsableFileIsLoggedAndKeptAside)
{
	// An array at the top level, a member without a value, and a stray brace after a good member.
	// The last one shows that nothing is salvaged from broken syntax: "a" is not kept either.
	const char* const texts[] = {"[1, 2]", "\"a\" : ", "\"a\" : 1.0,\n\"b\" : }"};
	for (const char* text : texts)
	{
		// A fresh folder for each text, so the copy gets the plain ".unreadable" name and not a
		// numbered one.
		TempDir local("prefs");
		const std::string file = local.file("Application.prefs");
		writeFile(file, text);
		Preferences prefs(file);
		EXPECT_TRUE(prefs.reload());
		EXPECT_TRUE(prefs.root()->items.empty());
		EXPECT_EQ(text, readFile(file + ".unreadable")) << text;
		EXPECT_EQ(0600u, SettingsTest::fileMode(file + ".unreadable"));
		EXPECT_FALSE(errors().empty());

		// Saving replaces the file; the copy aside stays.
		prefs.root()->setValue("ServerId", Value("new"));
		ASSERT_TRUE(prefs.save());
		EXPECT_EQ(text, readFile(file + ".unreadable"));
	}
}

TEST_F(PreferencesTest, KeptAsideCopiesAreNotRepeatedOrOverwritten)
{
	writeFile(path, "broken one");
	{
		Preferences first(path);
		Preferences again(path); // the same text is kept only once
	}
	// A different broken text finds ".unreadable" taken and goes to ".unreadable.1". Three loads
	// thus leave two copies.
	writeFile(path, "broken two");
	Preferences second(path);
	EXPECT_EQ("broken one", readFile(path + ".unreadable"));
	EXPECT_EQ("broken two", readFile(path + ".unreadable.1"));
	EXPECT_FALSE(SettingsTest::fileExists(path + ".unreadable.2"));
}

TEST_F(PreferencesTest, UnreadableValueIsDroppedAndTheFileKeptAside)
{
	// The syntax is fine and only the typed value cannot be read, so the other keys survive. The
	// key stays as an empty entry, which a later save would write as null; the copy aside still
	// has the original text.
	const std::string text =
		"\"ServerId\" : \"id\",\n"
		"\"when\" : {\n"
		"   \"__type__\" : \"timestamp\",\n"
		"   \"value\" : \"\"\n"
		"}\n";
	writeFile(path, text);
	Preferences prefs(path);
	EXPECT_EQ(Value("id"), prefs.root()->getValue("ServerId", Value()));
	EXPECT_TRUE(prefs.root()->items.contains("when"));
	EXPECT_TRUE(prefs.root()->items.at("when").isNull());
	EXPECT_EQ(text, readFile(path + ".unreadable"));
	EXPECT_FALSE(errors().empty());
}

// Inside a nested object "__type__" selects a typed value; the root stays a dictionary whatever it
// contains.
TEST_F(PreferencesTest, TopLevelTypeMemberIsAnOrdinaryKey)
{
	writeFile(path, "\"__type__\" : \"fraction\",\n\"num\" : 1.0\n");
	Preferences prefs(path);
	EXPECT_EQ(Value("fraction"), prefs.root()->getValue("__type__", Value()));
	EXPECT_EQ(Value(1), prefs.root()->getValue("num", Value()));
}

TEST_F(PreferencesTest, SaveIsAtomicAndReportsFailure)
{
	// The wider mode set next shows that 0600 after saving comes from save() and is not taken over
	// from the old file.
	writeFile(path, "\"old\" : true\n");
	::chmod(path.c_str(), 0644);
	{
		Preferences prefs(path);
		prefs.root()->setValue("new", Value(1));
		ASSERT_TRUE(prefs.save());
	}
	EXPECT_EQ("\"new\" : 1.0,\n\"old\" : true\n", readFile(path));
	EXPECT_EQ(0600u, SettingsTest::fileMode(path));

	// A missing folder: nothing written, false.
	Preferences nowhere(dir.file("missing/Test.prefs"));
	nowhere.root()->setValue("a", Value(1));
	EXPECT_FALSE(nowhere.save());

	// Root may create files in a folder whatever its mode, so the refusal cannot be staged there.
	if (::geteuid() != 0)
	{
		// A folder that refuses new files: the old file stays as it was.
		Preferences prefs(path);
		prefs.root()->setValue("lost", Value(true));
		::chmod(dir.path().c_str(), 0500);
		// EXPECT and not ASSERT: returning here would skip the chmod back to 0700, and files in a
		// folder without write permission cannot be deleted.
		EXPECT_FALSE(prefs.save());
		::chmod(dir.path().c_str(), 0700);
		EXPECT_EQ("\"new\" : 1.0,\n\"old\" : true\n", readFile(path));
	}

	// No temporary file is left behind.
	std::vector<std::string> names;
	for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
		names.push_back(entry.path().filename().string());
	EXPECT_EQ(std::vector<std::string>{"Test.prefs"}, names);
}

TEST_F(PreferencesTest, WriteErrorLeavesTheOldFile)
{
	const std::string old = "\"ServerId\" : \"keep me\"\n";
	writeFile(path, old);
	Preferences prefs(path);
	// 4096 characters exceed the limit of 1024 bytes set below, so the write cannot complete.
	prefs.root()->setValue("big", Value(std::string(4096, 'x')));

	// A file-size limit makes the write fail half-way, whoever runs the test.
	struct sigaction ignore = {};
	struct sigaction previous = {};
	// SIGXFSZ ends the process by default. When it is ignored, the write call fails with an error
	// that save() can report.
	ignore.sa_handler = SIG_IGN;
	::sigaction(SIGXFSZ, &ignore, &previous);
	struct rlimit limit;
	::getrlimit(RLIMIT_FSIZE, &limit);
	struct rlimit small = limit;
	// Only the soft limit is lowered. The hard limit stays, so an ordinary user can raise the soft
	// one again.
	small.rlim_cur = 1024;
	::setrlimit(RLIMIT_FSIZE, &small);
	// Kept in a variable and checked after the limit is restored, because the limit holds for the
	// whole process, including any file the test runner writes.
	const bool saved = prefs.save();
	::setrlimit(RLIMIT_FSIZE, &limit);
	::sigaction(SIGXFSZ, &previous, nullptr);

	EXPECT_FALSE(saved);
	EXPECT_EQ(old, readFile(path));
	EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
	const auto messages = errors();
	ASSERT_EQ(1u, messages.size());
	// Position 0 means that the message begins with this text; a reason may follow.
	EXPECT_EQ(0u, messages[0].find("Settings file " + path + " could not be written"));
}

TEST_F(PreferencesTest, DictionaryAccess)
{
	Preferences prefs(path);
	AutoPtr<Dictionary> root = prefs.root();
	AutoPtr<Dictionary> child(new Dictionary);
	root->items["dict"] = child;
	root->items["null"] = AutoPtr<Preferences::Item>();

	EXPECT_EQ(Value("d"), root->getValue("dict", Value("d")));
	EXPECT_EQ(Value("d"), root->getValue("null", Value("d")));
	EXPECT_EQ(Value("d"), root->getValue("absent", Value("d")));

	AutoPtr<Preferences::Item> fallback(new Leaf(Value(9)));
	// Unlike getValue(), get() falls back only when the key is absent. A present but empty entry
	// is returned as it is.
	EXPECT_TRUE(root->get("null", fallback).isNull());
	EXPECT_EQ(fallback, root->get("absent", fallback));
	EXPECT_TRUE(root->get("absent").isNull());
	EXPECT_EQ(child.get(), root->get("dict").get());

	// Replaces the entry whatever its kind: the dictionary is gone from the tree and a leaf takes
	// its place.
	root->setValue("dict", Value(1));
	EXPECT_EQ(Value(1), root->getValue("dict", Value()));
	EXPECT_EQ((std::set<String>{"dict", "null"}), *root->keySet());
}

TEST_F(PreferencesTest, DottedPaths)
{
	Preferences prefs(path);
	AutoPtr<Dictionary> root = prefs.root();
	AutoPtr<Preferences::Item> first(new Leaf(Value(1)));
	AutoPtr<Preferences::Item> second(new Leaf(Value(2)));

	EXPECT_EQ(first, root->itemForPath("a.b.c", first));
	EXPECT_TRUE(root->itemForPath("a").cast<const Dictionary>());
	EXPECT_TRUE(root->itemForPath("a.b").cast<const Dictionary>());
	// An existing item wins over the default, so second is not stored.
	EXPECT_EQ(first, root->itemForPath("a.b.c", second));
	EXPECT_EQ(first.get(), root->itemForPath("a.b.c").get());

	// An empty default leaves nothing to store, so no dictionary "x" is created either.
	EXPECT_TRUE(root->itemForPath("x.y", AutoPtr<Preferences::Item>()).isNull());
	EXPECT_FALSE(root->items.contains("x"));
	EXPECT_TRUE(root->itemForPath("a.b.c.d").isNull());

	// Empty segments are keys of their own.
	EXPECT_EQ(first, root->itemForPath("e..", first));
	// "e.." has the segments "e", "" and "": two dictionaries and then the leaf. "e." therefore
	// names the inner dictionary.
	EXPECT_TRUE(root->itemForPath("e.").cast<const Dictionary>());
	EXPECT_EQ(first.get(), root->itemForPath("e..").get());

	try
	{
		// "a.b.c" is a leaf and cannot hold "d". Looking that path up gives an empty result, as
		// above, but storing a default there throws.
		root->itemForPath("a.b.c.d", second);
		FAIL();
	}
	catch (const Poco::IllegalStateException& e)
	{
		EXPECT_EQ("Preferences structure has items of unexpected type", e.message());
	}
	try
	{
		root->itemForPath("", second);
		FAIL();
	}
	catch (const Poco::IllegalStateException& e)
	{
		EXPECT_EQ("Preferences path has no segments.", e.message());
	}
	EXPECT_TRUE(root->itemForPath("").isNull());
}

TEST_F(PreferencesTest, ArraysForPaths)
{
	Preferences prefs(path);
	AutoPtr<Dictionary> root = prefs.root();
	EXPECT_TRUE(root->arrayForPath("list", false).isNull());
	AutoPtr<Array> list = root->arrayForPath("list", true);
	ASSERT_TRUE(list);
	EXPECT_EQ(list, root->arrayForPath("list", false));

	root->setValue("value", Value(1));
	// Asking for creation does not overwrite an item of another kind: the result is empty and the
	// value stays 1.
	EXPECT_TRUE(root->arrayForPath("value", true).isNull());
	EXPECT_EQ(Value(1), root->getValue("value", Value()));
	EXPECT_TRUE(root->arrayForPath("nested.list", true));
}
