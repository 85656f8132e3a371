// Conversion requests in their JSON forms, their equality, the queue's
// records and the responses it gives.

#include "../../Core/Model/LibraryTestSupport.h"

#include "Vornex/Tindral/Model/ConversionServiceImpl.h"
#include "Vornex/Tindral/Model/FileSystemLoader.h"
#include "Vornex/Tindral/Model/Value.h"

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

using Vornex::Foundation::String;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ConversionServiceImpl;
using Vornex::Tindral::Model::FileSystemLoader;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::Value;

namespace {

// Malformed text is reported as a non-fatal failure with the reader's own message, and the
// function still returns, so the calling test runs on with whatever the reader left in the value.
Json::Value parse(const std::string& text)
{
	Json::CharReaderBuilder builder;
	std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
	Json::Value value;
	std::string errors;
	EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << errors;
	return value;
}


// Two calls with the same name give ids that compare equal, so a test can check a parsed or
// published id against a newly built one instead of keeping the original.
ItemId movieId(const String& name)
{
	ItemId id("FileSystemLoader", "srv");
	id.setProperty("RelativePath", Value(name));
	id.setProperty("Share", Value("Movies"));
	return id;
}


// A request's JSON carries the reference as one serialized string, not as a nested object. Type 1
// differs from the -1 of an unset reference, so a reading that failed would show.
std::string subtitleText()
{
	Vornex::Tindral::Subtitles::SubtitleReference reference;
	reference.type = 1;
	reference.streamName = "subtitle2";
	reference.languageCode = "en";
	return reference.serialize();
}


// Sets all 18 members that a caller may choose, each with a valid value, so that a test can spoil
// or change a single one and know that the rest are good.
Json::Value fullParams()
{
	Json::Value params(Json::objectValue);
	params["itemId"] = movieId("Holiday.mkv").serialize();
	params["keepVideo"] = true;
	params["keepAudio"] = false;
	params["videoStreamName"] = "video1";
	params["audioStreamName"] = "audio0";
	params["subtitleReference"] = subtitleText();
	// The fractions here, such as 1.5, -0.25 and 1.25, are exact in binary floating point, also as
	// float, so the tests can compare them without a tolerance.
	params["audioGain"] = 1.5;
	params["audioOffset"] = -0.25;
	// A JSON integer on purpose: the field is floating point, so this reads as 2.0 and is
	// published as 2.0.
	params["subtitleOffset"] = 2;
	params["subtitleScaleAdjustment"] = 1.25;
	params["subtitleColor"] = "#ffff00";
	params["pixelAspectRatioOverrideNumerator"] = 16;
	params["pixelAspectRatioOverrideDenominator"] = 15;
	params["videoProfile"] = "HD";
	params["audioProfile"] = "Stereo";
	params["externalSubtitlesEncoding"] = "ISO-8859-1";
	params["forceDeinterlacing"] = true;
	params["allowSoftSubtitles"] = true;
	// Members beyond the request's are ignored; a resource hash is the
	// server's to set.
	params["resourceHash"] = "from-client";
	// An object, which would throw if it were read as text, a number or a flag.
	params["somethingElse"] = Json::Value(Json::objectValue);
	return params;
}

} // namespace


TEST(ConversionRequestTest, ReadFromCallParameters)
{
	// The four arguments after the parameters are all texts, so a mixed-up order would still
	// compile; distinct values make it show in the checks below.
	const ConversionService::InitRequest request =
		ConversionService::initRequestFromJson(fullParams(), "client", "user", "Phone", "127.0.0.1");
	EXPECT_EQ(movieId("Holiday.mkv"), request.itemId);
	// The parameters do hold "from-client" here, so the empty text proves that the member was not
	// taken over.
	EXPECT_EQ("", request.resourceHash);
	EXPECT_EQ("client", request.clientId);
	EXPECT_EQ("user", request.userId);
	EXPECT_EQ("Phone", request.deviceName);
	EXPECT_EQ("127.0.0.1", request.clientAddress);
	EXPECT_TRUE(request.keepVideo);
	EXPECT_FALSE(request.keepAudio);
	EXPECT_EQ("video1", request.videoStreamName);
	EXPECT_EQ("audio0", request.audioStreamName);
	EXPECT_EQ(1, request.subtitleReference.type);
	EXPECT_EQ("subtitle2", request.subtitleReference.streamName);
	EXPECT_EQ(1.5, request.audioGain);
	EXPECT_EQ(-0.25, request.audioOffset);
	EXPECT_EQ(2.0, request.subtitleOffset);
	EXPECT_EQ(1.25f, request.subtitleScaleAdjustment);
	EXPECT_EQ("#ffff00", request.subtitleColor);
	EXPECT_EQ(16, request.pixelAspectRatioOverrideNumerator);
	EXPECT_EQ(15, request.pixelAspectRatioOverrideDenominator);
	EXPECT_EQ("HD", request.videoProfile);
	EXPECT_EQ("Stereo", request.audioProfile);
	EXPECT_EQ("ISO-8859-1", request.externalSubtitlesEncoding);
	EXPECT_TRUE(request.forceDeinterlacing);
	EXPECT_TRUE(request.allowSoftSubtitles);
}


TEST(ConversionRequestTest, MissingAndUnparsableMembersReadAsNone)
{
	// Equality covers every field but the caller's identity, so one comparison with a default
	// request checks all the conversion settings at once.
	const ConversionService::InitRequest defaults;
	ConversionService::InitRequest request =
		ConversionService::initRequestFromJson(Json::Value(Json::objectValue), "", "", "", "");
	EXPECT_TRUE(request == defaults);
	EXPECT_TRUE(request.itemId.isEmpty());
	EXPECT_EQ(-1, request.subtitleReference.type);
	EXPECT_EQ(0.0f, request.subtitleScaleAdjustment);

	// Null parameters (a call without any) read the same way.
	EXPECT_TRUE(ConversionService::initRequestFromJson(Json::Value(), "", "", "", "") == defaults);

	// In order: no text, no JSON, JSON cut short, JSON that is no object, and an object whose type
	// is a text. In the last one the stream name is good by itself, yet it must be dropped with
	// the rest of the reference.
	const char* const badTexts[] = {"", "not json", "{\"type\": ", "[1, 2]", "{\"type\": \"one\", \"streamName\": \"s\"}"};
	for (const char* text: badTexts)
	{
		SCOPED_TRACE(text);
		Json::Value params(Json::objectValue);
		// A text that cannot be parsed gives an empty id. That differs from a member of the wrong
		// JSON kind, which throws.
		params["itemId"] = "{broken";
		params["subtitleReference"] = text;
		request = ConversionService::initRequestFromJson(params, "", "", "", "");
		EXPECT_TRUE(request.itemId.isEmpty());
		EXPECT_EQ(-1, request.subtitleReference.type);
		EXPECT_EQ("", request.subtitleReference.streamName);
	}
}


TEST(ConversionRequestTest, MembersOfTheWrongKindThrow)
{
	// Picks members of each sort: flags, plain texts, serialized texts, floating point numbers and
	// an integer.
	const char* const members[] = {"keepVideo", "keepAudio", "videoStreamName", "itemId", "subtitleReference",
		"audioGain", "subtitleScaleAdjustment", "pixelAspectRatioOverrideNumerator", "allowSoftSubtitles"};
	for (const char* member: members)
	{
		SCOPED_TRACE(member);
		// A new copy for each round, so that the named member is the only wrong one and must be
		// what throws.
		Json::Value params = fullParams();
		params[member] = Json::Value(Json::objectValue);
		EXPECT_THROW(ConversionService::initRequestFromJson(params, "", "", "", ""), Json::LogicError);
	}
	Json::Value params = fullParams();
	// The right kind but out of range: 1e12 does not fit a 32-bit integer, whose largest value is
	// 2147483647, so the conversion throws instead of wrapping.
	params["pixelAspectRatioOverrideNumerator"] = 1e12;
	EXPECT_THROW(ConversionService::initRequestFromJson(params, "", "", "", ""), Json::LogicError);
	// Null parameters count as none given, but any other value that is not an object is refused.
	EXPECT_THROW(ConversionService::initRequestFromJson(Json::Value("text"), "", "", "", ""), Json::LogicError);
	EXPECT_THROW(ConversionService::initRequestFromJson(Json::Value(Json::arrayValue), "", "", "", ""), Json::LogicError);
}


TEST(ConversionRequestTest, PublishedFormHasEveryFieldWithEmptyTextsAsNull)
{
	// The device name is left empty so that one text of the full request is published as null.
	ConversionService::InitRequest request =
		ConversionService::initRequestFromJson(fullParams(), "client", "user", "", "127.0.0.1");
	request.resourceHash = "hash";
	Json::StreamWriterBuilder builder;
	// Without indentation the writer puts everything on one line with no spaces, which allows a
	// comparison of the whole text.
	builder["indentation"] = "";
	builder["emitUTF8"] = true;
	const std::string text = Json::writeString(builder, ConversionServiceImpl::initRequestToJson(request));
	// Going through the same writer gives these texts the same quoting and escaping that they get
	// inside the whole document.
	const std::string itemIdText = Json::writeString(builder, Json::Value(movieId("Holiday.mkv").serialize()));
	const std::string subtitle = Json::writeString(builder, Json::Value(subtitleText()));
	// Json::Value keeps object members sorted by name, so the expected text is alphabetical, and a
	// new field has to be added at its sorted place.
	EXPECT_EQ("{\"allowSoftSubtitles\":true,\"audioGain\":1.5,\"audioOffset\":-0.25,\"audioProfile\":\"Stereo\","
		"\"audioStreamName\":\"audio0\",\"clientAddress\":\"127.0.0.1\",\"clientId\":\"client\",\"deviceName\":null,"
		"\"externalSubtitlesEncoding\":\"ISO-8859-1\",\"forceDeinterlacing\":true,\"itemId\":" + itemIdText + ","
		"\"keepAudio\":false,\"keepVideo\":true,\"pixelAspectRatioOverrideDenominator\":15,"
		"\"pixelAspectRatioOverrideNumerator\":16,\"resourceHash\":\"hash\",\"subtitleColor\":\"#ffff00\","
		"\"subtitleOffset\":2.0,\"subtitleReference\":" + subtitle + ",\"subtitleScaleAdjustment\":1.25,"
		"\"userId\":\"user\",\"videoProfile\":\"HD\",\"videoStreamName\":\"video1\"}", text);

	// What is published reads back as the same conversion, once the server
	// has set the resource hash again.
	ConversionService::InitRequest back = ConversionService::initRequestFromJson(parse(text), "", "", "", "");
	EXPECT_EQ("", back.resourceHash);
	// The hash takes part in equality, so without this line the next check would fail. The
	// caller's identity was not read back either, but equality does not look at it.
	back.resourceHash = request.resourceHash;
	EXPECT_TRUE(back == request);

	const Json::Value empty = ConversionServiceImpl::initRequestToJson(ConversionService::InitRequest());
	// 18 members a caller chooses, the resource hash and 4 for the caller's identity make 23.
	// Members that are null still count.
	EXPECT_EQ(23u, empty.size());
	EXPECT_TRUE(empty["videoProfile"].isNull());
	// An empty id and an unset reference still serialize to a text, so these two are strings where
	// an empty plain text becomes null.
	EXPECT_TRUE(empty["itemId"].isString());
	EXPECT_TRUE(empty["subtitleReference"].isString());

	EXPECT_TRUE(ConversionServiceImpl::stringToJson("").isNull());
	EXPECT_EQ("a", ConversionServiceImpl::stringToJson("a").asString());
}


TEST(ConversionRequestTest, EqualityIgnoresOnlyTheCallersIdentity)
{
	const ConversionService::InitRequest base =
		ConversionService::initRequestFromJson(fullParams(), "client", "user", "Phone", "127.0.0.1");

	ConversionService::InitRequest sameConversion = base;
	sameConversion.clientId = "other";
	sameConversion.userId = "other";
	sameConversion.deviceName = "Tablet";
	sameConversion.clientAddress = "::1";
	EXPECT_TRUE(sameConversion == base);

	typedef std::function<void(ConversionService::InitRequest&)> Change;
	// Each entry changes one field to a value other than the one in fullParams(). The list has the
	// 18 caller's members and the resource hash; a new field that matters to the conversion needs
	// an entry too. Some changes are deliberately small: 1.5 to 1.5000001 shows that numbers
	// compare without tolerance, and "#ffff00" to "#FFFF00" that texts compare by case.
	const Change changes[] = {
		[](ConversionService::InitRequest& r) { r.itemId = movieId("Other.mkv"); },
		[](ConversionService::InitRequest& r) { r.resourceHash = "changed content"; },
		[](ConversionService::InitRequest& r) { r.keepAudio = !r.keepAudio; },
		[](ConversionService::InitRequest& r) { r.keepVideo = !r.keepVideo; },
		[](ConversionService::InitRequest& r) { r.videoStreamName = "video0"; },
		[](ConversionService::InitRequest& r) { r.audioStreamName = "audio1"; },
		[](ConversionService::InitRequest& r) { r.subtitleReference.streamName = "subtitle3"; },
		[](ConversionService::InitRequest& r) { r.audioGain = 1.5000001; },
		[](ConversionService::InitRequest& r) { r.audioOffset = 0; },
		[](ConversionService::InitRequest& r) { r.subtitleOffset = 0; },
		[](ConversionService::InitRequest& r) { r.subtitleScaleAdjustment = 1.0f; },
		[](ConversionService::InitRequest& r) { r.subtitleColor = "#FFFF00"; },
		[](ConversionService::InitRequest& r) { r.pixelAspectRatioOverrideNumerator = 4; },
		[](ConversionService::InitRequest& r) { r.pixelAspectRatioOverrideDenominator = 3; },
		[](ConversionService::InitRequest& r) { r.videoProfile = "SD"; },
		[](ConversionService::InitRequest& r) { r.audioProfile = ""; },
		[](ConversionService::InitRequest& r) { r.externalSubtitlesEncoding = "UTF-8"; },
		[](ConversionService::InitRequest& r) { r.forceDeinterlacing = false; },
		[](ConversionService::InitRequest& r) { r.allowSoftSubtitles = false; },
	};
	int index = 0;
	for (const Change& change: changes)
	{
		// The lambdas have no names, so a failure is traced by its position in the list, counted
		// from 0.
		SCOPED_TRACE(index++);
		ConversionService::InitRequest changed = base;
		change(changed);
		EXPECT_FALSE(changed == base);
		EXPECT_FALSE(base == changed);
	}

	ConversionService::InitRequest withNaN = base;
	// NaN is unequal to itself, so a request holding one does not even equal itself. A comparison
	// of raw bytes or a shortcut for the same object would break this.
	withNaN.audioGain = std::numeric_limits<double>::quiet_NaN();
	EXPECT_FALSE(withNaN == withNaN);
}


TEST(ConversionRequestTest, EmptyItemAndErrorResponse)
{
	ConversionService::ConversionItem item;
	EXPECT_TRUE(item.isEmpty());
	EXPECT_EQ(0, item.estimatedTargetFileSize);
	EXPECT_EQ(0, item.actualTargetFileSize);
	item.targetItemId = movieId("Holiday.mp4");
	// Only the request's item id decides whether an item is empty; a target id alone does not fill
	// it.
	EXPECT_TRUE(item.isEmpty());
	item.initRequest.itemId = movieId("Holiday.mkv");
	EXPECT_FALSE(item.isEmpty());

	const ConversionService::InitResponse error = ConversionServiceImpl::errorResponse("Item not found.");
	EXPECT_TRUE(error.targetItemId.isEmpty());
	EXPECT_EQ("", error.targetFileName);
	EXPECT_EQ("Item not found.", error.errorMessage);
	EXPECT_EQ(0u, error.managerStateVersion);
}


// Adds nothing to the library fixture, which supplies moviesId; the class gives these tests a
// suite name of their own.
class ConversionResponseTest: public QuillonTest::LibraryFixture
{
};


TEST_F(ConversionResponseTest, OkResponseNamesTheTargetFile)
{
	// The file name expected below is the last part of this id, without the folder that it was
	// made from.
	const ItemId target = FileSystemLoader::createItemId(moviesId, "The Matrix.mkv");
	const ConversionService::InitResponse response = ConversionServiceImpl::okResponse(target);
	EXPECT_EQ(target, response.targetItemId);
	EXPECT_EQ("The Matrix.mkv", response.targetFileName);
	EXPECT_EQ("", response.errorMessage);
	EXPECT_EQ(0u, response.managerStateVersion);

	// An id no loader knows has no file name.
	ItemId unknown("NoSuchLoader");
	EXPECT_EQ("", ConversionServiceImpl::okResponse(unknown).targetFileName);
}
