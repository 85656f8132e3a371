#include "Vornex/Tindral/Model/SharedDataStore.h"

#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/PathManager.h"

using Vornex::Foundation::Map;
using Vornex::Foundation::Nullable;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::SQLite::Statement;

namespace Vornex {
namespace Tindral {
namespace Model {

const char* const SharedDataStore::DATABASE_FILE = "Data/SharedData.db";


namespace {

void bindOptionalText(Statement& statement, int index, const Nullable<String>& text)
{
	if (text.isNull())
		statement.bindNull(index);
	else
		statement.bind(index, text.value());
}

} // namespace


SharedDataStore::SharedDataStore():
	DatabaseAccess(SCHEMA_VERSION, defaultPath())
{
}


SharedDataStore::SharedDataStore(const String& path):
	DatabaseAccess(SCHEMA_VERSION, path)
{
}


SharedDataStore::~SharedDataStore()
{
}


String SharedDataStore::defaultPath()
{
	return PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, DATABASE_FILE, true);
}


void SharedDataStore::initSchema()
{
	Vornex::SQLite::Database& db = database();
	db.execute("create table quark (id integer primary key autoincrement not null, string text not null)");
	db.execute("create unique index quark_idx1 on quark (string)");
	db.execute("create table entry (id integer primary key autoincrement not null, user_id integer not null, "
		"client_id integer not null, timestamp real not null, type integer not null, item_id text, "
		"data_version integer not null, string_data text, binary_data text)");
	db.execute("create index entry_idx1 on entry (user_id, type, timestamp)");
	db.execute("create index entry_idx2 on entry (user_id, type, item_id, timestamp)");
	db.execute("create index entry_idx3 on entry (user_id, client_id, timestamp)");
	db.execute("create index entry_idx4 on entry (user_id, timestamp, item_id)");
	db.execute("create index entry_idx5 on entry (user_id, client_id)");
	db.execute("create table entry_types_to_remove (entry_id integer, type integer,"
		"foreign key (entry_id) references entry(id) on delete cascade)");
}


void SharedDataStore::handleException(Vornex::SQLite::Exception& exception)
{
	DatabaseAccess::handleException(exception);
}


Poco::Int64 SharedDataStore::quarkForString(const String& text, QuarkCache& cache)
{
	auto cached = cache.quarkForString->find(text);
	if (cached != cache.quarkForString->end())
		return cached->second;

	Poco::Int64 quark;
	Statement select(database(), "select id from quark where string=?");
	select.bind(1, text);
	if (select.executeStep())
	{
		quark = select.getColumn(0).getLongLong();
	}
	else
	{
		Statement insert(database(), "insert into quark(string) values(?)");
		insert.bind(1, text);
		insert.execute();
		quark = database().getLastInsertRowId();
	}
	(*cache.quarkForString)[text] = quark;
	return quark;
}


String SharedDataStore::stringForQuark(Poco::Int64 quark, QuarkCache& cache)
{
	auto cached = cache.stringForQuark->find(quark);
	if (cached != cache.stringForQuark->end())
		return cached->second;

	String text;
	Statement select(database(), "select string from quark where id=?");
	select.bind(1, static_cast<long long>(quark));
	if (select.executeStep())
		text = select.getColumn(0).getText();
	(*cache.stringForQuark)[quark] = text;
	return text;
}


Vector<String> SharedDataStore::getUserIds(QuarkCache& cache)
{
	Vector<Poco::Int64> quarks;
	{
		Statement select(database(), "select distinct user_id from entry");
		while (select.executeStep())
			quarks.push_back(select.getColumn(0).getLongLong());
	}
	Vector<String> result;
	for (Poco::Int64 quark: quarks)
		result.push_back(stringForQuark(quark, cache));
	return result;
}


Vector<String> SharedDataStore::getClientIdsForUserId(const String& userId, QuarkCache& cache)
{
	Vector<Poco::Int64> quarks;
	{
		Statement select(database(), "select distinct client_id from entry where user_id = ?");
		select.bind(1, static_cast<long long>(quarkForString(userId, cache)));
		while (select.executeStep())
			quarks.push_back(select.getColumn(0).getLongLong());
	}
	Vector<String> result;
	for (Poco::Int64 quark: quarks)
		result.push_back(stringForQuark(quark, cache));
	return result;
}


Poco::Timestamp SharedDataStore::getMaxTimestampForClient(const String& userId, const String& clientId,
	QuarkCache& cache)
{
	Poco::Int64 user = quarkForString(userId, cache);
	Poco::Int64 client = quarkForString(clientId, cache);
	Statement select(database(), "select timestamp from entry where entry.user_id=? and entry.client_id=? "
		"order by timestamp desc limit 1");
	select.bind(1, static_cast<long long>(user));
	select.bind(2, static_cast<long long>(client));
	if (select.executeStep())
		return select.getColumn(0).getTimestamp();
	return Poco::Timestamp(0);
}


SharedDataEntry::ListPick SharedDataStore::getEntries(const String& userId, const String& clientId,
	const Poco::Timestamp& after, QuarkCache& cache)
{
	Poco::Int64 user = quarkForString(userId, cache);
	Poco::Int64 client = quarkForString(clientId, cache);
	Statement select(database(), "select entry.*, t.type as type_to_remove from entry "
		"left join entry_types_to_remove as t on entry.id = t.entry_id "
		"where entry.user_id = ? and entry.client_id = ? and entry.timestamp > ?");
	select.bind(1, static_cast<long long>(user));
	select.bind(2, static_cast<long long>(client));
	select.bind(3, after);

	SharedDataEntry::List result;
	Map<Poco::Int64, std::size_t> indexForId;
	while (select.executeStep())
	{
		Poco::Int64 id = select.getColumn("id").getLongLong();
		auto known = indexForId->find(id);
		std::size_t index;
		if (known == indexForId->end())
		{
			index = result.size();
			(*indexForId)[id] = index;
			result.push_back(SharedDataEntry());
			SharedDataEntry& entry = result[index];
			entry.userId = stringForQuark(select.getColumn("user_id").getLongLong(), cache);
			entry.clientId = stringForQuark(select.getColumn("client_id").getLongLong(), cache);
			entry.timestamp = select.getColumn("timestamp").getTimestamp();
			Vornex::SQLite::Column item = select.getColumn("item_id");
			if (!item.isNull())
				entry.itemId = item.getText();
			entry.type = select.getColumn("type").getInt();
			entry.dataVersion = select.getColumn("data_version").getInt();
			Vornex::SQLite::Column text = select.getColumn("string_data");
			if (!text.isNull())
				entry.stringData = text.getText();
			select.getColumn("binary_data").getBlob(entry.binaryData);
		}
		else
		{
			index = known->second;
		}
		Vornex::SQLite::Column removed = select.getColumn("type_to_remove");
		if (!removed.isNull())
			result[index].typesToRemove.push_back(removed.getInt());
	}
	return SharedDataEntry::ListPick(result);
}


bool SharedDataStore::writeEntry(const SharedDataEntry& entry, QuarkCache& cache)
{
	Poco::Int64 user = quarkForString(entry.userId, cache);
	{
		Statement refused(database(), "select entry.id from entry, entry_types_to_remove "
			"where entry.user_id = ? and entry.timestamp >= ? and (entry.item_id is ? or entry.item_id is null) "
			"and entry.id = entry_types_to_remove.entry_id and entry_types_to_remove.type=? limit 1");
		refused.bind(1, static_cast<long long>(user));
		refused.bind(2, entry.timestamp);
		bindOptionalText(refused, 3, entry.itemId);
		refused.bind(4, entry.type);
		if (refused.executeStep())
			return false;
	}

	Poco::Int64 client = quarkForString(entry.clientId, cache);
	{
		Statement insert(database(), "insert into entry(user_id, client_id, timestamp, type, item_id, data_version, "
			"string_data, binary_data) values (?, ?, ?, ?, ?, ?, ?, ?)");
		insert.bind(1, static_cast<long long>(user));
		insert.bind(2, static_cast<long long>(client));
		insert.bind(3, entry.timestamp);
		insert.bind(4, entry.type);
		bindOptionalText(insert, 5, entry.itemId);
		insert.bind(6, entry.dataVersion);
		bindOptionalText(insert, 7, entry.stringData);
		if (entry.binaryData.isNull())
			insert.bindNull(8);
		else
			insert.bind(8, entry.binaryData.value(), true);
		if (insert.execute() == 0)
			return false;
	}

	Poco::Int64 entryId = database().getLastInsertRowId();
	for (int removed: entry.typesToRemove)
	{
		Statement insert(database(), "insert into entry_types_to_remove(entry_id, type) values (?, ?)");
		insert.bind(1, static_cast<long long>(entryId));
		insert.bind(2, removed);
		insert.execute();
	}

	removeEntriesBeforeDate(entry.userId, entry.type, entry.itemId, entry.timestamp, cache);
	return true;
}


void SharedDataStore::removeEntriesBeforeDate(const String& userId, int type, const Nullable<String>& itemId,
	const Poco::Timestamp& before, QuarkCache& cache)
{
	String sql = "delete from entry where entry.user_id=? and entry.type=? ";
	if (!itemId.isNull())
		sql += "and entry.item_id = ? ";
	sql += "and entry.timestamp < ?";

	Poco::Int64 user = quarkForString(userId, cache);
	Statement remove(database(), sql);
	int index = 1;
	remove.bind(index++, static_cast<long long>(user));
	remove.bind(index++, type);
	if (!itemId.isNull())
		remove.bind(index++, itemId.value());
	remove.bind(index++, before);
	remove.execute();
}

} } } // namespace Vornex::Tindral::Model
