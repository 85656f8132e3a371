#include "Vornex/Tindral/Core/InfoUtil.h"

#include "Vornex/Foundation/Buffer.h"
#include "Vornex/Foundation/SingletonHolder.h"
#include "Vornex/Platform/SystemVersion.h"
#include "Vornex/Tindral/Core/ApplicationInfo.h"
#include "Vornex/Tindral/Core/BuildSettings.h"
#include "Vornex/Tindral/Core/ITrackerConfigurationRetriever.h"
#include "Vornex/Tindral/Core/IXMPPServerAddressRetriever.h"
#include "Vornex/Tindral/Network/X509CertificateGenerator.h"
#include "Vornex/Tindral/PathManager.h"

#include <Poco/Exception.h>
#include <Poco/Timestamp.h>
#include <Poco/UUIDGenerator.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

using Vornex::Foundation::AutoPtr;
using Vornex::Foundation::Buffer;
using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::Value;

namespace Vornex {
namespace Tindral {
namespace Core {

namespace {

const char KEY_EXTERNAL_ACCESS[] = "ExternalAccess";
const char KEY_PORT_MAPPING[] = "PortMapping";
const char KEY_USE_CUSTOM_INITIAL_PORT[] = "UseCustomInitialPort";
const char KEY_INITIAL_PORT[] = "InitialPort";
const char KEY_DISABLE_MISSING_CODEC_REPORT[] = "DisableMissingCodecReport";
const char KEY_SERVER_ID[] = "ServerId";
const char KEY_REGENERATED_REMOTE_SERVER_ID[] = "RegeneratedRemoteServerId";
const char KEY_SERVER_PIN[] = "ServerPin";
const char KEY_SERVER_PASSWORD_SALT[] = "ServerPasswordSalt";
const char KEY_X264_SETTINGS_OVERRIDE[] = "x264SettingsOverride";
const char KEY_DISABLE_CELLULAR_STREAM[] = "DisableCellularStream";
const char KEY_CERTIFICATE_PATH[] = "CertificatePath";
const char KEY_PRIVATE_KEY_PATH[] = "PrivateKeyPath";
const char KEY_MAX_REQUEST_BODY_SIZE[] = "MaxRequestBodySize";
const char KEY_REQUEST_HEAD_TIMEOUT[] = "RequestHeadTimeout";
const char KEY_FIRST_BYTE_TIMEOUT[] = "FirstByteTimeout";
const char KEY_REQUEST_BODY_TIMEOUT[] = "RequestBodyTimeout";
const char KEY_MAX_CONNECTIONS_PER_ADDRESS[] = "MaxConnectionsPerAddress";
const char KEY_MAX_STATE_STREAMS_PER_ADDRESS[] = "MaxStateStreamsPerAddress";
const char KEY_MAX_LIVE_SESSIONS_PER_ACCOUNT[] = "MaxLiveSessionsPerAccount";
const char KEY_MAX_LIVE_SESSIONS[] = "MaxLiveSessions";
const char KEY_LIVE_SESSION_IDLE_TIMEOUT[] = "LiveSessionIdleTimeout";
const char KEY_MAX_PROFILES_PER_LIST[] = "MaxProfilesPerList";
const char KEY_MAX_PLAYLIST_SEGMENTS[] = "MaxPlaylistSegments";
const int MAX_ASIDE_COPIES = 100;

struct CachedFileKeys
	/// The four keys under which one downloaded service file is kept.
{
	const char* text;
	const char* modificationTime;
	const char* pollingTime;
	const char* pollingInterval;
};

const CachedFileKeys XMPP_SERVER_LIST_KEYS = {
	"XMPPServerList", "XMPPServerListTimestamp", "XMPPServerListPollingTimestamp", "XMPPServerListPollingInterval"};
const CachedFileKeys TRACKER_CONFIGURATION_KEYS = {
	"trackerConfiguration", "trackerConfigurationTimestamp", "trackerConfigurationPollingTimestamp", "trackerConfigurationPollingInterval"};

const char INVALID_HASH[] = "invalid";

// One refresh per cached file at a time; a caller that finds one running
// goes on with the copy held instead of waiting for the network.
Poco::Mutex xmppRefresh;
Poco::Mutex trackerRefresh;

Vornex::Foundation::SingletonHolder<InfoUtil> holder;

String sha1Hex(const String& text)
{
	return Buffer(text.begin(), text.end()).SHA1();
}

// Generations of every InfoUtil's settings: a number is never used twice,
// so that a copy made for one object never passes for another's.
std::atomic<std::uint64_t> generations(0);

String newUUID()
{
	return Poco::UUIDGenerator::defaultGenerator().createOne().toString();
}

} // namespace

InfoUtil* InfoUtil::instance()
{
	return holder.get();
}

InfoUtil::InfoUtil():
	applicationName("Quillon"),
	applicationFolderName(ApplicationInfo::applicationFolderName()),
	_secureConnectionsSupported(true),
	_preferences(nullptr),
	_generation(++generations),
	_logFilePrefix(ApplicationInfo::logFilePrefix())
{
	_certificateGenerator = [this](const String& certificatePath, const String& privateKeyPath)
	{
		return Network::X509CertificateGenerator::generateCertificate(certificatePath, privateKeyPath,
			getPrivateKeyPassword(), Network::X509CertificateGenerator::keyBits());
	};
}

InfoUtil::~InfoUtil()
{
	delete _preferences;
}

// Identity and environment

String InfoUtil::computerName() const
{
	// This platform has no separate computer name: the host name stands for
	// it, looked up by each thread at most once a second (every JSON answer
	// carries it).
	thread_local Poco::Timestamp lookedUp(0);
	thread_local String known;
	if (lookedUp.isElapsed(1000000))
	{
		char name[128] = {0};
		known = ::gethostname(name, sizeof(name) - 1) == 0 ? String(name) : String();
		lookedUp.update();
	}
	return known;
}

double InfoUtil::serverVersionInternal() const
{
	return 201.0;
}

String InfoUtil::serverVersionPublic() const
{
	return "2.1.0";
}

String InfoUtil::operatingSystemName() const
{
	// Every JSON answer carries it: read the system's file once.
	static const String name = getVersionString("ProductName", "OS X");
	return name;
}

String InfoUtil::operatingSystemVersion() const
{
	static const String version = getVersionString("ProductVersion", "?");
	return version;
}

String getVersionString(const String& key, const String& defaultValue)
{
	std::string value;
	if (Vornex::Platform::SystemVersion::value(key, value))
		return String(value);
	return defaultValue;
}

// Settings

AutoPtr<Preferences::DictionaryItem> InfoUtil::preferencesDictionary()
{
	// What a caller does with the root is not known: it may change it.
	Poco::Mutex::ScopedLock lock(_mutex);
	changed();
	return settings();
}

AutoPtr<Preferences::DictionaryItem> InfoUtil::settings()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!_preferences)
	{
		_preferences = new Preferences(PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Application.prefs", false));
		// The file always holds the server's identity once written: an
		// empty one is damaged, and the new identity made now must not
		// pass unnoticed.
		if (_preferences->fileState() == Preferences::FILE_EMPTY)
		{
			VXF_LOG_ERROR("Settings file %s is empty; the server gets a new identity", _preferences->path().c_str());
			_preferences->keepEmptyFileAside();
		}
	}
	return _preferences->root();
}

bool InfoUtil::getBool(const char* key, bool defaultValue)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return settings()->getValue(key, Value(defaultValue)).boolValue();
}

String InfoUtil::getText(const char* key)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return settings()->getValue(key, Value(String())).stringValue();
}

Preferences::SaveResult InfoUtil::storeValue(const char* key, const Value& value)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	settings()->setValue(key, value);
	changed();
	return _preferences->trySave();
}

void InfoUtil::storeSetting(const char* key, const Value& value)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	AutoPtr<Preferences::DictionaryItem> root = settings();
	auto found = root->items->find(key);
	const bool had = found != root->items->end();
	const AutoPtr<Preferences::Item> previous = had ? found->second : AutoPtr<Preferences::Item>();
	if (storeValue(key, value) != Preferences::SAVE_FAILED)
		return;
	// What is in memory must be what the file holds.
	if (had)
		root->items[key] = previous;
	else
		root->items->erase(key);
	changed();
	throw Poco::WriteFileException("The setting could not be saved", _preferences->path());
}

bool InfoUtil::isExternalAccessAllowed()
{
	return getBool(KEY_EXTERNAL_ACCESS, true);
}

void InfoUtil::enableExternalAccess(bool enable)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (isExternalAccessAllowed() != enable)
		storeSetting(KEY_EXTERNAL_ACCESS, Value(enable));
}

bool InfoUtil::isPortMappingEnabled()
{
	return getBool(KEY_PORT_MAPPING, true);
}

void InfoUtil::enablePortMapping(bool enable)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (isPortMappingEnabled() != enable)
		storeSetting(KEY_PORT_MAPPING, Value(enable));
}

bool InfoUtil::useCustomInitialPort()
{
	return getBool(KEY_USE_CUSTOM_INITIAL_PORT, false);
}

void InfoUtil::setUseCustomInitialPort(bool use)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (useCustomInitialPort() != use)
		storeSetting(KEY_USE_CUSTOM_INITIAL_PORT, Value(use));
}

int InfoUtil::getCustomInitialPort()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return settings()->getValue(KEY_INITIAL_PORT, Value(static_cast<int>(DEFAULT_INITIAL_PORT))).intValue();
}

void InfoUtil::setCustomInitialPort(int port)
{
	if (port < MIN_CUSTOM_PORT || port > MAX_CUSTOM_PORT)
		throw Poco::InvalidArgumentException("The port must lie between 1024 and 65535", std::to_string(port));
	Poco::Mutex::ScopedLock lock(_mutex);
	const int effective = useCustomInitialPort() ? getCustomInitialPort() : static_cast<int>(DEFAULT_INITIAL_PORT);
	if (port != effective)
		storeSetting(KEY_INITIAL_PORT, Value(port));
}

int InfoUtil::getInitialPort()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return useCustomInitialPort() ? getCustomInitialPort() : static_cast<int>(DEFAULT_INITIAL_PORT);
}

bool InfoUtil::disableMissingCodecReport()
{
	return getBool(KEY_DISABLE_MISSING_CODEC_REPORT, false);
}

void InfoUtil::setDisableMissingCodecReport(bool disable)
{
	storeSetting(KEY_DISABLE_MISSING_CODEC_REPORT, Value(disable));
}

int InfoUtil::getPositiveInt(const char* key, int defaultValue)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	const int value = settings()->getValue(key, Value(defaultValue)).intValue();
	return value > 0 ? value : defaultValue;
}

int InfoUtil::getMaxRequestBodySize()
{
	return getPositiveInt(KEY_MAX_REQUEST_BODY_SIZE, DEFAULT_MAX_REQUEST_BODY_SIZE);
}

int InfoUtil::getRequestHeadTimeout()
{
	return getPositiveInt(KEY_REQUEST_HEAD_TIMEOUT, DEFAULT_REQUEST_HEAD_TIMEOUT_S);
}

int InfoUtil::getFirstByteTimeout()
{
	return getPositiveInt(KEY_FIRST_BYTE_TIMEOUT, DEFAULT_FIRST_BYTE_TIMEOUT_S);
}

int InfoUtil::getRequestBodyTimeout()
{
	return getPositiveInt(KEY_REQUEST_BODY_TIMEOUT, DEFAULT_REQUEST_BODY_TIMEOUT_S);
}

int InfoUtil::getMaxConnectionsPerAddress()
{
	return getPositiveInt(KEY_MAX_CONNECTIONS_PER_ADDRESS, DEFAULT_MAX_CONNECTIONS_PER_ADDRESS);
}

int InfoUtil::getMaxStateStreamsPerAddress()
{
	return getPositiveInt(KEY_MAX_STATE_STREAMS_PER_ADDRESS, DEFAULT_MAX_STATE_STREAMS_PER_ADDRESS);
}

int InfoUtil::getMaxLiveSessionsPerAccount()
{
	return getPositiveInt(KEY_MAX_LIVE_SESSIONS_PER_ACCOUNT, DEFAULT_MAX_LIVE_SESSIONS_PER_ACCOUNT);
}

int InfoUtil::getMaxLiveSessions()
{
	return getPositiveInt(KEY_MAX_LIVE_SESSIONS, DEFAULT_MAX_LIVE_SESSIONS);
}

int InfoUtil::getLiveSessionIdleTimeout()
{
	return getPositiveInt(KEY_LIVE_SESSION_IDLE_TIMEOUT, DEFAULT_LIVE_SESSION_IDLE_TIMEOUT_S);
}

int InfoUtil::getMaxProfilesPerList()
{
	return getPositiveInt(KEY_MAX_PROFILES_PER_LIST, DEFAULT_MAX_PROFILES_PER_LIST);
}

int InfoUtil::getMaxPlaylistSegments()
{
	return getPositiveInt(KEY_MAX_PLAYLIST_SEGMENTS, DEFAULT_MAX_PLAYLIST_SEGMENTS);
}

// Identifiers and PIN

String InfoUtil::privateServerId()
{
	return identity(PRIVATE_SERVER_ID);
}

String InfoUtil::makePrivateServerId()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	String id = getText(KEY_SERVER_ID);
	if (id.empty())
	{
		id = newUUID();
		storeValue(KEY_SERVER_ID, Value(id));
	}
	return id;
}

String InfoUtil::publicServerId()
{
	return identity(PUBLIC_SERVER_ID);
}

String InfoUtil::remoteServerId()
{
	return identity(REMOTE_SERVER_ID);
}

String InfoUtil::identity(IdentityValue which)
{
	// Every JSON answer carries these: each thread keeps its own copies,
	// and takes the lock (which the workers would otherwise queue for) only
	// after a change.
	thread_local Identity local;
	const std::uint64_t generation = _generation.load(std::memory_order_acquire);
	if (local.owner != this || local.generation != generation)
		local = Identity{this, generation, {}, {}};
	if (local.known[which])
		return local.values[which];
	Poco::Mutex::ScopedLock lock(_mutex);
	String value;
	switch (which)
	{
	case PRIVATE_SERVER_ID:
		value = makePrivateServerId();
		break;
	case PUBLIC_SERVER_ID:
		value = sha1Hex(makePrivateServerId() + "-public");
		break;
	case REMOTE_SERVER_ID:
	{
		const String regenerated = getText(KEY_REGENERATED_REMOTE_SERVER_ID);
		value = regenerated.empty() ? sha1Hex(makePrivateServerId() + "-private") : regenerated;
		break;
	}
	case SERVER_PASSWORD_SALT:
		value = makeServerPasswordSalt();
		break;
	case CERTIFICATE_HASH_2:
		value = makeCertificateHash2();
		break;
	case IDENTITY_VALUES:
		break;
	}
	// Making it may have stored what was missing: the other copies are then
	// of an older generation.
	const std::uint64_t now = _generation.load(std::memory_order_relaxed);
	if (now != local.generation)
		local = Identity{this, now, {}, {}};
	local.values[which] = value;
	local.known[which] = true;
	return value;
}

void InfoUtil::changed()
{
	_generation.store(++generations, std::memory_order_release);
}

void InfoUtil::regenerateRemoteServerId()
{
	const String id = sha1Hex(newUUID());
	storeValue(KEY_REGENERATED_REMOTE_SERVER_ID, Value(id));
}

String InfoUtil::serverPin()
{
	return getText(KEY_SERVER_PIN);
}

void InfoUtil::setServerPin(const String& pin)
{
	if (pin == serverPin())
		return;
	storeValue(KEY_SERVER_PIN, Value(pin));

	// The server reads settings while it announces its state, so it is
	// told only after the lock is released.
	ServerStateChangedHandler handler;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		handler = _serverStateChangedHandler;
	}
	if (handler)
		handler();
}

// Password salt

String InfoUtil::serverPasswordSalt()
{
	return identity(SERVER_PASSWORD_SALT);
}

String InfoUtil::makeServerPasswordSalt()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (!settings()->items.contains(KEY_SERVER_PASSWORD_SALT))
		storeValue(KEY_SERVER_PASSWORD_SALT, Value(newUUID()));
	return getText(KEY_SERVER_PASSWORD_SALT);
}

void InfoUtil::regenerateServerPasswordSalt()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	settings()->items->erase(KEY_SERVER_PASSWORD_SALT);
	changed();
	_preferences->save();
}

// One-shot settings

String InfoUtil::getAndClearX264SettingsOverride(bool& present)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	settings();
	_preferences->reload();
	changed();
	AutoPtr<Preferences::DictionaryItem> root = settings();
	present = root->items.contains(KEY_X264_SETTINGS_OVERRIDE);
	const String value = root->getValue(KEY_X264_SETTINGS_OVERRIDE, Value(String())).stringValue();
	// Written back at once: a key left in the file would be moved again on
	// the next start, over whatever was set since.
	if (present)
	{
		root->items->erase(KEY_X264_SETTINGS_OVERRIDE);
		_preferences->save();
	}
	return value;
}

bool InfoUtil::getAndClearDisableCellularStream(bool& present)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	settings();
	_preferences->reload();
	changed();
	AutoPtr<Preferences::DictionaryItem> root = settings();
	present = root->items.contains(KEY_DISABLE_CELLULAR_STREAM);
	const bool value = root->getValue(KEY_DISABLE_CELLULAR_STREAM, Value(false)).boolValue();
	if (present)
	{
		root->items->erase(KEY_DISABLE_CELLULAR_STREAM);
		_preferences->save();
	}
	return value;
}

// Not stored

bool InfoUtil::areSecureConnectionsSupported() const
{
	return _secureConnectionsSupported;
}

void InfoUtil::setAreSecureConnectionsSupported(bool supported)
{
	_secureConnectionsSupported = supported;
}

String InfoUtil::logFilePrefix() const
{
	return _logFilePrefix;
}

void InfoUtil::setLogFilePrefix(const String& prefix)
{
	_logFilePrefix = prefix;
}

// Certificate and verification values

String InfoUtil::certificateFolder()
{
	return PathManager::instance()->getPath(PathManager::PATH_APPLICATION_SUPPORT, "Data/Certificate/", true);
}

bool InfoUtil::isUsableFile(const String& path)
{
	struct stat st;
	return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= MIN_CREDENTIAL_FILE_SIZE;
}

bool InfoUtil::generateCertificate()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	const String folder = certificateFolder();
	const String privateKeyPath = folder + "key.pem";
	const String certificatePath = folder + "cert.pem";

	bool generated = false;
	for (int attempt = 0; attempt < CERTIFICATE_ATTEMPTS && !generated; ++attempt)
	{
		VXF_LOG_INFO("Generating private key and certificate, retry %d", attempt);
		if (!_certificateGenerator(certificatePath, privateKeyPath))
		{
			VXF_LOG_ERROR("generateCertificate() failed");
			continue;
		}

		struct stat st;
		if (::stat(certificatePath.c_str(), &st) != 0)
		{
			VXF_LOG_ERROR("Certificate file doesn't exist!");
			continue;
		}
		if (st.st_size < MIN_CREDENTIAL_FILE_SIZE)
		{
			VXF_LOG_ERROR("Certificate file has incorrect size (%d bytes)", static_cast<int>(st.st_size));
			continue;
		}
		if (::stat(privateKeyPath.c_str(), &st) != 0)
		{
			VXF_LOG_ERROR("Private Key file doesn't exist!");
			continue;
		}
		if (st.st_size < MIN_CREDENTIAL_FILE_SIZE)
		{
			VXF_LOG_ERROR("Private Key file has incorrect size (%d bytes)", static_cast<int>(st.st_size));
			continue;
		}
		VXF_LOG_INFO("Private key and certificate files have been successfully generated");
		generated = true;
	}

	// The paths are recorded even after failed attempts; the TLS set-up then
	// meets unusable files and the next look-up tries again.
	settings()->setValue(KEY_CERTIFICATE_PATH, Value(certificatePath));
	settings()->setValue(KEY_PRIVATE_KEY_PATH, Value(privateKeyPath));
	changed();
	_preferences->save();
	return generated;
}

bool InfoUtil::replaceDamagedCredentials()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	const String certificatePath = getText(KEY_CERTIFICATE_PATH);
	const String privateKeyPath = getText(KEY_PRIVATE_KEY_PATH);
	VXF_LOG_ERROR("The certificate or key cannot be loaded; making a new pair");
	const auto keepAside = [this](const String& path)
	{
		for (int n = 0; n < MAX_ASIDE_COPIES; ++n)
		{
			const std::string aside = path + ".unreadable" + (n == 0 ? std::string() : "." + std::to_string(n));
			struct stat st;
			if (::lstat(aside.c_str(), &st) == 0)
				continue;
			if (::rename(path.c_str(), aside.c_str()) == 0)
				VXF_LOG_ERROR("The unreadable credential file has been kept as %s", aside.c_str());
			return;
		}
		VXF_LOG_ERROR("The unreadable credential file %s could not be kept aside", path.c_str());
	};
	if (!certificatePath.empty())
		keepAside(certificatePath);
	if (!privateKeyPath.empty())
		keepAside(privateKeyPath);
	_certificateHash.clear();
	changed();
	return generateCertificate();
}

bool InfoUtil::getCredentialsLocation(String& certificatePath, String& privateKeyPath)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	certificatePath = getText(KEY_CERTIFICATE_PATH);
	privateKeyPath = getText(KEY_PRIVATE_KEY_PATH);
	if (!isUsableFile(certificatePath))
		certificatePath.clear();
	if (!isUsableFile(privateKeyPath))
		privateKeyPath.clear();
	if (certificatePath.empty() || privateKeyPath.empty())
	{
		generateCertificate();
		certificatePath = getText(KEY_CERTIFICATE_PATH);
		privateKeyPath = getText(KEY_PRIVATE_KEY_PATH);
	}
	return true;
}

String InfoUtil::getPrivateKeyPassword() const
{
	return BuildSettings::privateKeyPassphrase();
}

String InfoUtil::getCertificateHash()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_certificateHash.empty())
	{
		String certificatePath;
		String privateKeyPath;
		getCredentialsLocation(certificatePath, privateKeyPath);
		if (!Network::X509CertificateGenerator::generateCertificateHash(certificatePath, _certificateHash))
			_certificateHash = INVALID_HASH;
	}
	return _certificateHash;
}

String InfoUtil::getCertificateHash2()
{
	return identity(CERTIFICATE_HASH_2);
}

String InfoUtil::makeCertificateHash2()
{
	// Computed once per certificate hash.
	Poco::Mutex::ScopedLock lock(_mutex);
	const String hash = getCertificateHash();
	if (_certificateHash2.empty() || _certificateHash2Source != hash)
	{
		_certificateHash2 = sha1Hex(BuildSettings::verificationPrefix() + hash + BuildSettings::verificationSuffix());
		_certificateHash2Source = hash;
	}
	return _certificateHash2;
}

// Cached service configuration

namespace {

template <class Retriever, class SetCopy, class Poll, class GetCopy>
bool refreshCachedFile(InfoUtil& info, Poco::Mutex& mutex, Poco::Mutex& refreshing, const CachedFileKeys& keys, Retriever* retriever,
	SetCopy setCopy, Poll poll, GetCopy getCopy)
	/// Seeds the retriever with the stored copy, lets it poll and stores
	/// what a successful poll left it with; true when something must be
	/// saved. The settings lock is held only to read and to store, never
	/// across the retriever's network requests.
{
	if (!refreshing.tryLock())
		return false;
	struct Unlock
	{
		Poco::Mutex& mutex;
		~Unlock() { mutex.unlock(); }
	} unlock{refreshing};
	String text;
	String modificationTime;
	String pollingTime;
	int pollingHours = 0;
	{
		Poco::Mutex::ScopedLock lock(mutex);
		AutoPtr<Preferences::DictionaryItem> root = info.preferencesDictionary();
		text = root->getValue(keys.text, Value(String())).stringValue();
		modificationTime = root->getValue(keys.modificationTime, Value(String())).stringValue();
		pollingTime = root->getValue(keys.pollingTime, Value(String())).stringValue();
		pollingHours = root->getValue(keys.pollingInterval, Value(0)).intValue();
	}

	if (!text.empty())
		(retriever->*setCopy)(text, modificationTime, pollingTime, pollingHours);
	if (!(retriever->*poll)())
		return false;

	(retriever->*getCopy)(text, modificationTime, pollingTime, pollingHours);
	Poco::Mutex::ScopedLock lock(mutex);
	AutoPtr<Preferences::DictionaryItem> root = info.preferencesDictionary();
	root->setValue(keys.text, Value(text));
	root->setValue(keys.modificationTime, Value(modificationTime));
	root->setValue(keys.pollingTime, Value(pollingTime));
	root->setValue(keys.pollingInterval, Value(pollingHours));
	return true;
}

} // namespace

List<String> InfoUtil::xmppServerAddresses(const String& id)
{
	IXMPPServerAddressRetriever* retriever = nullptr;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		if (!_xmppRetrieverProvider)
			return List<String>();
		retriever = _xmppRetrieverProvider();
		if (!retriever)
			return List<String>();
	}
	if (refreshCachedFile(*this, _mutex, xmppRefresh, XMPP_SERVER_LIST_KEYS, retriever,
			&IXMPPServerAddressRetriever::setServerList, &IXMPPServerAddressRetriever::downloadServerList,
			&IXMPPServerAddressRetriever::getServerList))
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		_preferences->save();
	}
	return retriever->getServerAddressCandidates(id);
}

void InfoUtil::updateTrackerConfiguration()
{
	ITrackerConfigurationRetriever* retriever = nullptr;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		if (_trackerRetrieverProvider)
			retriever = _trackerRetrieverProvider();
	}
	if (!retriever)
		return;
	if (refreshCachedFile(*this, _mutex, trackerRefresh, TRACKER_CONFIGURATION_KEYS, retriever,
			&ITrackerConfigurationRetriever::setConfiguration, &ITrackerConfigurationRetriever::downloadConfiguration,
			&ITrackerConfigurationRetriever::getConfiguration))
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		_preferences->save();
	}
}

List<String> InfoUtil::trackerServerAddresses()
{
	updateTrackerConfiguration();
	ITrackerConfigurationRetriever* retriever = nullptr;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		if (_trackerRetrieverProvider)
			retriever = _trackerRetrieverProvider();
	}
	return retriever ? retriever->getAddresses() : List<String>();
}

bool InfoUtil::isTrackerServiceAllowed()
{
	updateTrackerConfiguration();
	ITrackerConfigurationRetriever* retriever = nullptr;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		if (_trackerRetrieverProvider)
			retriever = _trackerRetrieverProvider();
	}
	// Without a configuration the tracker service is allowed.
	return retriever ? retriever->isTrackerServiceAllowed() : true;
}

// Wiring

void InfoUtil::setCertificateGenerator(const CertificateGenerator& generator)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_certificateGenerator = generator;
}

void InfoUtil::setXMPPServerAddressRetrieverProvider(const XMPPServerAddressRetrieverProvider& provider)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_xmppRetrieverProvider = provider;
}

void InfoUtil::setTrackerConfigurationRetrieverProvider(const TrackerConfigurationRetrieverProvider& provider)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_trackerRetrieverProvider = provider;
}

void InfoUtil::setServerStateChangedHandler(const ServerStateChangedHandler& handler)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_serverStateChangedHandler = handler;
}

} } } // namespace Vornex::Tindral::Core
