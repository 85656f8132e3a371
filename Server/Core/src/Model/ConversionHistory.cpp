/*
 * Stores conversions in an SQLite file: one table holds the request behind each converted item,
 * two others, created when first needed, hold the queue and the reasons of failures. The
 * operations open a ScopedConnection for their unit of work, log SQLite errors and pass them to
 * handleException(), then return an empty or partial result rather than let those errors through.
 * An in-memory set of target ids spares lookups of items without a row from opening the file; it
 * counts only for the connection generation it was read under, and is read again once a connection
 * is open.
 */
#include "Vornex/Tindral/Model/ConversionHistory.h"

#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/ScopedTransaction.h"
#include "Vornex/Tindral/PathManager.h"

#include <mutex>
#include <utility>
#include <vector>

using Vornex::Foundation::Pick;
using Vornex::Foundation::Set;
using Vornex::Foundation::String;
using Vornex::SQLite::ScopedTransaction;
using Vornex::SQLite::Statement;

namespace Vornex {
namespace Foundation {

// The holder gives back its reference: a unit of work still in progress
// keeps the history alive.
template <>
struct SingletonHolder<Vornex::Tindral::Model::ConversionHistory>::RegularFree
{
	static void free(Vornex::Tindral::Model::ConversionHistory* instance)
	{
		instance->release();
	}
};

} } // namespace Vornex::Foundation

namespace Vornex {
namespace Tindral {
namespace Model {

const char* const ConversionHistory::DATABASE_FILE = "Data/ConversionHistory.db";

namespace {

Vornex::Foundation::SingletonHolder<ConversionHistory> holder;

// Each step brings a file one version further; a file of version 8 runs
// all three, 9 the last two, 10 the last one.
const char* const MIGRATION_STEPS[] = {
	"alter table conversion_request add column audio_offset real default 0;"
	"alter table conversion_request add column subtitle_offset real default 0",
	"alter table conversion_request add column pixel_aspect_ratio_override_numerator integer default 0;"
	"alter table conversion_request add column pixel_aspect_ratio_override_denominator integer default 0",
	"alter table conversion_request add column subtitle_scale_adjustment real default 1;"
	"alter table conversion_request add column subtitle_color text default '#ffffff'"
};
// The file's version minus this number is the index of the first step to run. The last step has to
// lead to SCHEMA_VERSION, since that is the number written afterwards whichever steps ran.
const int FIRST_MIGRATED_VERSION = 8;

// The request's columns in the order bindRequest() binds them.
const char* const REQUEST_COLUMNS = "target_item_id, item_id, resource_hash, client_id, user_id, device_name, "
	"client_address, keep_video, keep_audio, video_stream_name, audio_stream_name, subtitle_reference, audio_gain, "
	"audio_offset, subtitle_offset, subtitle_scale_adjustment, subtitle_color, pixel_aspect_ratio_override_numerator, "
	"pixel_aspect_ratio_override_denominator, video_profile, audio_profile, force_deinterlacing, allow_soft_subtitles, "
	"target_item_resource_hash";
// Has to agree with the names in REQUEST_COLUMNS and the binds in bindRequest(), as it sets how
// many placeholders the insert gets.
const int REQUEST_COLUMN_COUNT = 24;

// Beside the history's own table and created when first needed, so that
// the history table stays as it is: the conversions that a restart is to
// find again (in queue order, the running one marked), and why a
// conversion left no result.
const char* const QUEUE_TABLE = "create table if not exists conversion_queue (position integer primary key,"
	"running integer,name text,target_file_name text,estimated_target_file_size integer,"
	"external_subtitles_encoding text,target_item_id text not null,item_id text,resource_hash text,client_id text,"
	"user_id text,device_name text,client_address text,keep_video integer,keep_audio integer,"
	"video_stream_name text,audio_stream_name text,subtitle_reference text,audio_gain real,audio_offset real,"
	"subtitle_offset real,subtitle_scale_adjustment real,subtitle_color text,"
	"pixel_aspect_ratio_override_numerator integer,pixel_aspect_ratio_override_denominator integer,"
	"video_profile text,audio_profile text,force_deinterlacing integer,allow_soft_subtitles integer,"
	"target_item_resource_hash text)";
const char* const FAILURE_TABLE = "create table if not exists conversion_failure "
	"(target_item_id text primary key not null, reason text)";

// A count of 3 gives "?,?,?", a count of 0 an empty text.
String placeholders(int count)
{
	String text;
	for (int i = 0; i < count; ++i)
		text += i == 0 ? "?" : ",?";
	return text;
}

// The index is the number of the parameter bound last and is counted on for the caller. SQLite
// numbers parameters from 1, so a caller whose statement begins with the request passes 0, and one
// with six columns of its own in front passes 6. The order of the binds has to stay that of
// REQUEST_COLUMNS: two swapped text values would land in each other's column without an error.
void bindRequest(Statement& statement, int& index, const String& target,
	const ConversionService::InitRequest& request, const String& targetItemResourceHash)
{
	statement.bind(++index, target);
	statement.bind(++index, request.itemId.serialize());
	statement.bind(++index, request.resourceHash);
	statement.bind(++index, request.clientId);
	statement.bind(++index, request.userId);
	statement.bind(++index, request.deviceName);
	statement.bind(++index, request.clientAddress);
	statement.bind(++index, request.keepVideo ? 1 : 0);
	statement.bind(++index, request.keepAudio ? 1 : 0);
	statement.bind(++index, request.videoStreamName);
	statement.bind(++index, request.audioStreamName);
	statement.bind(++index, request.subtitleReference.serialize());
	statement.bind(++index, request.audioGain);
	statement.bind(++index, request.audioOffset);
	statement.bind(++index, request.subtitleOffset);
	statement.bind(++index, static_cast<double>(request.subtitleScaleAdjustment));
	statement.bind(++index, request.subtitleColor);
	statement.bind(++index, static_cast<int>(request.pixelAspectRatioOverrideNumerator));
	statement.bind(++index, static_cast<int>(request.pixelAspectRatioOverrideDenominator));
	statement.bind(++index, request.videoProfile);
	statement.bind(++index, request.audioProfile);
	statement.bind(++index, request.forceDeinterlacing ? 1 : 0);
	statement.bind(++index, request.allowSoftSubtitles ? 1 : 0);
	// An empty hash is stored as null rather than as empty text.
	if (targetItemResourceHash.empty())
		statement.bindNull(++index);
	else
		statement.bind(++index, targetItemResourceHash);
}

} // namespace


ConversionHistory::ConversionHistory():
	DatabaseAccess(SCHEMA_VERSION, defaultPath()),
	_targetsGeneration(0),
	_targetsKnown(false)
{
}


ConversionHistory::ConversionHistory(const String& path):
	DatabaseAccess(SCHEMA_VERSION, path),
	_targetsGeneration(0),
	_targetsKnown(false)
{
}


// False is returned only when the set is current and lacks the id; true merely means that the file
// has to be asked. The generation moves on when the file is opened, closed, deleted or set aside,
// so after a delayed close the set no longer counts, and the next lookup opens the file even for
// an id without a row.
bool ConversionHistory::mayHaveRow(const std::string& target) const
{
	const std::uint64_t generation = connectionGeneration();
	std::shared_lock<std::shared_mutex> lock(_targetsMutex);
	return !_targetsKnown || _targetsGeneration != generation || _targets.count(target) > 0;
}


// Answers for the whole table, so no id has to be serialized first. An unread or outdated set
// counts as possibly filled.
bool ConversionHistory::mayHaveRows() const
{
	const std::uint64_t generation = connectionGeneration();
	std::shared_lock<std::shared_mutex> lock(_targetsMutex);
	return !_targetsKnown || _targetsGeneration != generation || !_targets.empty();
}


// Reads all target ids once per connection generation; further calls return at the first check.
// Call it only inside a ScopedConnection: database() throws without an open connection, and the
// connection's lock keeps storeItem() in another thread from adding a row between the select and
// the swap.
void ConversionHistory::rememberTargets()
{
	// The connection is open and stays so for the unit of work.
	const std::uint64_t generation = connectionGeneration();
	{
		std::shared_lock<std::shared_mutex> lock(_targetsMutex);
		if (_targetsKnown && _targetsGeneration == generation)
			return;
	}
	// Filled apart from the shared set, so that lookups in other threads wait for the swap and not
	// for the select.
	std::unordered_set<std::string> targets;
	Statement select(database(), "select target_item_id from conversion_request");
	while (select.executeStep())
		targets.insert(select.getColumn("target_item_id").getText());
	std::unique_lock<std::shared_mutex> lock(_targetsMutex);
	_targets.swap(targets);
	// This is the number taken before the select. Should the generation move on during the read,
	// the set does not match it and is read again.
	_targetsGeneration = generation;
	_targetsKnown = true;
}


void ConversionHistory::rememberTarget(const std::string& target)
{
	std::unique_lock<std::shared_mutex> lock(_targetsMutex);
	// An unread set needs no insert, as the next rememberTargets() finds the row in the file. In a
	// set of an older generation the insert has no effect on lookups, since such a set is not
	// consulted.
	if (_targetsKnown)
		_targets.insert(target);
}


// Sends the next lookup of any id to the file, which then fills the set anew.
void ConversionHistory::forgetTargets()
{
	std::unique_lock<std::shared_mutex> lock(_targetsMutex);
	_targetsKnown = false;
	_targets.clear();
}


ConversionHistory::~ConversionHistory()
{
}


ConversionHistory& ConversionHistory::instance()
{
	return *holder.get();
}


String ConversionHistory::defaultPath()
{
	return PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, DATABASE_FILE, true);
}


// A new file gets at once the columns that older files receive through MIGRATION_STEPS, so a
// column added by a step belongs here as well, and in QUEUE_TABLE if it is part of the request.
void ConversionHistory::initSchema()
{
	database().execute("create table conversion_request (target_item_id text primary key not null, item_id text,"
		"resource_hash text,client_id text,user_id text,device_name text,client_address text,keep_video integer,"
		"keep_audio integer,video_stream_name text,audio_stream_name text,subtitle_reference text,audio_gain real,"
		"audio_offset real,subtitle_offset real,subtitle_scale_adjustment real,subtitle_color string,"
		"pixel_aspect_ratio_override_numerator integer,pixel_aspect_ratio_override_denominator integer,"
		"video_profile text,audio_profile text,force_deinterlacing integer,allow_soft_subtitles integer,"
		"target_item_resource_hash text)");
	// Serves loadItems(), which searches by this column rather than by the primary key.
	database().execute("create index conversion_request_idx1 on conversion_request (resource_hash)");
}


void ConversionHistory::migrateSchema(int fromVersion, int toVersion)
{
	const int stepCount = static_cast<int>(sizeof(MIGRATION_STEPS) / sizeof(MIGRATION_STEPS[0]));
	// For a version no step starts from, such as 7 or 12, the base class drops the tables and
	// creates the schema anew: the stored history is not carried over.
	if (fromVersion < FIRST_MIGRATED_VERSION || fromVersion >= FIRST_MIGRATED_VERSION + stepCount)
	{
		DatabaseAccess::migrateSchema(fromVersion, toVersion);
		return;
	}
	// All steps and the new version together: a failure part-way leaves the
	// file at its old version with its old columns, to be tried again.
	ScopedTransaction transaction(database());
	// Version 9 starts at 9 - 8 = 1 and runs steps 1 and 2, leaving out step 0, whose columns it
	// already has.
	for (int step = fromVersion - FIRST_MIGRATED_VERSION; step < stepCount; ++step)
		database().execute(MIGRATION_STEPS[step]);
	updateSchemaVersion();
	transaction.commit();
}


// Keeps one row per target item: storing the same target again replaces the earlier request. An
// SQLite error is logged and not reported to the caller.
void ConversionHistory::storeItem(const ItemId& targetItemId, const ConversionService::InitRequest& request,
	const String& targetItemResourceHash)
{
	try
	{
		ScopedConnection connection(this);
		ScopedTransaction transaction(database());
		const String target = targetItemId.serialize();
		{
			// The target id is the primary key, so without this delete the insert for an item
			// converted before would fail.
			Statement remove(database(), "delete from conversion_request where target_item_id = ?");
			remove.bind(1, target);
			remove.execute();
		}
		Statement insert(database(), String("insert into conversion_request (") + REQUEST_COLUMNS + ") values ("
			+ placeholders(REQUEST_COLUMN_COUNT) + ")");
		int index = 0;
		bindRequest(insert, index, target, request, targetItemResourceHash);
		insert.execute();
		transaction.commit();
		// Without this a current set would go on denying the new row and loadItem() would not find
		// it. It comes after the commit, so that a row that was not kept is not remembered, and
		// while the connection is still held, so that it cannot fall between the select and the
		// swap of rememberTargets().
		rememberTarget(target);
	}
	catch (Vornex::SQLite::Exception& e)
	{
		// It is not certain here what the file holds, so the set is dropped and the next lookup
		// asks the file.
		forgetTargets();
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		// Acts only on a damaged file, which it renames so that the next unit of work starts a new
		// one. The connection above is already released at this point.
		handleException(e);
	}
}


// A missing row and a failed read look the same to the caller: a default Item, with found set to
// false. The found pointer may be null.
ConversionHistory::Item ConversionHistory::loadItem(const ItemId& targetItemId, bool* found)
{
	if (found)
		*found = false;
	// Every direct stream asks; most libraries have no conversion at all,
	// and the id's text costs more than the look.
	if (!mayHaveRows())
		return Item();
	const String target = targetItemId.serialize();
	if (!mayHaveRow(target))
		return Item();
	try
	{
		ScopedConnection connection(this);
		// Fills the set while the file is open anyway, so that later lookups of items without a
		// row can do without it until the generation changes.
		rememberTargets();
		Statement select(database(), "select * from conversion_request where target_item_id = ?");
		select.bind(1, target);
		if (select.executeStep())
		{
			Item item = itemFromStatement(select);
			if (found)
				*found = true;
			return item;
		}
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return Item();
}


// Targets without a row are left out of the map, so it can be smaller than the set asked for;
// after an error it holds what was read until then. The first pass drops the ids known to have no
// row, and when none remain the file is not opened.
Pick<ConversionService::OriginalItemInfoMap> ConversionHistory::loadOriginalItemInfo(const Set<ItemId>& targetItemIds)
{
	ConversionService::OriginalItemInfoMap result;
	std::vector<std::pair<ItemId, String>> asked;
	for (const ItemId& target: *targetItemIds)
	{
		const String text = target.serialize();
		if (mayHaveRow(text))
			asked.emplace_back(target, text);
	}
	if (asked.empty())
		return Pick<ConversionService::OriginalItemInfoMap>(result);
	try
	{
		ScopedConnection connection(this);
		rememberTargets();
		for (const auto& entry: asked)
		{
			const ItemId& target = entry.first;
			// Asked a second time because the first pass lets every id through while the set is
			// unread. Now that it has been filled, a select runs only for ids that it holds.
			if (!mayHaveRow(entry.second))
				continue;
			Statement select(database(), "select item_id, resource_hash from conversion_request where target_item_id = ?");
			select.bind(1, entry.second);
			if (!select.executeStep())
				continue;
			ConversionService::OriginalItemInfo info;
			const String itemId = select.getColumn("item_id").getText();
			// Without an item id the entry keeps its default id and still delivers the resource
			// hash.
			if (!itemId.empty())
				info.itemId = ItemId::deserialize(itemId);
			info.resourceHash = select.getColumn("resource_hash").getText();
			(*result)[target] = info;
		}
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return Pick<ConversionService::OriginalItemInfoMap>(result);
}


// Goes to the file on each call, since the set in memory knows target ids and not resource hashes.
// Several targets can share one hash, hence a list.
Pick<ConversionHistory::Item::List> ConversionHistory::loadItems(const String& resourceHash)
{
	Item::List items;
	try
	{
		ScopedConnection connection(this);
		Statement select(database(), "select * from conversion_request where resource_hash = ?");
		select.bind(1, resourceHash);
		while (select.executeStep())
			items->push_back(itemFromStatement(select));
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return Pick<Item::List>(items);
}


// Replaces the whole stored queue by the given list; an empty list leaves the table empty. The
// delete and the inserts share a transaction, so a failure part-way leaves the previous queue in
// place.
void ConversionHistory::storeQueue(const Vornex::Foundation::List<QueueEntry>& entries)
{
	try
	{
		ScopedConnection connection(this);
		ScopedTransaction transaction(database());
		database().execute(QUEUE_TABLE);
		database().execute("delete from conversion_queue");
		int position = 0;
		for (const QueueEntry& entry: *entries)
		{
			const ConversionService::ConversionItem& item = entry.item;
			// The 6 counts the columns named here ahead of REQUEST_COLUMNS; with its 24 the
			// statement has 30 placeholders. A further column needs its name, its bind and this
			// number changed together.
			Statement insert(database(), String("insert into conversion_queue (position, running, name, "
				"target_file_name, estimated_target_file_size, external_subtitles_encoding, ") + REQUEST_COLUMNS
				+ ") values (" + placeholders(6 + REQUEST_COLUMN_COUNT) + ")");
			int index = 0;
			// Positions run from 0 in list order; loadQueue() sorts by them to restore that order.
			insert.bind(++index, position++);
			insert.bind(++index, entry.running ? 1 : 0);
			insert.bind(++index, item.name);
			insert.bind(++index, item.targetFileName);
			insert.bind(++index, static_cast<long long>(item.estimatedTargetFileSize));
			insert.bind(++index, item.initRequest.externalSubtitlesEncoding);
			// The index stands at 6 here, so the target id becomes parameter 7. A queued item has
			// no result yet to take a hash from, and the empty text is stored as null.
			bindRequest(insert, index, item.targetItemId.serialize(), item.initRequest, String());
			insert.execute();
		}
		transaction.commit();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}


// Reading does not empty the table: the entries stay until the next storeQueue(). After an error
// the list holds the entries read before it.
Pick<Vornex::Foundation::List<ConversionHistory::QueueEntry> > ConversionHistory::loadQueue()
{
	Vornex::Foundation::List<QueueEntry> entries;
	try
	{
		ScopedConnection connection(this);
		// The schema does not include this table, so in a file that never stored a queue the
		// select would fail without it.
		database().execute(QUEUE_TABLE);
		Statement select(database(), "select * from conversion_queue order by position");
		while (select.executeStep())
		{
			// The queue table names its request columns like the history table, so one reader
			// serves both; the queue's own columns are added below.
			const Item stored = itemFromStatement(select);
			QueueEntry entry;
			entry.running = select.getColumn("running").getInt() != 0;
			entry.item.name = select.getColumn("name").getText();
			entry.item.initRequest = stored.request;
			// The history table has no such column, so itemFromStatement() does not fill this
			// field.
			entry.item.initRequest.externalSubtitlesEncoding = select.getColumn("external_subtitles_encoding").getText();
			entry.item.targetItemId = stored.targetItemId;
			entry.item.targetFileName = select.getColumn("target_file_name").getText();
			entry.item.estimatedTargetFileSize = select.getColumn("estimated_target_file_size").getLongLong();
			entries->push_back(entry);
		}
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return Pick<Vornex::Foundation::List<QueueEntry> >(entries);
}


void ConversionHistory::storeFailure(const ItemId& targetItemId, const String& reason)
{
	try
	{
		ScopedConnection connection(this);
		database().execute(FAILURE_TABLE);
		// The target id is the primary key of this table, so a new reason takes the place of the
		// earlier one.
		Statement insert(database(), "insert or replace into conversion_failure (target_item_id, reason) values (?,?)");
		insert.bind(1, targetItemId.serialize());
		insert.bind(2, reason);
		insert.execute();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}


// Clearing a target that has no stored failure changes nothing.
void ConversionHistory::clearFailure(const ItemId& targetItemId)
{
	try
	{
		ScopedConnection connection(this);
		database().execute(FAILURE_TABLE);
		Statement remove(database(), "delete from conversion_failure where target_item_id = ?");
		remove.bind(1, targetItemId.serialize());
		remove.execute();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}


// An empty result can mean that no failure is stored, that its reason was empty, or that the read
// failed.
String ConversionHistory::loadFailure(const ItemId& targetItemId)
{
	try
	{
		ScopedConnection connection(this);
		database().execute(FAILURE_TABLE);
		Statement select(database(), "select reason from conversion_failure where target_item_id = ?");
		select.bind(1, targetItemId.serialize());
		if (select.executeStep())
			return select.getColumn("reason").getText();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return String();
}


// The statement has to stand on a row and deliver all columns named here, as "select *" does on
// either table. Columns are found by name and not by position because migrated files have the
// added ones at the end, while initSchema() puts them in the middle.
ConversionHistory::Item ConversionHistory::itemFromStatement(const Statement& statement)
{
	Item item;
	ConversionService::InitRequest& request = item.request;
	request.itemId = ItemId::deserialize(statement.getColumn("item_id").getText());
	request.resourceHash = statement.getColumn("resource_hash").getText();
	request.clientId = statement.getColumn("client_id").getText();
	request.userId = statement.getColumn("user_id").getText();
	request.deviceName = statement.getColumn("device_name").getText();
	request.clientAddress = statement.getColumn("client_address").getText();
	// bindRequest() writes flags as 1 or 0; any other nonzero number would read as true too.
	request.keepVideo = statement.getColumn("keep_video").getInt() != 0;
	request.keepAudio = statement.getColumn("keep_audio").getInt() != 0;
	request.videoStreamName = statement.getColumn("video_stream_name").getText();
	request.audioStreamName = statement.getColumn("audio_stream_name").getText();
	request.subtitleReference.deserialize(statement.getColumn("subtitle_reference").getText());
	request.audioGain = statement.getColumn("audio_gain").getDouble();
	request.audioOffset = statement.getColumn("audio_offset").getDouble();
	request.subtitleOffset = statement.getColumn("subtitle_offset").getDouble();
	request.subtitleScaleAdjustment = static_cast<float>(statement.getColumn("subtitle_scale_adjustment").getDouble());
	request.subtitleColor = statement.getColumn("subtitle_color").getText();
	request.pixelAspectRatioOverrideNumerator = statement.getColumn("pixel_aspect_ratio_override_numerator").getInt();
	request.pixelAspectRatioOverrideDenominator = statement.getColumn("pixel_aspect_ratio_override_denominator").getInt();
	request.videoProfile = statement.getColumn("video_profile").getText();
	request.audioProfile = statement.getColumn("audio_profile").getText();
	request.forceDeinterlacing = statement.getColumn("force_deinterlacing").getInt() != 0;
	request.allowSoftSubtitles = statement.getColumn("allow_soft_subtitles").getInt() != 0;
	item.targetItemId = ItemId::deserialize(statement.getColumn("target_item_id").getText());
	item.targetItemResourceHash = statement.getColumn("target_item_resource_hash").getText();
	return item;
}

} } } // namespace Vornex::Tindral::Model
