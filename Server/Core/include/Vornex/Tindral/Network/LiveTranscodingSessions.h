#ifndef Vornex_Tindral_Network_LiveTranscodingSessions_INCLUDED
#define Vornex_Tindral_Network_LiveTranscodingSessions_INCLUDED

#include "Vornex/Foundation/Map.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Model/ManagerStateItem.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class LiveTranscodingSessions: public Vornex::Tindral::Model::ManagerStateItem
	/// The live playback sessions, fed by the live-streaming service; published (local-only) under "LiveTranscodingSessions".
{
	VXF_LOGGING_CATEGORY("core.managerStateItem")

public:
	struct Session
	{
		Session();
		Session(const Vornex::Foundation::String& path, const Vornex::Foundation::String& userName,
			const Vornex::Foundation::String& deviceName, const Vornex::Foundation::String& address, bool active);

		bool operator==(const Session& other) const;

		Vornex::Foundation::String path;
		Vornex::Foundation::String userName;
		Vornex::Foundation::String deviceName;
		Vornex::Foundation::String address;
		bool active;
	};

	typedef Vornex::Foundation::Map<Vornex::Foundation::String, Session> Sessions;

	LiveTranscodingSessions();
	~LiveTranscodingSessions() override;

	static const Vornex::Foundation::String& getClassNameStatic();
		/// "LiveTranscodingSessions".

	Vornex::Foundation::String getClassName() const override;

	void serialize(Json::Value& target) const override;
		/// "sessions": one object per entry in byte order of the ids, with
		/// "sessionId", "path", "userName", "deviceName", "address" and
		/// "active"; null when empty.

	void deserialize(const Json::Value& source) override;
		/// Replaces every entry with those of "sessions".

	void addSession(const Vornex::Foundation::String& id, const Session& entry);
		/// Stores (or replaces) the entry under the id and publishes.

	void removeSession(const Vornex::Foundation::String& id);
		/// Removes the id, if present, and publishes (also when absent).

	void setActive(const Vornex::Foundation::String& id, bool active);
		/// Sets the entry's active flag; publishes only when the flag
		/// changed. Nothing happens for an unknown id.

	Sessions activeSessions() const;
		/// A copy of the entries whose active flag is set.

	Sessions sessions() const;
		/// A copy of every entry.

	void sessionsChanged();
		/// Publishes the item.

private:
	void publish();

	static const Vornex::Foundation::String _className;

	Sessions _entries;
	mutable Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_LiveTranscodingSessions_INCLUDED
