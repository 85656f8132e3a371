#ifndef Vornex_Tindral_Model_SharedDataManager_INCLUDED
#define Vornex_Tindral_Model_SharedDataManager_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Model/SharedDataEntry.h"
#include "Vornex/Tindral/Model/SharedDataStore.h"
#include "Vornex/Tindral/Network/JsonHandler.h"

#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

namespace Vornex {
namespace Tindral {
namespace Network {
class JsonRequestHandlerFactory;
} } }

namespace Vornex {
namespace Tindral {
namespace Model {

extern const char* const SAVE_SHARED_ENTRIES;
	/// "saveSharedDataEntries"

extern const char* const GET_SHARED_ENTRIES;
	/// "getSharedDataEntries"

class SharedDataManager
	/// The process's shared-data store and the JSON methods on it. Every
	/// store access runs under one recursive mutex and one unit of work;
	/// a list of entries is saved in one transaction. After every save and
	/// every handled database error the newest entry time of each user and
	/// client is published in the shared state under "SharedServerState":
	///
	///     {"<user id>": {"<client id>": <microseconds>, ...}, ..., "tag": "<new UUID>"}
	///
	/// Lock order: this mutex, the store's unit of work, the shared state.
{
	VXF_LOGGING_CATEGORY("core.sharedData")

public:
	class JsonHandler: public Vornex::Tindral::Network::JsonHandler
		/// "saveSharedDataEntries" and "getSharedDataEntries". Both need an
		/// authenticated caller and touch only that caller's data: a user id
		/// other than the caller's, in the parameters or in an entry, is
		/// refused with AuthenticationException; an empty one stands for the
		/// caller's.
	{
		VXF_LOGGING_CATEGORY("core.sharedData")

	public:
		explicit JsonHandler(SharedDataManager* manager = nullptr);
			/// A handler on the given manager; without one it works on
			/// instance() at each call.

		~JsonHandler() override;

		static void registerHandlers(Vornex::Tindral::Network::JsonRequestHandlerFactory& factory);
			/// Creates the manager (and so publishes the state) and registers
			/// one handler under SAVE_SHARED_ENTRIES, then GET_SHARED_ENTRIES.

		Json::Value handleMethod(const Vornex::Foundation::String& method, const Json::Value& params,
			Vornex::Foundation::String& error, const RequestContext& context) override;
			/// Save: params is an array of entries in their JSON form; the
			/// answer is {"managerStateVersion": <version after the save>}.
			/// Get: params {"userId", "from": {<client id>: <microseconds>}};
			/// the answer is the array of entries newer than each client's
			/// time, or null when there are none. Other methods answer null.

		bool needsAuthentication() override;
			/// True.

		bool localhostOnly() override;
			/// False.

	private:
		SharedDataManager& manager();
		static void checkUser(const Vornex::Foundation::String& userId, const RequestContext& context);

		SharedDataManager* _manager;
	};

	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Poco::Timestamp> ClientTimes;
		/// Client id to the time after which its entries are wanted.

	static const char* const STATE_KEY;
		/// "SharedServerState"

	static SharedDataManager& instance();
		/// The manager, created on first use. Throws Poco::NotFoundException
		/// after releaseInstance().

	static void releaseInstance();
		/// Destroys the manager at shut-down.

	SharedDataManager();
		/// The manager on the store's standard file and the process's shared
		/// state; opens the store and publishes the state.

	SharedDataManager(const SharedDataStore::Ptr& store, ManagerState& state);
		/// The manager on another store and shared state (tests).

	~SharedDataManager();

	SharedDataEntry::ListPick getEntries(const Vornex::Foundation::String& userId, const ClientTimes& from);
		/// The user's entries of every client in from that are newer than
		/// its time, client by client in byte order of the client ids. After
		/// a database error, the entries read before it.

	ManagerState::Version saveEntries(const SharedDataEntry::List& entries);
		/// Writes the entries in one transaction (an entry that a newer one
		/// refuses is dropped) and publishes the state; returns the shared
		/// state's version after the publication. After a database error
		/// nothing of the list is kept and Poco::WriteFileException (with
		/// the database's message) tells the caller.

	ManagerState::Version updateManagerState();
		/// Publishes "SharedServerState" and returns the version it got.

	void handleException(Vornex::SQLite::Exception& exception);
		/// The store's handling (a damaged file is deleted), then a new
		/// publication.

private:
	SharedDataManager(const SharedDataManager&) = delete;
	SharedDataManager& operator=(const SharedDataManager&) = delete;

	void init();
	ManagerState& state();

	SharedDataStore::Ptr _store;
	ManagerState* _state;
	Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Model

#endif // Vornex_Tindral_Model_SharedDataManager_INCLUDED
