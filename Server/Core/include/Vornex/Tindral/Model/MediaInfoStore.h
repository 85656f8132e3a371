#ifndef Vornex_Tindral_Model_MediaInfoStore_INCLUDED
#define Vornex_Tindral_Model_MediaInfoStore_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/FileInfo.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Nullable.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/Data/DatabaseAccess.h"
#include "Vornex/Tindral/Model/MediaInfo.h"

#include <Poco/Timestamp.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class MediaInfoStore: public Vornex::Tindral::Data::DatabaseAccess
	/// The cache of media information records, "Data/MediaInfo.db" in the
	/// application-support folder: at most one record per file, found by
	/// the file's identity while its size and modification time are
	/// unchanged, or by its resource hash after a move or copy. Each record
	/// also has one row of its eight index texts for queries by type.
	///
	/// Every operation is one unit of work of the base; a caller holds a
	/// ScopedConnection around a batch to keep the connection (and the
	/// store's lock) across it. Database errors are logged and give the
	/// neutral result; a failed store keeps the previous record.
{
	VXF_LOGGING_CATEGORY("core.mediaInfoStore")

public:
	typedef Vornex::Foundation::AutoPtr<MediaInfoStore> Ptr;

	struct Key
		/// The identity of one file: category, directory (ending in "/")
		/// and name, with the size and modification time it had.
	{
		typedef Vornex::Foundation::List<Key> List;

		static const char* const CATEGORY_FILESYSTEM;
			/// "FS"

		Key();
		Key(const Vornex::Foundation::String& category, const Vornex::Foundation::String& directory,
			const Vornex::Foundation::String& name, const Poco::Timestamp& lastModified, Poco::UInt64 size);
			/// The directory is brought into directory form.
		explicit Key(const Vornex::Foundation::FileInfo& fileInfo);

		void set(const Vornex::Foundation::FileInfo& fileInfo);

		Vornex::Foundation::String category;
		Vornex::Foundation::String directory;
		Vornex::Foundation::String name;
		Poco::Timestamp lastModified;
		Poco::UInt64 size;
	};

	struct Record
		/// One look-up result; mediaInfo is null when nothing was found.
	{
		typedef Vornex::Foundation::List<Record> List;

		Record();
		Record(const Key& key, const MediaInfo::Ptr& mediaInfo);

		Key key;
		MediaInfo::Ptr mediaInfo;
	};

	enum
	{
		SCHEMA_VERSION = 13
	};

	static const char* const DATABASE_FILE;
		/// "Data/MediaInfo.db", relative to the application-support folder.

	static MediaInfoStore& instance();
		/// The store on its file in the application-support folder, made on
		/// first use. Throws Poco::NotFoundException after releaseInstance().

	static void releaseInstance();

	explicit MediaInfoStore(const Vornex::Foundation::String& path);
		/// A store on another file (tests, tools).

	void storeMediaInfo(const Key& key, MediaInfo::Ptr mediaInfo);
		/// Replaces the key's record by this one in one transaction; a null
		/// record removes it; a record marked doNotStore changes nothing.

	Record loadMediaInfo(const Key& key);
		/// The key's record when its size and time match, else a null record.

	bool hasMediaInfo(const Key& key);

	Record loadMediaInfo(const Vornex::Foundation::String& resourceHash);
		/// The first record with that hash, with the key it is stored under.

	Vornex::Foundation::Pick<Key::List> loadKeysForDirectory(const Vornex::Foundation::String& category,
		const Vornex::Foundation::String& directory);
		/// The keys stored for a directory (with or without its final slash).

	Vornex::Foundation::Pick<Record::List> loadMediaInfo(MediaInfo::Type type,
		const Vornex::Foundation::Map<Vornex::Foundation::String, Vornex::Foundation::String>& indexValues);
		/// The records of a type whose index row holds every given value,
		/// keyed by "IDX_" name. A key that is no index name is an error
		/// (logged, empty list).

	void clearMediaInfoStore();
		/// Deletes the file; the next unit of work starts an empty one.

	void initSchema() override;

	static Vornex::Foundation::String defaultPath();

protected:
	~MediaInfoStore() override;

private:
	MediaInfoStore();

	void writePropertyContainer(Poco::Int64 id, const Vornex::Foundation::Nullable<Vornex::Foundation::String>& streamName,
		const PropertyContainer& properties);
	void writeProperty(Poco::Int64 id, const Vornex::Foundation::Nullable<Vornex::Foundation::String>& streamName,
		const Vornex::Foundation::String& key, const Value& value);
	MediaInfo::Ptr loadMediaInfo(Poco::Int64 id, MediaInfo::Type type, const Vornex::Foundation::String& resourceHash);

	friend class Vornex::Foundation::SingletonHolder<MediaInfoStore>;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_MediaInfoStore_INCLUDED
