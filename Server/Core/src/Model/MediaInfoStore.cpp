/*
 * Keeps MediaInfo records in an SQLite database, so a file that has not changed need not be
 * analysed again. storeMediaInfo replaces a record in one transaction: a media_info row, a
 * property row for each property of the file and its streams, and one row of search values. The
 * loaders find media_info rows by key, hash or search values and rebuild the objects from the
 * property rows. Each operation opens a ScopedConnection before using database(). SQLite errors
 * are logged and passed to handleException; if that returns, loaders yield what they have,
 * possibly nothing.
 */
#include "Vornex/Tindral/Model/MediaInfoStore.h"

#include "Vornex/Foundation/DebugBreak.h"
#include "Vornex/SQLite/Database.h"
#include "Vornex/SQLite/ScopedTransaction.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/Path.h>

using Vornex::Foundation::Buffer;
using Vornex::Foundation::Map;
using Vornex::Foundation::Nullable;
using Vornex::Foundation::Pick;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::SQLite::ScopedTransaction;
using Vornex::SQLite::Statement;

namespace Vornex {
namespace Foundation {

// The holder gives back its reference: a caller that still holds the store
// (a unit of work in progress) keeps it alive.
template <>
struct SingletonHolder<Vornex::Tindral::Model::MediaInfoStore>::RegularFree
{
	static void free(Vornex::Tindral::Model::MediaInfoStore* instance)
	{
		instance->release();
	}
};

} } // namespace Vornex::Foundation

namespace Vornex {
namespace Tindral {
namespace Model {

const char* const MediaInfoStore::Key::CATEGORY_FILESYSTEM = "FS";
const char* const MediaInfoStore::DATABASE_FILE = "Data/MediaInfo.db";


namespace {

// Has to follow the RegularFree specialisation above, which must be declared before the holder's
// code is instantiated.
Vornex::Foundation::SingletonHolder<MediaInfoStore> holder;

// Reserved keys in the property table, for data that is not a property. A real property must not
// use either name, since loading would take it for a stream type or an error.
const char* const STREAM_TYPE = "__stream_type__";
const char* const PARSING_ERROR = "__parsing_error__";

// Poco's parseDirectory treats the last component as a directory even without a trailing
// separator, so on Unix "/media/films" and "/media/films/" both become "/media/films/".
// Directories are compared as plain text in SQL, so keys and queries must share this form.
String directoryForm(const String& directory)
{
	Poco::Path path;
	path.parseDirectory(directory);
	return path.toString();
}


// Reads columns by name from the current row, so the statement must stand on a row and select all
// of these media_info columns.
MediaInfoStore::Key keyFromSelect(const Statement& statement)
{
	return MediaInfoStore::Key(statement.getColumn("category").getText(), statement.getColumn("directory").getText(),
		statement.getColumn("name").getText(), statement.getColumn("last_modified").getTimestamp(),
		static_cast<Poco::UInt64>(statement.getColumn("size").getLongLong()));
}


// The reverse of writeProperty, which fills the columns of just one type and leaves the rest null.
// The first column that is not null therefore decides the type; a row with none gives an empty
// Value.
Value valueFromRow(const Statement& statement)
{
	Vornex::SQLite::Column number = statement.getColumn("value_number");
	if (!number.isNull())
		return Value(number.getDouble());
	Vornex::SQLite::Column text = statement.getColumn("value_string");
	if (!text.isNull())
		return Value(text.getText());
	Vornex::SQLite::Column boolean = statement.getColumn("value_boolean");
	if (!boolean.isNull())
		return Value(boolean.getLongLong() != 0);
	Vornex::SQLite::Column blob = statement.getColumn("value_buffer");
	if (!blob.isNull())
	{
		Vector<unsigned char> bytes;
		blob.getBlob(bytes);
		return Value(Buffer(bytes->begin(), bytes->end()), statement.getColumn("value_buffer_mime_type").getText());
	}
	Vornex::SQLite::Column numerator = statement.getColumn("value_fraction_num");
	if (!numerator.isNull())
		return Value(Fraction(numerator.getLongLong(), statement.getColumn("value_fraction_den").getLongLong(0)));
	Vornex::SQLite::Column time = statement.getColumn("value_date_time");
	if (!time.isNull())
		return Value(time.getTimestamp());
	return Value();
}


// The index columns, in the order of the table, with their property names.
struct IndexColumn
{
	// Refers to the constant in MediaInfo, which indexedProperty compares against by text.
	const String& property;
	// Appended to a query that already has a where clause, hence the leading " and".
	const char* condition;
};

const IndexColumn* indexColumns()
{
	// The order must match the column list of the media_info_index insert in storeMediaInfo, which
	// binds by position.
	static const IndexColumn columns[] = {
		{MediaInfo::PROP_IDX_NAME, " and media_info_index.name=?"},
		{MediaInfo::PROP_IDX_SHOW_NAME, " and media_info_index.show_name=?"},
		{MediaInfo::PROP_IDX_SHOW_SEASON, " and media_info_index.show_season=?"},
		{MediaInfo::PROP_IDX_ARTIST, " and media_info_index.artist=?"},
		{MediaInfo::PROP_IDX_ALBUM, " and media_info_index.album=?"},
		{MediaInfo::PROP_IDX_ALBUM_ARTIST, " and media_info_index.album_artist=?"},
		{MediaInfo::PROP_IDX_GENRE, " and media_info_index.genre=?"},
		{MediaInfo::PROP_IDX_YEAR, " and media_info_index.year=?"},
	};
	return columns;
}

// Must equal the number of rows in the table above: a larger value reads past its end, a smaller
// one leaves the last columns unbound.
const int INDEX_COLUMN_COUNT = 8;

} // namespace


MediaInfoStore::Key::Key():
	size(0)
{
}


MediaInfoStore::Key::Key(const String& category_, const String& directory_, const String& name_,
	const Poco::Timestamp& lastModified_, Poco::UInt64 size_):
	category(category_),
	directory(directoryForm(directory_)),
	name(name_),
	lastModified(lastModified_),
	size(size_)
{
}


MediaInfoStore::Key::Key(const Vornex::Foundation::FileInfo& fileInfo):
	size(0)
{
	set(fileInfo);
}


// Fills the key from a file on disk. The parent path ends in a separator, the same form
// directoryForm produces, so both ways of making a key agree.
void MediaInfoStore::Key::set(const Vornex::Foundation::FileInfo& fileInfo)
{
	category = CATEGORY_FILESYSTEM;
	directory = Poco::Path(fileInfo.path).parent().toString();
	name = fileInfo.name;
	lastModified = fileInfo.modificationDate;
	size = fileInfo.size;
}


MediaInfoStore::Record::Record()
{
}


MediaInfoStore::Record::Record(const Key& key_, const MediaInfo::Ptr& mediaInfo_):
	key(key_),
	mediaInfo(mediaInfo_)
{
}


MediaInfoStore::MediaInfoStore():
	MediaInfoStore(defaultPath())
{
}


MediaInfoStore::MediaInfoStore(const String& path):
	DatabaseAccess(SCHEMA_VERSION, path)
{
	// Every record is made again from its file, and a lookup on the request
	// path must not wait while another thread's record is flushed to disk.
	setDurability(UNFLUSHED);
}


MediaInfoStore::~MediaInfoStore()
{
}


MediaInfoStore& MediaInfoStore::instance()
{
	return *holder.get();
}


void MediaInfoStore::releaseInstance()
{
	holder.freeInstance();
}


String MediaInfoStore::defaultPath()
{
	return PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, DATABASE_FILE, true);
}


void MediaInfoStore::initSchema()
{
	Vornex::SQLite::Database& db = database();
	db.execute("create table media_info (id integer primary key autoincrement not null, type integer, category text, "
		"directory text, name text, size integer, last_modified int, resource_hash string)");
	// At most one record exists for a file. Size and modification time are left out, so a changed
	// file replaces its old record instead of adding a second.
	db.execute("create unique index media_info_idx1 on media_info (category, directory, name)");
	db.execute("create index media_info_idx2 on media_info (category, directory)");
	db.execute("create index media_info_idx3 on media_info (resource_hash)");
	// Each property is one row with a column for each kind of value. The cascade removes these
	// rows with their media_info row, and storeMediaInfo depends on that. SQLite applies it only
	// on connections where foreign keys are enabled.
	db.execute("create table property (media_info_id integer, stream_name text, key text, value_number real, "
		"value_string text, value_boolean integer, value_buffer blob, value_buffer_mime_type text, "
		"value_fraction_num integer, value_fraction_den integer, value_date_time int, "
		"foreign key (media_info_id) references media_info(id) on delete cascade)");
	db.execute("create index property_idx1 on property (media_info_id)");
	db.execute("create table media_info_index (media_info_id integer, name text, show_name text, show_season text, "
		"artist text, album text, album_artist text, genre text, year text, "
		"foreign key (media_info_id) references media_info(id) on delete cascade)");
}


// Replaces the record for this key. A null mediaInfo just deletes the old record, while one
// flagged doNotStore returns early and leaves the old record in place.
void MediaInfoStore::storeMediaInfo(const Key& key, MediaInfo::Ptr mediaInfo)
{
	if (mediaInfo && mediaInfo->doNotStore)
		return;
	try
	{
		ScopedConnection connection(this);
		ScopedTransaction transaction(database());
		{
			// Runs first because the unique index would refuse a second row for the same file.
			Statement remove(database(), "delete from media_info where category=? and directory=? and name=?");
			remove.bind(1, key.category);
			remove.bind(2, key.directory);
			remove.bind(3, key.name);
			remove.execute();
		}
		if (mediaInfo)
		{
			Statement insert(database(), "insert into media_info(type, category, directory, name, size, last_modified, "
				"resource_hash) values (?, ?, ?, ?, ?, ?, ?)");
			insert.bind(1, static_cast<int>(mediaInfo->type));
			insert.bind(2, key.category);
			insert.bind(3, key.directory);
			insert.bind(4, key.name);
			insert.bind(5, static_cast<long long>(key.size));
			insert.bind(6, key.lastModified);
			insert.bind(7, mediaInfo->resourceHash);
			insert.execute();
			// Taken right after the insert, because the property rows written next are inserts too
			// and would change the last row id.
			const Poco::Int64 id = database().getLastInsertRowId();

			// A null stream name marks the properties of the file itself.
			writePropertyContainer(id, Nullable<String>(), *mediaInfo);
			bool skippedReference = false;
			for (const MediaInfo::Stream::Ptr& stream: mediaInfo->streams)
			{
				if (stream->type == MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE)
				{
					// Only noted here, so that several references cause one warning after the
					// loop.
					skippedReference = true;
					continue;
				}
				writePropertyContainer(id, stream->name, *stream);
				// Written for each stored stream, so a stream without any properties still has a
				// row and reappears on loading.
				writeProperty(id, stream->name, STREAM_TYPE, Value(static_cast<int>(stream->type)));
			}
			if (skippedReference)
			{
				VXF_LOG_WARN("Storing MediaInfo that has subtitle references. While harmless this should not happen.");
				Vornex::Foundation::debugBreak();
			}
			for (const String& error: mediaInfo->errors)
				writeProperty(id, Nullable<String>(), PARSING_ERROR, Value(error));

			Statement index(database(), "insert into media_info_index(media_info_id, name, show_name, show_season, "
				"artist, album, album_artist, genre, year) values (?,?,?,?,?,?,?,?,?)");
			index.bind(1, static_cast<long long>(id));
			// Parameter 1 is the record id, so column 0 (name) goes to parameter 2 and column 7
			// (year) to parameter 9.
			for (int i = 0; i < INDEX_COLUMN_COUNT; ++i)
				index.bind(i + 2, mediaInfo->indexedProperty(indexColumns()[i].property));
			index.execute();
		}
		// Comes last, so the removal of the old record and all rows of the new one take effect
		// together.
		transaction.commit();
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
}


void MediaInfoStore::writePropertyContainer(Poco::Int64 id, const Nullable<String>& streamName,
	const PropertyContainer& properties)
{
	for (const String& name: properties.propertyNames())
		writeProperty(id, streamName, name, properties.property(name, Value::emptyValue()));
}


// Inserts one row, with the value in the column or columns for its type. Needs an open connection
// and, to stay consistent with the record, the caller's transaction.
void MediaInfoStore::writeProperty(Poco::Int64 id, const Nullable<String>& streamName, const String& key,
	const Value& value)
{
	Statement insert(database(), "insert into property(media_info_id, stream_name, key, value_number, value_string, "
		"value_boolean, value_buffer, value_buffer_mime_type, value_fraction_num, value_fraction_den, value_date_time) "
		"values (?,?,?,?,?,?,?,?,?,?,?)");
	insert.bind(1, static_cast<long long>(id));
	if (streamName.isNull())
		insert.bindNull(2);
	else
		insert.bind(2, streamName.value());
	insert.bind(3, key);
	// Columns 4 to 11 hold the value. All start as null and the switch overrides those that apply:
	// a fraction sets 9 and 10, a buffer 7 and 8. Loading relies on the others staying null.
	for (int column = 4; column <= 11; ++column)
		insert.bindNull(column);
	switch (value.type())
	{
	case Value::TYPE_STRING:
		insert.bind(5, value.stringValue());
		break;
	case Value::TYPE_NUMBER:
		insert.bind(4, value.numberValue());
		break;
	case Value::TYPE_BOOLEAN:
		insert.bind(6, value.boolValue() ? 1 : 0);
		break;
	case Value::TYPE_BUFFER:
		insert.bind(7, value.bufferValue().data(), true);
		insert.bind(8, value.mimeType());
		break;
	case Value::TYPE_FRACTION:
		insert.bind(9, static_cast<long long>(value.fractionValue().numerator));
		insert.bind(10, static_cast<long long>(value.fractionValue().denominator));
		break;
	case Value::TYPE_TIMESTAMP:
		insert.bind(11, value.timestampValue());
		break;
	// A type without a column is stored with nulls throughout and comes back as an empty Value.
	default:
		break;
	}
	insert.execute();
}


// Rebuilds a record from its property rows. The public overloads call it with their connection
// open and their own select still on a row, so it uses a separate statement. It catches nothing;
// SQLite errors go to the caller's handler.
MediaInfo::Ptr MediaInfoStore::loadMediaInfo(Poco::Int64 id, MediaInfo::Type type, const String& resourceHash)
{
	MediaInfo::Ptr mediaInfo(new MediaInfo);
	mediaInfo->type = type;
	mediaInfo->resourceHash = resourceHash;
	Statement select(database(), "select * from property where media_info_id=?");
	select.bind(1, static_cast<long long>(id));
	while (select.executeStep())
	{
		const Value value = valueFromRow(select);
		const String streamName = select.getColumn("stream_name").getText();
		const String key = select.getColumn("key").getText();
		// A null name is expected to read as empty text, which marks a row of the file itself.
		if (!streamName.empty())
		{
			MediaInfo::Stream::Ptr stream = mediaInfo->streamWithName(streamName);
			if (!stream)
			{
				// The first row that names a stream creates it. Its type stays unknown until the
				// row with the reserved key arrives, so the rows may come in any order.
				stream = new MediaInfo::Stream(MediaInfo::Stream::TYPE_UNKNOWN, streamName);
				mediaInfo->addStream(stream);
			}
			// The reserved key sets the type instead of a property. An IDR flag held as a number
			// is turned into a boolean, so 1 loads as true.
			if (key == STREAM_TYPE)
				stream->type = static_cast<MediaInfo::Stream::Type>(value.intValue());
			else if (key == MediaInfo::PROP_H264_IDR_FRAME_PRESENT && value.type() == Value::TYPE_NUMBER)
				stream->setProperty(key, Value(value.intValue() != 0));
			else
				stream->setProperty(key, value);
		}
		else if (key == PARSING_ERROR)
		{
			if (!value.stringValue().empty())
				mediaInfo->errors->insert(value.stringValue());
		}
		else
		{
			mediaInfo->setProperty(key, value);
		}
	}
	// Possible only now, since a stream's type is known for certain after the last row. Iterating
	// over the separate list from streamsOfType keeps the removal from disturbing the loop.
	for (const MediaInfo::Stream::Ptr& stream: mediaInfo->streamsOfType(MediaInfo::Stream::TYPE_SUBTITLE_REFERENCE))
		mediaInfo->removeStream(stream);
	return mediaInfo;
}


// Returns the record only if the file is unchanged since it was stored; otherwise the Record is
// empty, with a null mediaInfo.
MediaInfoStore::Record MediaInfoStore::loadMediaInfo(const Key& key)
{
	try
	{
		ScopedConnection connection(this);
		Statement select(database(), "select * from media_info where category=? and directory=? and name=?");
		select.bind(1, key.category);
		select.bind(2, key.directory);
		select.bind(3, key.name);
		if (!select.executeStep())
			return Record();
		const Poco::Int64 id = select.getColumn("id").getLongLong(0);
		const Poco::UInt64 size = static_cast<Poco::UInt64>(select.getColumn("size").getLongLong(0));
		const Poco::Timestamp lastModified = select.getColumn("last_modified").getTimestamp();
		// A record stored with size 1000 does not match a key of size 1200, nor one with another
		// modification time. The outdated row stays until storeMediaInfo replaces it. An id of 0
		// means no usable row, as SQLite's automatic ids start at 1.
		if (id == 0 || size != key.size || lastModified != key.lastModified)
			return Record();
		const MediaInfo::Type type = static_cast<MediaInfo::Type>(select.getColumn("type").getInt(0));
		const String hash = select.getColumn("resource_hash").getText();
		return Record(key, loadMediaInfo(id, type, hash));
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return Record();
}


// Applies the same test as loading by key but skips the property rows. Both conditions must be
// changed together, or this could promise a record that loading then refuses.
bool MediaInfoStore::hasMediaInfo(const Key& key)
{
	try
	{
		ScopedConnection connection(this);
		Statement select(database(), "select * from media_info where category=? and directory=? and name=?");
		select.bind(1, key.category);
		select.bind(2, key.directory);
		select.bind(3, key.name);
		if (!select.executeStep())
			return false;
		return select.getColumn("id").getLongLong(0) != 0
			&& static_cast<Poco::UInt64>(select.getColumn("size").getLongLong(0)) == key.size
			&& select.getColumn("last_modified").getTimestamp() == key.lastModified;
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return false;
}


// Finds a record by content hash. The hash index is not unique, so of several matches the first
// one SQLite returns is used. Size and date are not compared; the returned key carries the stored
// values for the caller to check.
MediaInfoStore::Record MediaInfoStore::loadMediaInfo(const String& resourceHash)
{
	try
	{
		ScopedConnection connection(this);
		Statement select(database(), "select * from media_info where resource_hash=?");
		select.bind(1, resourceHash);
		if (!select.executeStep())
			return Record();
		const Poco::Int64 id = select.getColumn("id").getLongLong(0);
		const MediaInfo::Type type = static_cast<MediaInfo::Type>(select.getColumn("type").getInt(0));
		const Key key = keyFromSelect(select);
		return Record(key, loadMediaInfo(id, type, select.getColumn("resource_hash").getText()));
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return Record();
}


// Matches the directory exactly, so files in its subdirectories are not included. The keys are as
// stored, without a look at the disk. After an error, the keys read so far are returned.
Pick<MediaInfoStore::Key::List> MediaInfoStore::loadKeysForDirectory(const String& category, const String& directory)
{
	Key::List keys;
	try
	{
		ScopedConnection connection(this);
		Statement select(database(), "select * from media_info where category=? and directory=?");
		select.bind(1, category);
		select.bind(2, directoryForm(directory));
		while (select.executeStep())
			keys.push_back(keyFromSelect(select));
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return Pick<Key::List>(keys);
}


// Returns the records of the given type whose search columns equal all the given values; an empty
// map selects every record of that type. Values must have the lower-case form indexedProperty
// produces. An error part way through leaves the records loaded up to then.
Pick<MediaInfoStore::Record::List> MediaInfoStore::loadMediaInfo(MediaInfo::Type type, const Map<String, String>& indexValues)
{
	Record::List records;
	try
	{
		ScopedConnection connection(this);
		String sql = "select media_info.* from media_info_index, media_info where "
			"media_info_index.media_info_id = media_info.id and media_info.type=? ";
		// Only condition texts from the fixed table enter the SQL; the caller's values are bound
		// as parameters.
		for (const auto& entry: *indexValues)
		{
			for (int i = 0; i < INDEX_COLUMN_COUNT; ++i)
			{
				if (entry.first == indexColumns()[i].property)
					sql += indexColumns()[i].condition;
			}
		}
		Statement select(database(), sql);
		select.bind(1, static_cast<int>(type));
		// Every entry takes a position: a key that added no condition makes
		// the binding fail, and the query is refused as a whole.
		int position = 2;
		// Walks the same unchanged map as the loop above, so values meet their conditions in the
		// same order. If genre comes before year, genre is bound at 2 and year at 3, after the
		// type at 1.
		for (const auto& entry: *indexValues)
			select.bind(position++, entry.second);
		while (select.executeStep())
		{
			MediaInfo::Ptr mediaInfo = loadMediaInfo(select.getColumn("id").getLongLong(0),
				static_cast<MediaInfo::Type>(select.getColumn("type").getInt(0)), select.getColumn("resource_hash").getText());
			if (mediaInfo)
				records.push_back(Record(keyFromSelect(select), mediaInfo));
		}
	}
	catch (Vornex::SQLite::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception: %s", e.displayText().c_str());
		handleException(e);
	}
	return Pick<Record::List>(records);
}


// Removes the whole database, search rows and properties included, for every category.
void MediaInfoStore::clearMediaInfoStore()
{
	deleteDatabase();
}

} } } // namespace Vornex::Tindral::Model
