#include "Vornex/Tindral/Networking/XMPPServices.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Model/Value.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"
#include "Vornex/Tindral/Networking/XMPPServerAddressRetriever.h"

#include <Poco/Timestamp.h>
#include <Poco/UUIDGenerator.h>

#include <cstdlib>
#include <exception>

namespace Vornex {
namespace Tindral {
namespace Networking {

using namespace AccountManagement;
using Vornex::Foundation::String;

namespace {

void seedRandom()
{
	std::srand(static_cast<unsigned>(Poco::Timestamp().epochMicroseconds() & 0xFFFFFFFF));
}

XMPPServices* installed = nullptr;

std::string masked(const String& identifier)
	/// PINs and server ids name accounts anyone could use: never whole in the log.
{
	return XMPPLogger::maskIdentifier(identifier);
}

} // namespace

XMPPServices::XMPPServices():
	startupInterrupt(true),
	startupRunning(false),
	accountsOnline(false),
	servicesState(xmppServicesIdle),
	_configured(true),
	_retryDelay([] { return 10000 + std::rand() % 110000; }),
	_pinGenerator([] { return generateServerPin(); })
{
	pinTranslationService.setConnectionLostHandler([this] { onConnectionLost(); });
	addressResolverService.setConnectionLostHandler([this] { onConnectionLost(); });
}

XMPPServices::~XMPPServices()
{
	std::lock_guard<std::mutex> calls(_callMutex);
	stopInternal();
	if (_job.joinable())
		_job.join();
	pinTranslationService.setConnectionLostHandler(std::function<void()>());
	addressResolverService.setConnectionLostHandler(std::function<void()>());
}

String XMPPServices::accountPassword()
{
	return QUILLON_XMPP_ACCOUNT_PASSWORD;
}

void XMPPServices::install()
{
	Core::InfoUtil* info = Core::InfoUtil::instance();
	const String url = info->preferencesDictionary()
		->getValue(XMPPServerAddressRetriever::SETTING_URL, Model::Value(String(QUILLON_XMPP_SERVER_LIST_URL))).stringValue();
	XMPPServerAddressRetriever::instance().setDownloadUrl(url);
	if (!XMPPServerAddressRetriever::instance().isConfigured())
		VXF_LOG_INFO_STATIC("XMPP rendezvous is off: no XMPP server list is set (setting \"%s\")", XMPPServerAddressRetriever::SETTING_URL);
	info->setXMPPServerAddressRetrieverProvider([]() -> Core::IXMPPServerAddressRetriever* { return &XMPPServerAddressRetriever::instance(); });
	if (!installed)
	{
		installed = new XMPPServices;
		installed->_configured = XMPPServerAddressRetriever::instance().isConfigured();
		Network::RendezvousService::setInstance(installed);
	}
}

void XMPPServices::uninstall()
{
	Network::RendezvousService::setInstance(nullptr);
	delete installed;
	installed = nullptr;
}

void XMPPServices::setRetryDelay(const std::function<int()>& delay)
{
	std::lock_guard<std::recursive_mutex> lock(mutex);
	_retryDelay = delay;
}

void XMPPServices::setPinGenerator(const std::function<String()>& generator)
{
	std::lock_guard<std::recursive_mutex> lock(mutex);
	_pinGenerator = generator;
}

bool XMPPServices::isConfigured()
{
	return _configured;
}

bool XMPPServices::configure(const AddressList& addresses)
{
	std::lock_guard<std::mutex> calls(_callMutex);
	if (!isConfigured())
	{
		stopInternal();
		return true;
	}
	VXF_LOG_INFO("Configuring XMPP services");
	stopInternal();
	{
		std::lock_guard<std::recursive_mutex> lock(mutex);
		VXF_LOG_INFO("Available network addresses:");
		for (const Poco::Net::SocketAddress& address: addresses)
		{
			try
			{
				VXF_LOG_INFO("address: %s:%d", address.host().toString().c_str(), static_cast<int>(address.port()));
			}
			catch (std::exception&)
			{
				VXF_LOG_ERROR("exception while printing network address");
			}
		}
	}
	startXmppServices(addresses);
	return true;
}

void XMPPServices::stopXmppServices()
{
	std::lock_guard<std::mutex> calls(_callMutex);
	stopInternal();
}

void XMPPServices::stopInternal()
{
	if (breakServicesStartupIfNeeded())
		return;
	{
		std::lock_guard<std::recursive_mutex> lock(mutex);
		// An account may still be online after its partner was lost.
		if (servicesState != xmppServicesRunning && !accountsOnline)
			return;
	}
	VXF_LOG_INFO("Stopping XMPP services");
	pinTranslationService.signOut();
	addressResolverService.signOut();
	VXF_LOG_INFO("XMPP services stopped");
	std::lock_guard<std::recursive_mutex> lock(mutex);
	servicesState = xmppServicesIdle;
	accountsOnline = false;
}

bool XMPPServices::areXmppServicesRunning()
{
	std::lock_guard<std::recursive_mutex> lock(mutex);
	return servicesState == xmppServicesRunning;
}

XMPPServices::XMPPServicesState XMPPServices::state()
{
	std::lock_guard<std::recursive_mutex> lock(mutex);
	return servicesState;
}

void XMPPServices::onConnectionLost()
{
	std::lock_guard<std::recursive_mutex> lock(mutex);
	if (servicesState == xmppServicesRunning)
	{
		VXF_LOG_ERROR("An XMPP account was lost; XMPP services are no longer running");
		servicesState = xmppServicesSignInFailed;
	}
}

void XMPPServices::startXmppServices(const AddressList& addresses)
{
	std::lock_guard<std::recursive_mutex> lock(mutex);
	if (servicesState == xmppServicesRunning)
		return;
	if (_job.joinable())
		_job.join(); // a job that ended by itself
	startupRunning = true;
	startupInterrupt.reset();
	AddressList copy;
	for (const Poco::Net::SocketAddress& address: addresses)
		copy.push_back(address);
	_job = std::thread([this, copy] {
		seedRandom();
		startXmppServicesInternal(copy);
	});
}

void XMPPServices::startXmppServicesInternal(const AddressList& addresses)
{
	try
	{
		if (startAddressResolver(addresses) == xmppSignedIn)
		{
			if (startPinTranslation() == xmppSignedIn)
				VXF_LOG_INFO("All XMPP services are up and running");
			else
				VXF_LOG_ERROR("Error while starting pin translation service!");
		}
		else
		{
			VXF_LOG_ERROR("Error while starting pin address resolver service!");
		}
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception while starting XMPP services: %s", e.displayText().c_str());
		setCurrentStateIfNotInIdle(xmppServicesSignInFailed);
	}
	catch (std::exception& e)
	{
		VXF_LOG_ERROR("Unexpected exception while starting XMPP services: %s", e.what());
		setCurrentStateIfNotInIdle(xmppServicesSignInFailed);
	}
	std::lock_guard<std::recursive_mutex> lock(mutex);
	startupRunning = false;
}

bool XMPPServices::waitBeforeRetry(const char* what)
	/// True when the wait ran out, false when the start was broken off.
{
	int delay = 0;
	{
		std::lock_guard<std::recursive_mutex> lock(mutex);
		delay = _retryDelay();
	}
	VXF_LOG_INFO("Unable to connect to %s. Repeating connection attempt in %d seconds", what, delay / 1000);
	if (startupInterrupt.tryWait(delay))
	{
		VXF_LOG_INFO("Connection loop interrupted");
		return false;
	}
	return true;
}

bool XMPPServices::breakServicesStartupIfNeeded()
{
	std::unique_lock<std::recursive_mutex> lock(mutex);
	if (!startupRunning)
	{
		lock.unlock();
		if (_job.joinable())
			_job.join();
		return false;
	}
	servicesState = xmppServicesIdle;
	startupRunning = false;
	startupInterrupt.set();
	lock.unlock();
	pinTranslationService.signOut();
	addressResolverService.signOut();
	if (_job.joinable())
		_job.join();
	// The job may have signed an account in before it noticed the break.
	pinTranslationService.signOut();
	addressResolverService.signOut();
	lock.lock();
	servicesState = xmppServicesIdle;
	accountsOnline = false;
	return true;
}

void XMPPServices::setCurrentStateIfNotInIdle(const XMPPServicesState& state)
{
	std::lock_guard<std::recursive_mutex> lock(mutex);
	if (servicesState != xmppServicesIdle)
		servicesState = state;
}

XMPPError XMPPServices::startAddressResolver(const AddressList& addresses)
{
	{
		std::lock_guard<std::recursive_mutex> lock(mutex);
		servicesState = addressResolverStarting;
	}
	auto online = [this] {
		std::lock_guard<std::recursive_mutex> lock(mutex);
		accountsOnline = true;
	};
	Core::InfoUtil* info = Core::InfoUtil::instance();
	for (;;)
	{
		{
			std::lock_guard<std::recursive_mutex> lock(mutex);
			if (!startupRunning)
				break;
		}
		const String id = info->remoteServerId();
		XMPPLogger::instance().addSecret(id);
		VXF_LOG_INFO("Starting address resolver client (remote server id: %s)", masked(id).c_str());
		try
		{
			VXF_LOG_LOG("Configuring XMPP address resolver (serverId = %s), external address:\n", masked(id).c_str());
			for (const Poco::Net::SocketAddress& address: addresses)
				VXF_LOG_LOG("%s", address.toString().c_str());
			if (!addressResolverService.configure(id, accountPassword(), addresses))
			{
				VXF_LOG_ERROR("Can't configure server address resolver service!");
				setCurrentStateIfNotInIdle(xmppServicesConfigureFailed);
				return xmppGeneralError;
			}
			VXF_LOG_LOG("XMPP address resolver has been configured");
			setCurrentStateIfNotInIdle(addressResolverConfigured);
			const XMPPError result = addressResolverService.signIn();
			switch (result)
			{
			case xmppSignedIn:
				VXF_LOG_INFO("Address resolver has been successfully started with remote ID %s", masked(id).c_str());
				setCurrentStateIfNotInIdle(addressResolverRunning);
				online();
				return xmppSignedIn;
			case xmppRegistered:
				VXF_LOG_INFO("Server id %s registered.\nServer resolver service is now running.", masked(id).c_str());
				setCurrentStateIfNotInIdle(addressResolverRunning);
				online();
				return xmppSignedIn;
			case xmppNotAuthorized:
				VXF_LOG_ERROR("Can't connect to the address resolver service, this server id (%s) is most probably already taken.\nGenerating a new ID.", masked(id).c_str());
				setCurrentStateIfNotInIdle(xmppServicesSignInFailed);
				info->regenerateRemoteServerId();
				break;
			case xmppRegistrationFailed:
				VXF_LOG_ERROR("Couldn't finish registration of server ID %s. Most probably the password was missing or incorrect", masked(id).c_str());
				setCurrentStateIfNotInIdle(xmppServicesSignInFailed);
				info->regenerateRemoteServerId();
				break;
			default:
				VXF_LOG_ERROR("Can't sign in the address resolver");
				setCurrentStateIfNotInIdle(xmppServicesSignInFailed);
				break;
			}
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_ERROR("Unexpected exception when trying to connect to the address resolver account: %s\n", e.displayText().c_str());
		}
		if (!waitBeforeRetry("address resolver service"))
			break;
	}
	setCurrentStateIfNotInIdle(xmppServicesSignInFailed);
	return xmppGeneralError;
}

XMPPError XMPPServices::startPinTranslation()
{
	Core::InfoUtil* info = Core::InfoUtil::instance();
	const String publicId = info->publicServerId();
	const String remoteId = info->remoteServerId();
	const String certificateHash = info->getCertificateHash();
	String pin = info->serverPin();
	bool newPin = false;
	// What the PIN account answers ("getServerId") is for its callers only.
	XMPPLogger::instance().addSecret(publicId);
	XMPPLogger::instance().addSecret(remoteId);
	auto running = [this] {
		std::lock_guard<std::recursive_mutex> lock(mutex);
		return startupRunning;
	};
	while (running())
	{
		bool clearPin = false;
		if (pin.empty())
		{
			VXF_LOG_INFO("Server pin is empty. Generating new pin");
			{
				std::lock_guard<std::recursive_mutex> lock(mutex);
				pin = _pinGenerator();
			}
			newPin = true;
			VXF_LOG_INFO("Generated pin: %s", masked(pin).c_str());
		}
		XMPPLogger::instance().addSecret(pin);
		VXF_LOG_INFO("Starting server pin translator client (server pin: %s)", masked(pin).c_str());
		setCurrentStateIfNotInIdle(pinTranslationStarting);
		if (!pinTranslationService.configure(pin, publicId, remoteId, certificateHash, accountPassword()))
		{
			VXF_LOG_ERROR("Can't configure server pin translator service!");
			setCurrentStateIfNotInIdle(xmppServicesConfigureFailed);
			clearPin = true;
		}
		else
		{
			setCurrentStateIfNotInIdle(pinTranslationConfigured);
			VXF_LOG_DEBUG("Verifying server pin %s", masked(pin).c_str());
			const XMPPError verified = pinTranslationService.verifyAndSignIn();
			if (verified == xmppSignedIn && !newPin)
			{
				setCurrentStateIfNotInIdle(xmppServicesRunning);
				{
					std::lock_guard<std::recursive_mutex> lock(mutex);
					accountsOnline = true;
				}
				VXF_LOG_DEBUG("Server pin %s verified.", masked(pin).c_str());
				VXF_LOG_INFO("Server pin translator has been successfully started with server pin %s.", masked(pin).c_str());
				return xmppSignedIn;
			}
			if (verified == xmppSignedIn)
			{
				VXF_LOG_ERROR("Server pin %s is already taken, we must generate a new one", masked(pin).c_str());
				pin.clear();
				continue;
			}
			if (verified == xmppNotAuthorized)
			{
				VXF_LOG_INFO("Server pin %s is not registered yet, we will register it now", masked(pin).c_str());
				newPin = true;
				const XMPPError result = pinTranslationService.signIn(true);
				if (result == xmppSignedIn)
				{
					// Every server signs in with the same password: an account
					// that refused our registration but takes the password
					// belongs to another server.
					VXF_LOG_ERROR("Server pin %s is already taken, we must generate a new one", masked(pin).c_str());
					pin.clear();
					continue;
				}
				if (result == xmppRegistered)
				{
					VXF_LOG_INFO("Server pin %s registered.\nServer pin service is now running.", masked(pin).c_str());
					VXF_LOG_INFO("Storing pin %s to the local database", masked(pin).c_str());
					info->setServerPin(pin);
					setCurrentStateIfNotInIdle(xmppServicesRunning);
					std::lock_guard<std::recursive_mutex> lock(mutex);
					accountsOnline = true;
					return xmppSignedIn;
				}
				if (result == xmppNotAuthorized)
					VXF_LOG_ERROR("Previously verified server pin doesn't exist on the XMPP server for some reason");
				else if (result == xmppRegistrationFailed)
					VXF_LOG_ERROR("Couldn't finish registration of server pin account %s. Most probably the password was missing or incorrect", masked(pin).c_str());
				else
					VXF_LOG_ERROR("Can't sign in the pin translator service");
				setCurrentStateIfNotInIdle(xmppServicesSignInFailed);
				clearPin = true;
			}
			else
			{
				if (!waitBeforeRetry("server pin translator service"))
					break;
				continue;
			}
		}
		if (clearPin)
		{
			VXF_LOG_ERROR("Clearing server pin. We must generate a new one!");
			pin.clear();
		}
	}
	setCurrentStateIfNotInIdle(xmppServicesSignInFailed);
	return xmppGeneralError;
}

String XMPPServices::generateServerPin()
{
	seedRandom();
	return generateServerPin(Poco::UUIDGenerator::defaultGenerator().createOne(), [] { return std::rand(); });
}

String XMPPServices::generateServerPin(const Poco::UUID& uuid, const std::function<int()>& random)
{
	char bytes[16];
	uuid.copyTo(bytes);
	String pin;
	for (int i = 0; i < 9; ++i)
	{
		const int a = static_cast<signed char>(i <= 7 ? bytes[2 * i] : bytes[0]);
		const int b = static_cast<signed char>(i <= 7 ? bytes[2 * i + 1] : bytes[15]);
		const int s = a + b;
		int x = random();
		if (s != 0)
			x = x % s;
		if (x < 0)
			x = -x;
		pin += static_cast<char>('0' + x % 10);
	}
	return pin;
}

} } } // namespace Vornex::Tindral::Networking
