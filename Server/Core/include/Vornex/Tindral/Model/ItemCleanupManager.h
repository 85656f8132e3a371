#ifndef Vornex_Tindral_Model_ItemCleanupManager_INCLUDED
#define Vornex_Tindral_Model_ItemCleanupManager_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Data/DatabaseAccess.h"
#include "Vornex/Tindral/Model/ItemId.h"

#include <Poco/Timestamp.h>

#include <functional>

namespace Vornex {
namespace Tindral {
namespace Model {

class ItemCleanupManagerRecord
	/// The rows of one item during a clean-up run, per client.
{
public:
	struct ClientEntry
	{
		int type;
		Poco::Timestamp::TimeVal timestamp;
	};

	ItemId itemId;
	Vornex::Foundation::Map<Vornex::Foundation::String, Vornex::Foundation::Vector<ClientEntry> > clients;
};

class ItemCleanupManager: public Vornex::Tindral::Data::DatabaseAccess
	/// Removes conversion results once the clients that fetched them are done
	/// with them. Per item and client it records when the client began to
	/// fetch the file (access) and when it was done (done), in
	/// "Data/ItemCleanupManager.db". A run deletes each recorded file that no
	/// client still uses and that at least one client has finished, and
	/// forgets the rows of deleted and vanished files. Only conversion
	/// results are ever recorded, so no other file is ever deleted.
	///
	/// Runs: at creation, then hourly, and at once after every finished
	/// download. Nothing here throws to the caller.
{
	VXF_LOGGING_CATEGORY("core.itemCleanupManager")

public:
	typedef Vornex::Foundation::AutoPtr<ItemCleanupManager> Ptr;
	typedef std::function<Poco::Timestamp()> Clock;

	enum DoneMode
	{
		eDoneStreamEnded = 0, /// no longer used, but not finished
		eDoneFinished = 1,    /// finished; a run is queued at once
		eDoneCancelled = 2    /// still a user for 4 hours, finished afterwards
	};

	static const Poco::Timestamp::TimeDiff CANCELLED_GRACE;
		/// 4 hours in microseconds.
	static const unsigned int RUN_INTERVAL;
		/// 3600000 ms between the end of one run and the next.

	static Ptr instance();
		/// The process's manager; the first call creates it and runs the
		/// first clean-up before returning. Throws Poco::NotFoundException
		/// "Singleton has already been released!" after releaseInstance().

	static void releaseInstance();
		/// Drops the process's manager.

	explicit ItemCleanupManager(const Vornex::Foundation::String& path, const Clock& clock = Clock());
		/// A manager on that database file; runs the first clean-up and
		/// schedules the hourly one. The clock (the current time by default)
		/// stands for "now" in records and runs.

	void setClock(const Clock& clock);
		/// Replaces the clock (an empty one restores the current time).

	void clientAccessedItem(const Vornex::Foundation::String& clientId, const ItemId& itemId);
		/// The client begins to fetch the item; an earlier done record of the
		/// pair is dropped, so the client counts as a user again.

	void clientDoneWithItem(const Vornex::Foundation::String& clientId, const ItemId& itemId, DoneMode mode);
		/// The client is done with the item.

	void performCleanup();
		/// One run.

	void scheduledPerformCleanup();
		/// One run, then the next one an hour later.

	void initSchema() override;

protected:
	~ItemCleanupManager() override;

private:
	Poco::Timestamp now() const;
	bool fileExists(const Vornex::Foundation::String& path) const;
	void performQueuedCleanup();

	Clock _clock;
	mutable Poco::FastMutex _clockMutex;
	unsigned long _performId;
	bool _performScheduled;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_ItemCleanupManager_INCLUDED
