#ifndef Vornex_Tindral_Networking_XMPPServerAddressRetriever_INCLUDED
#define Vornex_Tindral_Networking_XMPPServerAddressRetriever_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Foundation/Vector.h"
#include "Vornex/Tindral/Core/IXMPPServerAddressRetriever.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

#include <functional>

namespace Vornex {
namespace Tindral {
namespace Networking {

class XMPPServerAddressRetriever: public Core::IXMPPServerAddressRetriever
	/// Keeps the XMPP server list "serverList.txt": 17 groups of host
	/// names, polled from the service host at most once per polling
	/// interval. An account name always maps to the same group.
	///
	/// Downloads go over https only, answer 200 only, with 10 s time-outs
	/// and a capped body; anything else keeps the list held.
{
public:
	static const char* const SETTING_URL;
		/// Application.prefs key of the list's URL.
	static const int MAX_LIST_SIZE = 256 * 1024;

	static XMPPServerAddressRetriever& instance();
	XMPPServerAddressRetriever();
	~XMPPServerAddressRetriever() override;

	bool setDownloadUrl(const Vornex::Foundation::String& url);
	Vornex::Foundation::String downloadUrl();

	bool isConfigured();
		/// A download URL is set: not empty and not naming a placeholder
		/// host. Without one the retriever stays quiet and fetches nothing.
	bool isServerListValid() const;

	bool setServerList(const Vornex::Foundation::String& text, const Vornex::Foundation::String& lastModifiedText,
		const Vornex::Foundation::String& pollingText, const int& pollingHours) override;
	bool getServerList(Vornex::Foundation::String& text, Vornex::Foundation::String& lastModifiedText,
		Vornex::Foundation::String& pollingText, int& pollingHours) override;
	bool downloadServerList() override;
	Vornex::Foundation::List<Vornex::Foundation::String> getServerAddressCandidates(const Vornex::Foundation::String& id) override;

	bool parseServerList(const Vornex::Foundation::String& text);
	bool isRemoteServerListModified(bool& modified);

	static int groupOf(const Vornex::Foundation::String& id);
		/// The group (0 to 16) of an account name.
	int pollingIntervalHours();
	Poco::Timestamp lastModifiedTime();
	void setClock(const std::function<Poco::Timestamp()>& clock);
		/// The current time; tests move it.

	VXF_LOGGING_CATEGORY("core.xmppservices.retriever")

private:
	Poco::Timestamp now();

	Vornex::Foundation::String _downloadUrl;
	Poco::Timestamp _lastModified;
	Poco::Timestamp _pollingTimestamp;
	Vornex::Foundation::String _serverListText;
	Vornex::Foundation::Vector<Vornex::Foundation::List<Vornex::Foundation::String>> _serverGroups;
	int _pollingIntervalHours;
	std::function<Poco::Timestamp()> _clock;
	mutable Poco::Mutex _mutex;
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_XMPPServerAddressRetriever_INCLUDED
