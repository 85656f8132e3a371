#ifndef Vornex_Tindral_Networking_XMPPServices_INCLUDED
#define Vornex_Tindral_Networking_XMPPServices_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Network/RendezvousService.h"
#include "Vornex/Tindral/Networking/ServerAddressResolverService.h"
#include "Vornex/Tindral/Networking/ServerPinTranslationService.h"

#include <Poco/Event.h>
#include <Poco/UUID.h>

#include <functional>
#include <mutex>
#include <thread>

namespace Vornex {
namespace Tindral {
namespace Networking {

class XMPPServices: public Network::RendezvousService
	/// Keeps the server's two rendezvous accounts signed in: the address
	/// resolver (named by the remote server id) first, then the PIN
	/// translation (named by the server PIN). A start runs as one job that
	/// retries with random delays and replaces a taken id or PIN; a new
	/// configure(), stopXmppServices() or destruction breaks it off.
	/// The owner's calls are serialised here.
{
public:
	enum XMPPServicesState
	{
		xmppServicesIdle = 0,
		xmppServicesConfigureFailed = 1,
		xmppServicesSignInFailed = 2,
		addressResolverConfigured = 3,
		addressResolverStarting = 4,
		addressResolverRunning = 5,
		pinTranslationConfigured = 6,
		pinTranslationStarting = 7,
		xmppServicesRunning = 8
	};

	XMPPServices();
	~XMPPServices() override;

	bool isConfigured() override;
		/// Whether a server list is set (install() reads the setting; a
		/// placeholder host is none).
	bool configure(const AddressList& addresses) override;
	void stopXmppServices() override;
	bool areXmppServicesRunning();
	XMPPServicesState state();

	static Vornex::Foundation::String generateServerPin();
	static Vornex::Foundation::String generateServerPin(const Poco::UUID& uuid, const std::function<int()>& random);
		/// Nine digits from the UUID's byte pairs and the random numbers.

	void setRetryDelay(const std::function<int()>& delay);
		/// Milliseconds before a retry; default 10000 to 119999.
	void setPinGenerator(const std::function<Vornex::Foundation::String()>& generator);
		/// Where fresh PINs come from; default generateServerPin().
	static Vornex::Foundation::String accountPassword();
		/// The accounts' shared password (a build setting). Never log it.

	static void install();
		/// Installs the server list's retriever in InfoUtil and registers
		/// one instance as the rendezvous service. Without a server list
		/// the rendezvous is off: one INFO line says so.
	static void uninstall();

	ServerAddressResolverService& addressResolver() { return addressResolverService; }
	ServerPinTranslationService& pinTranslation() { return pinTranslationService; }

	VXF_LOGGING_CATEGORY("core.xmppservices")

private:
	void stopInternal();
	void startXmppServices(const AddressList& addresses);
	void startXmppServicesInternal(const AddressList& addresses);
	AccountManagement::XMPPError startAddressResolver(const AddressList& addresses);
	AccountManagement::XMPPError startPinTranslation();
	bool breakServicesStartupIfNeeded();
	void setCurrentStateIfNotInIdle(const XMPPServicesState& state);
	bool waitBeforeRetry(const char* what);
	void onConnectionLost();

	ServerPinTranslationService pinTranslationService;
	ServerAddressResolverService addressResolverService;
	std::recursive_mutex mutex;
	Poco::Event startupInterrupt;
	bool startupRunning;
	bool accountsOnline;
	XMPPServicesState servicesState;
	bool _configured;
	std::function<int()> _retryDelay;
	std::function<Vornex::Foundation::String()> _pinGenerator;
	std::thread _job;
	std::mutex _callMutex;
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_XMPPServices_INCLUDED
