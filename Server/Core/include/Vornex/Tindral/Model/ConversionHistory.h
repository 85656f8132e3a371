#ifndef Vornex_Tindral_Model_ConversionHistory_INCLUDED
#define Vornex_Tindral_Model_ConversionHistory_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/Pick.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/SQLite/Statement.h"
#include "Vornex/Tindral/Data/DatabaseAccess.h"
#include "Vornex/Tindral/Model/ConversionService.h"
#include "Vornex/Tindral/Model/ItemId.h"

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <unordered_set>

namespace Vornex {
namespace Tindral {
namespace Model {

class ConversionHistory: public Vornex::Tindral::Data::DatabaseAccess
	/// Every conversion the queue starts, "Data/ConversionHistory.db" in the
	/// application-support folder, one row per converted file (keyed by the
	/// target item's id). A repeated request finds its earlier result by the
	/// source's resource hash; a converted item finds its original.
	///
	/// Beside it, in tables of their own: the queue as it stands, so that
	/// a restart finds its conversions again, and the reasons of failed
	/// conversions.
	///
	/// Database errors are logged and give the neutral result (nothing
	/// stored, nothing found, or what was read before the error).
	///
	/// The targets that have a row are also kept in memory while the file
	/// stays open: a look-up of any other item (every request for a file
	/// asks whether it is a conversion result) touches no file.
{
	VXF_LOGGING_CATEGORY("conversion.history")

public:
	typedef Vornex::Foundation::AutoPtr<ConversionHistory> Ptr;

	class Item
		/// One stored request with its target.
	{
	public:
		typedef Vornex::Foundation::List<Item> List;

		ConversionService::InitRequest request;
			/// externalSubtitlesEncoding is not stored and reads back empty.
		ItemId targetItemId;
		Vornex::Foundation::String targetItemResourceHash;
			/// Empty until the conversion has finished.
	};

	class QueueEntry
		/// A conversion waiting in the queue or running, kept so that a
		/// restart finds it again.
	{
	public:
		ConversionService::ConversionItem item;
			/// Without actualTargetFileSize.
		bool running = false;
			/// Its output was being written.
	};

	enum
	{
		SCHEMA_VERSION = 11
	};

	static const char* const DATABASE_FILE;
		/// "Data/ConversionHistory.db", relative to the application-support folder.

	static ConversionHistory& instance();
		/// The history on its file in the application-support folder, made
		/// on first use.

	explicit ConversionHistory(const Vornex::Foundation::String& path);
		/// A history on another file (tests, tools).

	void storeItem(const ItemId& targetItemId, const ConversionService::InitRequest& request,
		const Vornex::Foundation::String& targetItemResourceHash);
		/// Replaces the target's row in one transaction; an empty hash is
		/// stored as NULL.

	Item loadItem(const ItemId& targetItemId, bool* found = nullptr);
		/// The target's row, or an empty item (found set to false).

	Vornex::Foundation::Pick<ConversionService::OriginalItemInfoMap> loadOriginalItemInfo(
		const Vornex::Foundation::Set<ItemId>& targetItemIds);
		/// The original of each target that has a row.

	Vornex::Foundation::Pick<Item::List> loadItems(const Vornex::Foundation::String& resourceHash);
		/// The rows of requests for a source with that hash, oldest first.

	void storeQueue(const Vornex::Foundation::List<QueueEntry>& entries);
		/// Replaces the kept queue, in order, in one transaction.

	Vornex::Foundation::Pick<Vornex::Foundation::List<QueueEntry> > loadQueue();
		/// The kept queue in order; empty when none was kept.

	void storeFailure(const ItemId& targetItemId, const Vornex::Foundation::String& reason);
		/// Records why the conversion to the target left no result.

	void clearFailure(const ItemId& targetItemId);
		/// Forgets the target's failure (a new conversion to it starts).

	Vornex::Foundation::String loadFailure(const ItemId& targetItemId);
		/// Why the conversion to the target failed; empty when it did not.

	void initSchema() override;

	void migrateSchema(int fromVersion, int toVersion) override;
		/// Keeps the rows of versions 8 to 10 (adding the columns with their
		/// defaults in one transaction); drops and recreates any other.

	static Item itemFromStatement(const Vornex::SQLite::Statement& statement);
		/// The current row of a "select *" on the table.

	static Vornex::Foundation::String defaultPath();

protected:
	~ConversionHistory() override;

private:
	ConversionHistory();

	bool mayHaveRow(const std::string& target) const;
		/// False when the targets in memory are current and lack it.
	bool mayHaveRows() const;
		/// False when the targets in memory are current and there are none.
	void rememberTargets();
		/// In a unit of work: reads the targets unless those in memory are current.
	void rememberTarget(const std::string& target);
	void forgetTargets();

	mutable std::shared_mutex _targetsMutex;
	std::unordered_set<std::string> _targets;
	std::uint64_t _targetsGeneration;
	bool _targetsKnown;
		/// _targets holds every target of the file as of _targetsGeneration.

	friend class Vornex::Foundation::SingletonHolder<ConversionHistory>;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ConversionHistory_INCLUDED
