/*
 * Checks the text form of item ids, their order and equality, and what reading a damaged text
 * gives. Ids are built by hand or by a small helper, written with serialize() and mostly compared
 * with whole literal texts, then read back with deserialize(), so a change in member order or
 * escaping shows at once. The cases about logging share one log capture, which they drain with
 * take() before the calls under test so that earlier lines don't count.
 */
#include "../Settings/SettingsTestSupport.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/JsonSerializer.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"

#include <gtest/gtest.h>

#include <set>

using Vornex::Foundation::Pick;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::Fraction;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::Value;

namespace {

// The defaults let a test vary one part of the id while the others stay equal.
ItemId fileId(const String& relativePath, const String& share = "Movies", const String& server = "srv")
{
	ItemId id("FileSystemLoader", server);
	id.setProperty("RelativePath", Value(relativePath));
	id.setProperty("Share", Value(share));
	return id;
}

} // namespace

TEST(ItemIdTest, GoldenTextForm)
{
	const ItemId id = fileId("A+B \xC3\xA9.mkv");
	const String text = id.serialize();
	EXPECT_EQ("{\"loaderId\":\"FileSystemLoader\",\"properties\":{\"RelativePath\":\"A\\u002BB \\u00E9.mkv\","
		"\"Share\":\"Movies\"},\"serverId\":\"srv\"}", text);
	EXPECT_EQ(id, ItemId::deserialize(text));
}

TEST(ItemIdTest, EscapesEverythingOutsidePrintableAscii)
{
	// The first case lies above U+FFFF and needs a surrogate pair: 1F600 less 10000 is F600, whose
	// upper ten bits give D83D and lower ten DE00.
	const struct
	{
		const char* property;
		const char* written;
	} cases[] = {
		{"\xF0\x9F\x98\x80", "\\uD83D\\uDE00"},
		{"line\nfeed", "line\\nfeed"},
		{"a\tb", "a\\tb"},
		{"\x7F", "\\u007F"},
		{"\x01", "\\u0001"},
		{"\x1F", "\\u001F"},
		{"\xEF\xBF\xBF", "\\uFFFF"},
		{"quote\" back\\", "quote\\\" back\\\\"},
		{"1+1", "1\\u002B1"},
	};
	for (const auto& c : cases)
	{
		ItemId id("L", "S");
		id.setProperty("p", Value(c.property));
		const String text = id.serialize();
		EXPECT_EQ(std::string("{\"loaderId\":\"L\",\"properties\":{\"p\":\"") + c.written + "\"},\"serverId\":\"S\"}", text);
		for (unsigned char byte : text)
			EXPECT_TRUE(byte >= 0x20 && byte <= 0x7E && byte != '+');
		EXPECT_EQ(id, ItemId::deserialize(text)) << c.written;
	}
}

TEST(ItemIdTest, OtherValueKindsAndNoProperties)
{
	EXPECT_EQ("{\"loaderId\":\"L\",\"properties\":null,\"serverId\":\"S\"}", ItemId("L", "S").serialize());

	ItemId id("L", "S");
	// Set first but written last, since properties are sorted by name. The integer 2 is written as
	// the real 2.0.
	id.setProperty("n", Value(2));
	id.setProperty("f", Value(Fraction(1, 2)));
	id.setProperty("b", Value(true));
	EXPECT_EQ("{\"loaderId\":\"L\",\"properties\":{\"b\":true,\"f\":{\"__type__\":\"fraction\",\"den\":2,\"num\":1},"
		"\"n\":2.0},\"serverId\":\"S\"}", id.serialize());
	EXPECT_EQ(id, ItemId::deserialize(id.serialize()));
}

TEST(ItemIdTest, InvalidUtf8IsLoggedAndWrittenUnescaped)
{
	SettingsTest::LogCapture::instance().take("core.itemId");
	ItemId id("L", "S");
	// FF can't occur in UTF-8. One such byte turns escaping off for the whole text, so the valid
	// C3 A9 before it stays raw too.
	id.setProperty("p", Value("\xC3\xA9\xFF"));
	EXPECT_EQ("{\"loaderId\":\"L\",\"properties\":{\"p\":\"\xC3\xA9\xFF\"},\"serverId\":\"S\"}", id.serialize());
	const auto lines = SettingsTest::LogCapture::instance().take("core.itemId");
	ASSERT_EQ(1u, lines.size());
	EXPECT_EQ(2, lines[0].priority);
	EXPECT_EQ(0u, lines[0].text.find("UTF8 Problem when serializing item id: "));
}

TEST(ItemIdTest, OrderingAndEquality)
{
	EXPECT_NE(fileId("a", "Movies", "s1"), fileId("a", "Movies", "s2"));
	EXPECT_TRUE(fileId("a", "Movies", "s1") < fileId("a", "Movies", "s2"));
	EXPECT_TRUE(fileId("a") < fileId("b"));
	// The loader id decides before the server id: A comes before B although z comes after a.
	EXPECT_TRUE(ItemId("A", "z") < ItemId("B", "a"));

	ItemId fewer("L", "S");
	fewer.setProperty("a", Value(1));
	ItemId more(fewer);
	more.setProperty("b", Value(1));
	EXPECT_TRUE(fewer < more);
	EXPECT_FALSE(more < fewer);
	EXPECT_NE(fewer, more);

	std::set<ItemId> ids{fileId("x"), fileId("x"), fileId("y")};
	EXPECT_EQ(2u, ids.size());
}

TEST(ItemIdTest, EmptyAndSwap)
{
	EXPECT_TRUE(ItemId().isEmpty());
	// A server id alone doesn't make an id non-empty; a loader id or a property does.
	EXPECT_TRUE(ItemId("", "server").isEmpty());
	EXPECT_FALSE(ItemId("L", "").isEmpty());
	ItemId onlyProperties;
	onlyProperties.setProperty("p", Value(1));
	EXPECT_FALSE(onlyProperties.isEmpty());

	ItemId a = fileId("a");
	// Pick hands the contents over: b gets the whole id and a is left empty.
	ItemId b{Pick<ItemId>(a)};
	EXPECT_EQ(fileId("a"), b);
	EXPECT_TRUE(a.isEmpty());
}

TEST(ItemIdTest, UnreadableTextsGiveTheEmptyId)
{
	SettingsTest::LogCapture::instance().take("core.itemId");
	// None of these is complete JSON. They give the empty id without a log line.
	const char* const silent[] = {"", "{", "not json", "{\"loaderId\":"};
	for (const char* text : silent)
		EXPECT_TRUE(ItemId::deserialize(text).isEmpty()) << text;
	EXPECT_TRUE(SettingsTest::LogCapture::instance().take("core.itemId").empty());

	const ItemId fromEmptyObject = ItemId::deserialize("{}");
	EXPECT_TRUE(fromEmptyObject.isEmpty());
	EXPECT_TRUE(fromEmptyObject.serverId().empty());

	// These parse as JSON but have the wrong shape, and each logs one line. The last has a good
	// loader id, yet the result is empty: an id is not returned half read.
	const char* const warned[] = {"{\"loaderId\":{}}", "{\"properties\":[1]}", "42",
		"{\"loaderId\":\"L\",\"properties\":{\"t\":{\"__type__\":\"timestamp\",\"value\":\"\"}}}"};
	for (const char* text : warned)
		EXPECT_TRUE(ItemId::deserialize(text).isEmpty()) << text;
	EXPECT_EQ(4u, SettingsTest::LogCapture::instance().take("core.itemId").size());

	// Numbers and booleans stand for their text.
	const ItemId lenient = ItemId::deserialize("{\"loaderId\":true,\"serverId\":12}");
	EXPECT_EQ("true", lenient.loaderId());
	EXPECT_EQ("12", lenient.serverId());
}

TEST(ItemIdTest, LoaderIdAloneNamesThisServer)
{
	SettingsTest::AppSupportFolder folder;
	// Without a server argument the id takes the public server id from InfoUtil.
	const ItemId id("FileSystemLoader");
	EXPECT_EQ(Vornex::Tindral::Core::InfoUtil::instance()->publicServerId(), id.serverId());
	EXPECT_EQ(40u, id.serverId().size());
}
