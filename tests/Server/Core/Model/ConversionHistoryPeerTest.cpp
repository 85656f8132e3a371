// Conversion history files of other versions, made with the sqlite3
// command: versions 8 to 10 keep their rows, any other starts anew.

#include "../Data/DataTestSupport.h"

#include "QuillonTest/Command.h"
#include "QuillonTest/TempDir.h"
#include "Vornex/Tindral/Model/ConversionHistory.h"
#include "Vornex/Tindral/Model/Value.h"

#include <gtest/gtest.h>

#include <string>

using namespace QuillonTest;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::ConversionHistory;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::Value;

namespace {

// Returns the text the command printed, with columns joined by '|' and rows by line breaks, so
// expected values below are written in that form, as in "src-hash|#ffffff|done-hash".
std::string query(const std::string& path, const std::string& sql)
{
	CommandResult result = runSqlite3(path, sql);
	// A failed command is recorded without ending the test, since a function that returns a value
	// can not use ASSERT_EQ. The caller's own comparison then runs on whatever was printed.
	EXPECT_EQ(0, result.exitCode) << result.err;
	return result.out;
}


// The fixture stores the serialized text of such an id as the primary key, and the tests look rows
// up with an id built here a second time. Both must therefore be given the same path and share.
ItemId fileId(const String& relativePath, const String& share)
{
	ItemId id("FileSystemLoader", "srv");
	id.setProperty("RelativePath", Value(relativePath));
	id.setProperty("Share", Value(share));
	return id;
}


// The table as version 8 had it: no offsets, no pixel-aspect override, no
// subtitle scale or colour.
const char* const VERSION_8_TABLE =
	"create table conversion_request (target_item_id text primary key not null, item_id text,resource_hash text,"
	"client_id text,user_id text,device_name text,client_address text,keep_video integer,keep_audio integer,"
	"video_stream_name text,audio_stream_name text,subtitle_reference text,audio_gain real,video_profile text,"
	"audio_profile text,force_deinterlacing integer,allow_soft_subtitles integer,target_item_resource_hash text);"
	"create index conversion_request_idx1 on conversion_request (resource_hash);";

// The row inserted by fixture() names none of these columns, so it takes the defaults: 0.5, 0, 4
// and 3. They differ from what a migrated version-8 row gets (0 for the offset and both ratio
// parts), which is how the two origins are told apart.
const char* const VERSION_10_ADDITIONS =
	"alter table conversion_request add column audio_offset real default 0.5;"
	"alter table conversion_request add column subtitle_offset real default 0;"
	"alter table conversion_request add column pixel_aspect_ratio_override_numerator integer default 4;"
	"alter table conversion_request add column pixel_aspect_ratio_override_denominator integer default 3;";


// The version written and the shape of the table are independent: version 7 or 12 can be stamped
// on a table with the version-10 columns, and version 9 on the version-8 table. The result is one
// file holding one finished conversion, not yet opened by a ConversionHistory.
std::string fixture(const TempDir& dir, const std::string& name, int version, bool version10Columns)
{
	const std::string path = dir.file(name);
	const std::string target = fileId("Holiday.mp4", "Converted Files").serialize();
	const std::string original = fileId("Holiday.mkv", "Movies").serialize();
	std::string sql = "create table schema_version (version integer);"
		"insert into schema_version values (" + std::to_string(version) + ");";
	sql += VERSION_8_TABLE;
	if (version10Columns)
		sql += VERSION_10_ADDITIONS;
	// Ids are JSON texts: quote them for SQL by doubling single quotes.
	auto quoted = [](std::string text)
	{
		// The search resumes two places on, because the insertion moves the found quote to at + 1.
		// For "it's" the quote is at 2, the text becomes "it''s" and the search goes on at 4;
		// resuming at 3 would find the same quote again without end.
		for (std::string::size_type at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2))
			text.insert(at, "'");
		return "'" + text + "'";
	};
	// Naming the columns lets one statement fit both table shapes. keep_video is 1 and keep_audio
	// 0, so a mix-up of the two shows after loading.
	sql += "insert into conversion_request (target_item_id, item_id, resource_hash, client_id, user_id, device_name, "
		"client_address, keep_video, keep_audio, video_stream_name, audio_stream_name, subtitle_reference, audio_gain, "
		"video_profile, audio_profile, force_deinterlacing, allow_soft_subtitles, target_item_resource_hash) values ("
		+ quoted(target) + "," + quoted(original) + ",'src-hash','c','u','Phone','10.0.0.2',1,0,'video0','audio0','',"
		"2.0,'HD','Stereo',1,0,'done-hash');";
	CommandResult result = runSqlite3(path, sql);
	EXPECT_EQ(0, result.exitCode) << result.err;
	return path;
}

} // namespace


TEST(ConversionHistoryPeerTest, NewFileHoldsTheSchemaAndRows)
{
	ensureRunLoop();
	TempDir dir("historyschema");
	const std::string path = dir.file("ConversionHistory.db");
	ConversionHistory::Ptr history(new ConversionHistory(path));
	Vornex::Tindral::Model::ConversionService::InitRequest request;
	request.itemId = fileId("Holiday.mkv", "Movies");
	request.resourceHash = "src-hash";
	request.subtitleColor = "#ffffff";
	history->storeItem(fileId("Holiday.mp4", "Converted Files"), request, "done-hash");
	// Closed before the command reads the file, so the checks see what is stored on disk and not
	// what the history holds in memory.
	history->close();

	// SQLite keeps the text of a create statement nearly as given, so a changed column order, type
	// or blank fails here. The name filter leaves out the automatic index of the text primary key,
	// and the rowid order puts the table before its index.
	EXPECT_EQ("CREATE TABLE conversion_request (target_item_id text primary key not null, item_id text,"
		"resource_hash text,client_id text,user_id text,device_name text,client_address text,keep_video integer,"
		"keep_audio integer,video_stream_name text,audio_stream_name text,subtitle_reference text,audio_gain real,"
		"audio_offset real,subtitle_offset real,subtitle_scale_adjustment real,subtitle_color string,"
		"pixel_aspect_ratio_override_numerator integer,pixel_aspect_ratio_override_denominator integer,"
		"video_profile text,audio_profile text,force_deinterlacing integer,allow_soft_subtitles integer,"
		"target_item_resource_hash text)\n"
		"CREATE INDEX conversion_request_idx1 on conversion_request (resource_hash)",
		query(path, "select sql from sqlite_master where name not like 'sqlite_%' and name != 'schema_version' order by rowid"));
	EXPECT_EQ("11", query(path, "select version from schema_version"));
	EXPECT_EQ("src-hash|#ffffff|done-hash", query(path,
		"select resource_hash, subtitle_color, target_item_resource_hash from conversion_request"));
}


TEST(ConversionHistoryPeerTest, Versions8And10KeepTheirRowsWithTheNewDefaults)
{
	ensureRunLoop();
	TempDir dir("historymigrate");
	// What a row must hold after migration; the members from audioOffset on depend on whether the
	// fixture already had the column.
	struct Case
	{
		int version;
		bool version10Columns;
		double audioOffset;
		int parNumerator;
		int parDenominator;
	};
	// The version-10 fixture's own defaults show that its columns are kept
	// as they were, not added again.
	const Case cases[] = {{8, false, 0, 0, 0}, {10, true, 0.5, 4, 3}};
	for (const Case& c: cases)
	{
		SCOPED_TRACE(c.version);
		const std::string path = fixture(dir, "v" + std::to_string(c.version) + ".db", c.version, c.version10Columns);
		ConversionHistory::Ptr history(new ConversionHistory(path));
		bool found = false;
		ConversionHistory::Item item = history->loadItem(fileId("Holiday.mp4", "Converted Files"), &found);
		// Stops the test here, as the checks below would otherwise compare an item that was not
		// loaded.
		ASSERT_TRUE(found);
		EXPECT_EQ(fileId("Holiday.mkv", "Movies"), item.request.itemId);
		EXPECT_EQ("src-hash", item.request.resourceHash);
		EXPECT_EQ("Phone", item.request.deviceName);
		EXPECT_TRUE(item.request.keepVideo);
		EXPECT_FALSE(item.request.keepAudio);
		EXPECT_EQ(2.0, item.request.audioGain);
		EXPECT_EQ("done-hash", item.targetItemResourceHash);
		EXPECT_EQ(c.audioOffset, item.request.audioOffset);
		EXPECT_EQ(0, item.request.subtitleOffset);
		EXPECT_EQ(c.parNumerator, item.request.pixelAspectRatioOverrideNumerator);
		EXPECT_EQ(c.parDenominator, item.request.pixelAspectRatioOverrideDenominator);
		// Neither fixture has the scale and colour columns, so these two values come from the
		// migration in both cases.
		EXPECT_EQ(1.0f, item.request.subtitleScaleAdjustment);
		EXPECT_EQ("#ffffff", item.request.subtitleColor);
		history->close();
		// group_concat joins the rows of the table, so this also proves that a single version row
		// is left: a kept old one would give a text such as "8,11".
		EXPECT_EQ("11", query(path, "select group_concat(version) from schema_version"));
	}
}


TEST(ConversionHistoryPeerTest, Versions7And12StartAnew)
{
	ensureRunLoop();
	TempDir dir("historyrecreate");
	for (int version: {7, 12})
	{
		SCOPED_TRACE(version);
		const std::string path = fixture(dir, "v" + std::to_string(version) + ".db", version, true);
		ConversionHistory::Ptr history(new ConversionHistory(path));
		// Starts as true, so that a false below can come from nowhere but loadItem.
		bool found = true;
		history->loadItem(fileId("Holiday.mp4", "Converted Files"), &found);
		EXPECT_FALSE(found);
		history->close();
		EXPECT_EQ("11", query(path, "select group_concat(version) from schema_version"));
		EXPECT_EQ("0", query(path, "select count(*) from conversion_request"));
		// The fixture's table has no such column; finding it shows that the table was made anew
		// and not just emptied.
		EXPECT_EQ("subtitle_color|string", query(path,
			"select name, type from pragma_table_info('conversion_request') where name = 'subtitle_color'"));
	}
}


TEST(ConversionHistoryPeerTest, FailedMigrationLeavesTheFileAsItWas)
{
	ensureRunLoop();
	TempDir dir("historyfailed");
	// A version-9 file that already has the colour column: the last step
	// fails, and the step before it must not stay half done.
	const std::string path = fixture(dir, "v9.db", 9, false);
	// SQLite refuses to add a column whose name exists, which makes the colour step fail. The
	// pixel-aspect columns are left out, so adding them is the work that has to be undone.
	query(path, "alter table conversion_request add column subtitle_color text;"
		"alter table conversion_request add column audio_offset real;"
		"alter table conversion_request add column subtitle_offset real;");
	ConversionHistory::Ptr history(new ConversionHistory(path));
	bool found = true;
	history->loadItem(fileId("Holiday.mp4", "Converted Files"), &found);
	EXPECT_FALSE(found);
	history->close();
	EXPECT_EQ("9", query(path, "select group_concat(version) from schema_version"));
	// Together with the version still being 9, this shows that the added columns and the version
	// number go back as one.
	EXPECT_EQ("0", query(path,
		"select count(*) from pragma_table_info('conversion_request') where name like 'pixel_aspect%'"));
	// The row is still there although loadItem did not find it: after a failed migration, not
	// found does not mean absent.
	EXPECT_EQ("1", query(path, "select count(*) from conversion_request"));
}
