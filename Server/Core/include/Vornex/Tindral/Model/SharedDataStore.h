#ifndef Vornex_Tindral_Model_SharedDataStore_INCLUDED
#define Vornex_Tindral_Model_SharedDataStore_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Nullable.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Data/DatabaseAccess.h"
#include "Vornex/Tindral/Model/SharedDataEntry.h"

#include <Poco/Timestamp.h>
#include <Poco/Types.h>

namespace Vornex {
namespace Tindral {
namespace Model {

class SharedDataStore: public Vornex::Tindral::Data::DatabaseAccess
	/// The database of shared-data entries, "Data/SharedData.db" in the
	/// application-support folder. User and client ids are kept as quark ids
	/// of table "quark". A newly written entry deletes the strictly older
	/// entries of its user and type (of its item, or of every item when it
	/// has none); an entry's types to remove make later writes of those
	/// types that are not newer than it fail.
	///
	/// The store has no lock of its own: every operation runs inside the
	/// caller's unit of work (a ScopedConnection) and under the caller's
	/// lock, with a QuarkCache made fresh for that unit of work. Failures
	/// throw Vornex::SQLite::Exception.
	///
	///     DatabaseAccess::ScopedConnection connection(&store);
	///     SharedDataStore::QuarkCache cache;
	///     store.writeEntry(entry, cache);
{
public:
	typedef Vornex::Foundation::AutoPtr<SharedDataStore> Ptr;

	struct QuarkCache
		/// Quark lookups already made in one unit of work.
	{
		Vornex::Foundation::Map<Vornex::Foundation::String, Poco::Int64> quarkForString;
		Vornex::Foundation::Map<Poco::Int64, Vornex::Foundation::String> stringForQuark;
	};

	enum
	{
		SCHEMA_VERSION = 2
	};

	static const char* const DATABASE_FILE;
		/// "Data/SharedData.db", relative to the application-support folder.

	SharedDataStore();
		/// The store on its file in the application-support folder (whose
		/// folders are created when missing). Opens nothing.

	explicit SharedDataStore(const Vornex::Foundation::String& path);
		/// The store on another file.

	~SharedDataStore() override;

	void initSchema() override;
		/// Creates tables "quark", "entry", "entry_types_to_remove" and their indexes.

	void handleException(Vornex::SQLite::Exception& exception) override;
		/// The base class's handling: a damaged file is deleted.

	Poco::Int64 quarkForString(const Vornex::Foundation::String& text, QuarkCache& cache);
		/// The quark id of the text; a new text is added to the table.

	Vornex::Foundation::String stringForQuark(Poco::Int64 quark, QuarkCache& cache);
		/// The text of the quark id; "" for an unknown id.

	Vornex::Foundation::Vector<Vornex::Foundation::String> getUserIds(QuarkCache& cache);
		/// The distinct user ids of all entries.

	Vornex::Foundation::Vector<Vornex::Foundation::String> getClientIdsForUserId(
		const Vornex::Foundation::String& userId, QuarkCache& cache);
		/// The distinct client ids of one user's entries.

	Poco::Timestamp getMaxTimestampForClient(const Vornex::Foundation::String& userId,
		const Vornex::Foundation::String& clientId, QuarkCache& cache);
		/// The newest time of that user's entries from that client, or 0.

	SharedDataEntry::ListPick getEntries(const Vornex::Foundation::String& userId,
		const Vornex::Foundation::String& clientId, const Poco::Timestamp& after, QuarkCache& cache);
		/// That user's entries from that client with a time strictly after
		/// the given one, in the order the database returns them.

	bool writeEntry(const SharedDataEntry& entry, QuarkCache& cache);
		/// Stores the entry and deletes the older entries it supersedes.
		/// False, storing nothing, when an entry of the same user that is at
		/// least as new, about the same item or about none, lists the
		/// entry's type among its types to remove.

	void removeEntriesBeforeDate(const Vornex::Foundation::String& userId, int type,
		const Vornex::Foundation::Nullable<Vornex::Foundation::String>& itemId, const Poco::Timestamp& before,
		QuarkCache& cache);
		/// Deletes the user's entries of the type older than before, limited
		/// to the item when one is given.

	static Vornex::Foundation::String defaultPath();
		/// The database file's path in the application-support folder.
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_SharedDataStore_INCLUDED
