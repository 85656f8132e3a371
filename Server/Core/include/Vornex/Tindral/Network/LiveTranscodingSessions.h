#ifndef Vornex_Tindral_Network_LiveTranscodingSessions_INCLUDED
#define Vornex_Tindral_Network_LiveTranscodingSessions_INCLUDED

#include "Vornex/Tindral/Network/ClientActivityStateItem.h"

namespace Vornex {
namespace Tindral {
namespace Network {

class LiveTranscodingSessions: public ClientActivityStateItem
	/// The live playback sessions, fed by the live-streaming service; published (local-only) under "LiveTranscodingSessions".
	/// The list is "sessions", each element's id "sessionId".
{
public:
	typedef ClientActivityStateItem::Entry Session;
	typedef ClientActivityStateItem::Entries Sessions;

	LiveTranscodingSessions();
	~LiveTranscodingSessions() override;

	static const Vornex::Foundation::String& getClassNameStatic();
		/// "LiveTranscodingSessions".

	Vornex::Foundation::String getClassName() const override;

	void addSession(const Vornex::Foundation::String& id, const Session& entry) { addEntry(id, entry); }
	void removeSession(const Vornex::Foundation::String& id) { removeEntry(id); }
	Sessions activeSessions() const { return activeEntries(); }
	Sessions sessions() const { return entries(); }
	void sessionsChanged() { entriesChanged(); }

private:
	static const Vornex::Foundation::String _className;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_LiveTranscodingSessions_INCLUDED
