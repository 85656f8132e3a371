#ifndef Vornex_Tindral_Network_ManagerStateSessions_INCLUDED
#define Vornex_Tindral_Network_ManagerStateSessions_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ManagerStateItem.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Model {
class ManagerState;
} } }

namespace Vornex {
namespace Tindral {
namespace Network {

class ManagerStateSessions: public Vornex::Tindral::Model::ManagerStateItem
	/// The open "/managerState" streams of remote clients, published
	/// (local-only) under "ManagerStateSessions". The shared-state store
	/// holds one; clients rebuild copies from the state.
{
	VXF_LOGGING_CATEGORY("core.managerStateItem")

public:
	struct Session
	{
		Session();
		Session(const Vornex::Foundation::String& userName, const Vornex::Foundation::String& deviceName,
			const Vornex::Foundation::String& address);

		bool operator==(const Session& other) const;

		Vornex::Foundation::String userName;
		Vornex::Foundation::String deviceName;
		Vornex::Foundation::String address;
	};

	typedef Vornex::Foundation::Map<int, Session> Sessions;

	ManagerStateSessions();
		/// Publishes into ManagerState::instance().

	explicit ManagerStateSessions(Vornex::Tindral::Model::ManagerState* store);
		/// Publishes into the given store (the store's own item).

	~ManagerStateSessions() override;

	static const Vornex::Foundation::String& getClassNameStatic();
		/// "ManagerStateSessions".

	Vornex::Foundation::String getClassName() const override;

	void serialize(Json::Value& target) const override;
		/// "sessions": one object per session in ascending id order with
		/// "sessionId", "userName", "deviceName" and "address"; null when empty.

	void deserialize(const Json::Value& source) override;
		/// Replaces every session with those of "sessions".

	void addSession(int id, const Session& session);
		/// Stores (or replaces) the session under the id and publishes.

	void removeSession(int id);
		/// Removes the id, if present, and publishes (also when absent).

	void sessionsChanged();
		/// Publishes the item.

	Sessions sessions() const;
		/// A copy of the sessions.

private:
	void publish();

	static const Vornex::Foundation::String _className;

	Vornex::Tindral::Model::ManagerState* _store;
	Sessions _sessions;
	mutable Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ManagerStateSessions_INCLUDED
