#ifndef Vornex_Tindral_Networking_TrackerService_TrackerConfigurationRetriever_INCLUDED
#define Vornex_Tindral_Networking_TrackerService_TrackerConfigurationRetriever_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/Set.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Apple/StringParser.h"
#include "Vornex/Tindral/Core/ITrackerConfigurationRetriever.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>
#include <Poco/Timestamp.h>

#include <functional>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace TrackerService {

class ArrayStringParser: public Vornex::Tindral::Apple::StringParser
	/// Collects every string handed to it.
{
public:
	ArrayStringParser();
	void handleString(const Vornex::Foundation::String& value) override;

	Vornex::Foundation::List<Vornex::Foundation::String> strings;
	bool found;
};

class TrackerConfigurationRetriever: public Core::ITrackerConfigurationRetriever
	/// The tracker configuration "trackerService2.plist": tracker hosts,
	/// polling interval and the version gate. Polled from the service host
	/// at most once per interval (and once early in each run), checked by
	/// its Last-Modified date.
	///
	/// The mutex guards the fields only; it is never held across a request,
	/// so the gate and the host list answer while a download waits. A
	/// download or stored copy that does not parse changes nothing.
{
	VXF_LOGGING_CATEGORY("core.trackerService.retriever")

public:
	struct Parsed
		/// What one configuration text says.
	{
		Vornex::Foundation::List<Vornex::Foundation::String> serverAddresses;
		Vornex::Foundation::Set<Vornex::Foundation::String> whiteList;
		Vornex::Foundation::Set<Vornex::Foundation::String> blackList;
		int pollingInterval = 24;
	};

	static const char* const SETTING_URL;
		/// Application.prefs key of the configuration URL.

	static TrackerConfigurationRetriever& instance();
	static void install();
		/// Reads the URL setting and makes InfoUtil use instance().
	TrackerConfigurationRetriever();
	virtual ~TrackerConfigurationRetriever();

	static bool parseText(const Vornex::Foundation::String& text, Parsed& parsed);
		/// Reads text; true when it names at least one tracker host. Throws
		/// PropertyListParseException for a broken property list.
	virtual bool parseConfiguration(const Vornex::Foundation::String& text);
		/// Takes text as the configuration when it parses with hosts; else
		/// changes nothing.
	virtual double currentVersion();
	bool isConfigurationValid();
	static bool isVersionAccepted(double version, Vornex::Foundation::String pattern);

	bool isTrackerServiceAllowed() override;
	Vornex::Foundation::List<Vornex::Foundation::String> getAddresses() override;
	bool setConfiguration(const Vornex::Foundation::String& text, const Vornex::Foundation::String& lastModifiedText,
		const Vornex::Foundation::String& pollingText, const int& pollingHours) override;
	bool getConfiguration(Vornex::Foundation::String& text, Vornex::Foundation::String& lastModifiedText,
		Vornex::Foundation::String& pollingText, int& pollingHours) override;
	bool downloadConfiguration() override;
	bool isRemoteServerListModified(bool& modified);

	void setDownloadUrl(const Vornex::Foundation::String& url);
	Vornex::Foundation::String downloadUrl();
	void setClock(const std::function<Poco::Timestamp()>& clock);
		/// The current time; tests move it.
	void reset();
		/// Back to the state after construction (tests).

	static Vornex::Foundation::String formatTime(const Poco::Timestamp& time);

private:
	Poco::Timestamp now();
	bool remoteModified(const Poco::Timestamp& remote, const Poco::Timestamp& held);
	bool takeParsed(const Vornex::Foundation::String& text, Parsed& parsed);

	Poco::Timestamp lastModified;
	Poco::Timestamp pollingTimestamp;
	Vornex::Foundation::String configuration;
	Vornex::Foundation::List<Vornex::Foundation::String> serverAddresses;
	int pollingInterval;
	Vornex::Foundation::Set<Vornex::Foundation::String> whiteList;
	Vornex::Foundation::Set<Vornex::Foundation::String> blackList;
	Poco::Mutex mutex;
	bool checkPending;
	Vornex::Foundation::String _url;
	std::function<Poco::Timestamp()> _clock;
};

} } } } // namespace Vornex::Tindral::Networking::TrackerService

#endif // Vornex_Tindral_Networking_TrackerService_TrackerConfigurationRetriever_INCLUDED
