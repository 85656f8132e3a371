/*
 * Checks how items and media infos are written to JSON and read back. The golden tests compare the
 * compact text in full; the round trip sends an item through text and compares it field by field,
 * including what is dropped on the way. The remaining tests cover null pointers, absent or null
 * members and shapes that must be refused with an exception. Helpers build the same sample ids and
 * media info for several tests.
 */
#include "Vornex/Tindral/Model/Item.h"
#include "Vornex/Tindral/Model/ItemId.h"
#include "Vornex/Tindral/Model/JsonDeserializer.h"
#include "Vornex/Tindral/Model/JsonSerializer.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

#include <Poco/DateTime.h>

#include <json/reader.h>

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::Fraction;
using Vornex::Tindral::Model::Item;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::JsonDeserializer;
using Vornex::Tindral::Model::JsonSerializer;
using Vornex::Tindral::Model::JsonTextWriter;
using Vornex::Tindral::Model::MediaInfo;
using Vornex::Tindral::Model::Value;

namespace {

// Throws on text that isn't JSON, so a slip in a test's literal doesn't pass on as a null value.
Json::Value parse(const std::string& text)
{
	Json::CharReaderBuilder builder;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	Json::Value json;
	std::string errors;
	if (!reader->parse(text.data(), text.data() + text.size(), &json, &errors))
		throw std::runtime_error(errors);
	return json;
}

// Whole seconds, because the written date text has no fraction of a second.
Poco::Timestamp march5()
{
	return Poco::DateTime(2015, 3, 5, 14, 7, 59).timestamp();
}

ItemId fileId(const char* relativePath)
{
	ItemId id("FileSystemLoader", "srv");
	id.setProperty("RelativePath", relativePath);
	id.setProperty("Share", "s1");
	return id;
}

// One stream has properties and the other has none, so the sample covers both the object and the
// null form of "properties".
MediaInfo::Ptr sampleMediaInfo()
{
	MediaInfo::Ptr info(new MediaInfo);
	MediaInfo::Stream::Ptr video(new MediaInfo::Stream(MediaInfo::Stream::TYPE_VIDEO, "video0"));
	video->setProperty(MediaInfo::PROP_WIDTH, 1920);
	// Kept as numerator and denominator, so the rate of about 23.976 is exact after a round trip.
	video->setProperty(MediaInfo::PROP_FRAMERATE, Fraction(24000, 1001));
	info->addStream(video);
	MediaInfo::Stream::Ptr subtitle(new MediaInfo::Stream(MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE, "sub"));
	info->addStream(subtitle);
	info->errors->insert("Could not determine file length.");
	info->setProperty(MediaInfo::PROP_DURATION, 60);
	info->setProperty(MediaInfo::PROP_NAME, "The Movie");
	info->resourceHash = "abc";
	return info;
}

} // namespace

TEST(ItemJsonTest, ItemGoldenText)
{
	Item::Ptr item(new Item);
	item->itemId = fileId("Movies/A+B \xC3\xA9.mkv");
	item->itemClass = "FileSystemLoader:VideoFile";
	item->setProperty("Name", "A+B \xC3\xA9.mkv");
	item->setProperty("Size", 1234);
	item->setProperty("LastModified", march5());

	Json::Value json;
	JsonSerializer::serializeItem(item, json);
	EXPECT_EQ(R"({"itemClass":"FileSystemLoader:VideoFile",)"
		R"("itemId":"{\"loaderId\":\"FileSystemLoader\",\"properties\":{\"RelativePath\":\"Movies/A\\u002BB \\u00E9.mkv\",\"Share\":\"s1\"},\"serverId\":\"srv\"}",)"
		R"("mediaInfo":null,)"
		R"("properties":{"LastModified":{"__type__":"timestamp","value":"Thu, 5 Mar 2015 14:07:59 GMT"},"Name":"A+B )" "\xC3\xA9" R"(.mkv","Size":1234.0}})",
		JsonTextWriter::writeCompact(json));
}

TEST(ItemJsonTest, MediaInfoGoldenText)
{
	Json::Value json;
	JsonSerializer::serializeMediaInfo(sampleMediaInfo(), json);
	// The IDX_ members are added by the serializer; the sample doesn't set them. IDX_Name is
	// derived from Name, here "The Movie" to "movie", and texts without a source are written
	// empty.
	EXPECT_EQ(R"({"errors":["Could not determine file length."],"mediaInfoType":0,)"
		R"("properties":{"Duration":60.0,"IDX_Album":"","IDX_AlbumArtist":"","IDX_Artist":"","IDX_Genre":"",)"
		R"("IDX_Name":"movie","IDX_ShowName":"","IDX_ShowSeason":"","IDX_Year":"","Name":"The Movie"},)"
		R"("resourceHash":"abc",)"
		R"("streams":[{"name":"video0","properties":{"Framerate":{"__type__":"fraction","den":1001,"num":24000},"Width":1920.0},"type":1},)"
		R"({"name":"sub","properties":null,"type":4}]})",
		JsonTextWriter::writeCompact(json));

	// Without streams and errors: "streams" is null, "errors" absent, the
	// index texts are still there.
	MediaInfo::Ptr empty(new MediaInfo);
	// The type is written as its number, 3. The doNotStore flag set next leaves no trace in the
	// text.
	empty->type = MediaInfo::TYPE_MUSIC;
	empty->doNotStore = true;
	// The value still holds the previous record. That "errors" is gone afterwards shows that the
	// serializer replaces the old content instead of adding to it.
	JsonSerializer::serializeMediaInfo(empty, json);
	EXPECT_EQ(R"({"mediaInfoType":3,"properties":{"IDX_Album":"","IDX_AlbumArtist":"","IDX_Artist":"","IDX_Genre":"",)"
		R"("IDX_Name":"","IDX_ShowName":"","IDX_ShowSeason":"","IDX_Year":""},"resourceHash":"","streams":null})",
		JsonTextWriter::writeCompact(json));
}

TEST(ItemJsonTest, OptionalMembersAndNulls)
{
	// Starts as a number so that the null can only come from the serializer.
	Json::Value json(5);
	JsonSerializer::serializeItem(Item::Ptr(), json);
	EXPECT_TRUE(json.isNull());
	json = 5;
	JsonSerializer::serializeMediaInfo(MediaInfo::Ptr(), json);
	EXPECT_TRUE(json.isNull());

	Item::Ptr item(new Item);
	JsonSerializer::serializeItem(item, json);
	// The item id is written even when it is empty, whereas the original id and its hash are left
	// out.
	EXPECT_EQ(R"({"itemClass":"","itemId":"{\"loaderId\":\"\",\"properties\":null,\"serverId\":\"\"}","mediaInfo":null,"properties":null})",
		JsonTextWriter::writeCompact(json));

	// An original id with only a server id counts as empty.
	item->originalItemId = ItemId("", "srv");
	JsonSerializer::serializeItem(item, json);
	EXPECT_FALSE(json.isMember("originalItemId"));

	item->originalItemId = fileId("a.mkv");
	item->originalResourceHash = "0123";
	JsonSerializer::serializeItem(item, json);
	EXPECT_EQ(fileId("a.mkv").serialize(), json["originalItemId"].asString());
	EXPECT_EQ("0123", json["originalResourceHash"].asString());
}

TEST(ItemJsonTest, ItemRoundTrip)
{
	Item::Ptr item(new Item);
	// A character above U+FFFF and a plus sign, so the id has to survive both layers of escaping.
	item->itemId = fileId("Movies/\xF0\x9F\x98\x80+x.mkv");
	item->originalItemId = fileId("orig.avi");
	item->originalResourceHash = "hash";
	item->itemClass = "FileSystemLoader:VideoFile";
	item->setProperty("Name", "x");
	item->setProperty("Size", 5);
	// A hundred bytes make 136 base64 characters, more than one line, so the line breaks in the
	// text must survive as well.
	item->setProperty("Snapshot", Value(Buffer(100), "image/jpeg"));
	item->mediaInfo = sampleMediaInfo();
	// Set so that reading false below proves the flag isn't carried in the JSON.
	item->mediaInfo->doNotStore = true;

	Json::Value json;
	JsonSerializer::serializeItem(item, json);
	// Through text, as a client would send it back.
	Item::Ptr read = JsonDeserializer::deserializeItem(parse(JsonTextWriter::writeCompact(json)));
	ASSERT_TRUE(read);
	EXPECT_EQ(item->itemId, read->itemId);
	EXPECT_EQ(item->originalItemId, read->originalItemId);
	EXPECT_EQ("hash", read->originalResourceHash);
	EXPECT_EQ(item->itemClass, read->itemClass);
	EXPECT_EQ(item->properties(), read->properties());

	ASSERT_TRUE(read->mediaInfo);
	const MediaInfo::Ptr& info = read->mediaInfo;
	EXPECT_FALSE(info->doNotStore);
	EXPECT_EQ(item->mediaInfo->properties(), info->properties());
	// The index texts were written but are dropped on reading. If they were kept, the property
	// maps compared above would differ.
	EXPECT_FALSE(info->hasProperty("IDX_Name"));
	EXPECT_EQ(item->mediaInfo->errors, info->errors);
	EXPECT_EQ("abc", info->resourceHash);
	EXPECT_EQ(MediaInfo::TYPE_GENERIC, info->type);
	ASSERT_EQ(2u, info->streams.size());
	EXPECT_EQ("video0", info->streams[0]->name);
	EXPECT_EQ(MediaInfo::Stream::TYPE_VIDEO, info->streams[0]->type);
	EXPECT_EQ(item->mediaInfo->streams[0]->properties(), info->streams[0]->properties());
	// Reading also restores the link from a stream to the media info that holds it.
	EXPECT_EQ(info.get(), info->streams[1]->parent.get().get());
	EXPECT_EQ(MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE, info->streams[1]->type);

	EXPECT_TRUE(JsonDeserializer::deserializeItem(Json::Value()).isNull());
	EXPECT_TRUE(JsonDeserializer::deserializeMediaInfo(Json::Value()).isNull());
}

TEST(ItemJsonTest, ReadingMediaInfoDropsIndexTextsAndKeepsOddTypes)
{
	// Null streams and errors read as empty lists, and the type number 7 comes through unchanged.
	MediaInfo::Ptr info = JsonDeserializer::deserializeMediaInfo(parse(
		R"({"streams":null,"errors":null,"mediaInfoType":7,)"
		R"("properties":{"IDX_Name":"kept?","IDX_Year":"1999","Genre":"Rock"}})"));
	ASSERT_TRUE(info);
	EXPECT_EQ(7, static_cast<int>(info->type));
	EXPECT_EQ("", info->resourceHash);
	EXPECT_TRUE(info->streams.empty());
	EXPECT_TRUE(info->errors.empty());
	// Of the three properties only Genre is left; the IDX_ members go whatever their value.
	EXPECT_EQ(1u, info->properties().size());
	EXPECT_EQ(Value("Rock"), info->property("Genre"));

	// Everything absent: the defaults of a new record.
	info = JsonDeserializer::deserializeMediaInfo(parse("{}"));
	ASSERT_TRUE(info);
	EXPECT_EQ(MediaInfo::TYPE_GENERIC, info->type);
	EXPECT_TRUE(info->properties().empty());

	// An unreadable id text gives an empty id and doesn't fail the whole item.
	Item::Ptr item = JsonDeserializer::deserializeItem(parse(R"({"itemId":"not an id","itemClass":"c"})"));
	ASSERT_TRUE(item);
	EXPECT_TRUE(item->itemId.isEmpty());
	EXPECT_TRUE(item->originalItemId.isEmpty());
	EXPECT_TRUE(item->mediaInfo.isNull());
}

TEST(ItemJsonTest, MalformedShapesFailWithAnException)
{
	// Each text is valid JSON with one wrong shape. It has to be, because parse() runs inside the
	// same macro and throws too: with a syntax error the case would pass without reaching the
	// deserializer.
	const char* texts[] = {
		"[1,2]",
		"5",
		R"({"streams":{"a":1}})",
		R"({"streams":[5]})",
		R"({"errors":"one"})",
		R"({"errors":[[1]]})",
		R"({"properties":[1]})",
		R"({"streams":[{"name":"v","type":"video"}]})",
	};
	for (const char* text: texts)
		EXPECT_ANY_THROW(JsonDeserializer::deserializeMediaInfo(parse(text))) << text;
	EXPECT_ANY_THROW(JsonDeserializer::deserializeItem(parse("[]")));
	EXPECT_ANY_THROW(JsonDeserializer::deserializeItem(parse(R"({"properties":[1]})")));
	EXPECT_ANY_THROW(JsonDeserializer::deserializeItem(parse(R"({"itemClass":["x"]})")));
	// A fault in the nested media info fails the item as a whole.
	EXPECT_ANY_THROW(JsonDeserializer::deserializeItem(parse(R"({"mediaInfo":7})")));
}
