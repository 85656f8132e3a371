#ifndef Vornex_Tindral_Core_InfoUtil_INCLUDED
#define Vornex_Tindral_Core_InfoUtil_INCLUDED

#include "Vornex/Foundation/AutoPtr.h"
#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Core/Preferences.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace Vornex {
namespace Tindral {
namespace Core {

class IXMPPServerAddressRetriever;
class ITrackerConfigurationRetriever;

class InfoUtil
	/// What makes this server this server: its identifiers, PIN and
	/// password salt, versions, the names of the computer and the operating
	/// system, its certificate files and the values derived from them, and
	/// the application settings. The settings live in "Application.prefs"
	/// in the application-support folder; every access goes through this
	/// class and its one recursive mutex, which is also held across
	/// certificate generation. The identifiers, the salt and the
	/// verification value are read from a copy of each thread's own, made
	/// again after any change of the settings. The refreshes of the cached service
	/// configuration hold it only to read and store the copy, never while
	/// they download; one refresh per file runs at a time, and a caller that
	/// finds one running goes on with the copy held.
	///
	/// Lock order: a server's own mutex before this one; nothing called
	/// with this mutex held calls into a server.
{
	VXF_LOGGING_CATEGORY("core.infoUtil")

public:
	typedef std::function<bool(const Vornex::Foundation::String& certificatePath, const Vornex::Foundation::String& privateKeyPath)> CertificateGenerator;
	typedef std::function<IXMPPServerAddressRetriever*()> XMPPServerAddressRetrieverProvider;
	typedef std::function<ITrackerConfigurationRetriever*()> TrackerConfigurationRetrieverProvider;
	typedef std::function<void()> ServerStateChangedHandler;

	enum
	{
		DEFAULT_INITIAL_PORT = 45633,
		MIN_CUSTOM_PORT = 1024,
		MAX_CUSTOM_PORT = 65535,
		MIN_CREDENTIAL_FILE_SIZE = 100, /// bytes a certificate or key file needs to count as usable
		CERTIFICATE_ATTEMPTS = 5,
		DEFAULT_MAX_REQUEST_BODY_SIZE = 16 * 1024 * 1024,
		DEFAULT_REQUEST_HEAD_TIMEOUT_S = 10,
		DEFAULT_FIRST_BYTE_TIMEOUT_S = 5,
		DEFAULT_REQUEST_BODY_TIMEOUT_S = 60,
		DEFAULT_MAX_CONNECTIONS_PER_ADDRESS = 16,
		DEFAULT_MAX_STATE_STREAMS_PER_ADDRESS = 8,
		DEFAULT_MAX_LIVE_SESSIONS_PER_ACCOUNT = 4,
		DEFAULT_MAX_LIVE_SESSIONS = 16,
		DEFAULT_LIVE_SESSION_IDLE_TIMEOUT_S = 120,
		DEFAULT_MAX_PROFILES_PER_LIST = 8,
		DEFAULT_MAX_PLAYLIST_SEGMENTS = 30000
	};

	static InfoUtil* instance();
		/// The process-wide object, created on first use. Throws
		/// Poco::NotFoundException once released at process exit.

	InfoUtil();
		/// Touches no file; "Application.prefs" is opened on first use.

	~InfoUtil();
		/// Frees the settings without saving.

	// Identity and environment

	Vornex::Foundation::String computerName() const;
		/// The host name (at most 127 characters).
	double serverVersionInternal() const;
		/// 201.0
	Vornex::Foundation::String serverVersionPublic() const;
		/// "2.1.0"
	Vornex::Foundation::String operatingSystemName() const;
		/// The system's name, "OS X" when unknown.
	Vornex::Foundation::String operatingSystemVersion() const;
		/// The system's version, "?" when unknown.

	// Settings

	bool isExternalAccessAllowed();
	void enableExternalAccess(bool enable);
	bool isPortMappingEnabled();
	void enablePortMapping(bool enable);
	bool useCustomInitialPort();
	void setUseCustomInitialPort(bool use);
	int getCustomInitialPort();
	void setCustomInitialPort(int port);
		/// Refuses a port outside MIN_CUSTOM_PORT to 65535
		/// (Poco::InvalidArgumentException); throws Poco::WriteFileException
		/// when the setting could not be saved, keeping the previous one.
	int getInitialPort();
		/// The public server's first port: the custom port when
		/// useCustomInitialPort(), else 45633.
	bool disableMissingCodecReport();
	void setDisableMissingCodecReport(bool disable);

	// Bounds of outside requests ("Application.prefs"; a missing or
	// non-positive value reads as its default)
	int getMaxRequestBodySize();
		/// Bytes of a JSON call's body ("MaxRequestBodySize", 16 MiB).
	int getRequestHeadTimeout();
		/// Seconds for a request's line and headers ("RequestHeadTimeout", 10).
	int getFirstByteTimeout();
		/// Seconds from connect to the first byte, and for the TLS handshake
		/// ("FirstByteTimeout", 5).
	int getRequestBodyTimeout();
		/// Seconds for a request's body after its head ("RequestBodyTimeout", 60).
	int getMaxConnectionsPerAddress();
		/// Requests of one client address served at once
		/// ("MaxConnectionsPerAddress", 16).
	int getMaxStateStreamsPerAddress();
		/// Open "/managerState" streams of one client address
		/// ("MaxStateStreamsPerAddress", 8).

	// Bounds of live playback (same rule)
	int getMaxLiveSessionsPerAccount();
		/// Live sessions of one account ("MaxLiveSessionsPerAccount", 4).
	int getMaxLiveSessions();
		/// Live sessions of all accounts ("MaxLiveSessions", 16).
	int getLiveSessionIdleTimeout();
		/// Seconds without a request after which a live session stops its
		/// transcoders until its next request ("LiveSessionIdleTimeout", 120).
	int getMaxProfilesPerList();
		/// Distinct entries of one profile list of a playback request
		/// ("MaxProfilesPerList", 8).
	int getMaxPlaylistSegments();
		/// Segments one media playlist lists ("MaxPlaylistSegments", 30000).

	Vornex::Foundation::AutoPtr<Preferences::DictionaryItem> preferencesDictionary();
		/// The root of "Application.prefs", opening the file on first use.
		/// Callers hold the mutex. Taken as a change: the identity copies are
		/// made again.

	// Identifiers and PIN

	Vornex::Foundation::String privateServerId();
		/// A UUID made and stored on first use; it never changes.
	Vornex::Foundation::String publicServerId();
		/// SHA-1 of privateServerId() + "-public", 40 lower-case hex digits.
	Vornex::Foundation::String remoteServerId();
		/// The regenerated id when there is one, else SHA-1 of
		/// privateServerId() + "-private".
	void regenerateRemoteServerId();
		/// Stores the SHA-1 of a fresh UUID as the remote id.
	Vornex::Foundation::String serverPin();
	void setServerPin(const Vornex::Foundation::String& pin);
		/// Stores a changed PIN, then (without the lock) calls the server
		/// state handler.

	// Password salt

	Vornex::Foundation::String serverPasswordSalt();
		/// The stored salt; a new UUID is made and stored when there is none.
	void regenerateServerPasswordSalt();
		/// Removes the salt, so the next read makes a new one.

	// One-shot settings

	Vornex::Foundation::String getAndClearX264SettingsOverride(bool& present);
		/// Reloads the file, takes "x264SettingsOverride" and, when it was
		/// there, erases it and saves the file.
	bool getAndClearDisableCellularStream(bool& present);
		/// The same for "DisableCellularStream".

	// Not stored

	bool areSecureConnectionsSupported() const;
	void setAreSecureConnectionsSupported(bool supported);
	Vornex::Foundation::String logFilePrefix() const;
	void setLogFilePrefix(const Vornex::Foundation::String& prefix);

	// Certificate and verification values

	bool generateCertificate();
		/// Makes new "key.pem" and "cert.pem" in "Data/Certificate/" (up to 5
		/// attempts) and records their paths. True when an attempt produced
		/// both files.
	bool replaceDamagedCredentials();
		/// Keeps the certificate and key files aside (".unreadable", as the
		/// settings files) and makes a new pair; the certificate hash is
		/// computed anew. True when the new pair was made.
	bool getCredentialsLocation(Vornex::Foundation::String& certificatePath, Vornex::Foundation::String& privateKeyPath);
		/// The paths of usable certificate and key files (at least 100
		/// bytes each), making new ones when either is not usable. Always
		/// true.
	Vornex::Foundation::String getPrivateKeyPassword() const;
		/// The key file's pass phrase (a build setting). Never log it.
	Vornex::Foundation::String getCertificateHash();
		/// The certificate hash (40 lower-case hex digits), or "invalid";
		/// computed once per process.
	Vornex::Foundation::String getCertificateHash2();
		/// The verification value: SHA-1 of the verification prefix, the
		/// certificate hash and the verification suffix.

	// Cached service configuration

	Vornex::Foundation::List<Vornex::Foundation::String> xmppServerAddresses(const Vornex::Foundation::String& id);
		/// Refreshes the XMPP server list and returns the candidates for id.
	void updateTrackerConfiguration();
		/// Refreshes the tracker configuration.
	Vornex::Foundation::List<Vornex::Foundation::String> trackerServerAddresses();
	bool isTrackerServiceAllowed();
		/// True when no tracker configuration retriever is installed.

	// Wiring by the subsystems that own the collaborators

	void setCertificateGenerator(const CertificateGenerator& generator);
		/// Replaces X509CertificateGenerator::generateCertificate.
	void setXMPPServerAddressRetrieverProvider(const XMPPServerAddressRetrieverProvider& provider);
		/// Installs the XMPP server list's retriever (its instance()).
	void setTrackerConfigurationRetrieverProvider(const TrackerConfigurationRetrieverProvider& provider);
		/// Installs the tracker configuration's retriever (its instance()).
	void setServerStateChangedHandler(const ServerStateChangedHandler& handler);
		/// What setServerPin() calls after a change: the public server's
		/// onStateChanged().

	const Vornex::Foundation::String applicationName;
		/// "Quillon", the name shown to users.
	const Vornex::Foundation::String applicationFolderName;
		/// The application's folder name, ApplicationInfo's.

private:
	InfoUtil(const InfoUtil&) = delete;
	InfoUtil& operator=(const InfoUtil&) = delete;

	int getPositiveInt(const char* key, int defaultValue);
	bool getBool(const char* key, bool defaultValue);
	Vornex::Foundation::String getText(const char* key);
	Preferences::SaveResult storeValue(const char* key, const Model::Value& value);
		/// Sets and saves; the value stays set in memory whatever the
		/// result (identities must not change within a run).
	void storeSetting(const char* key, const Model::Value& value);
		/// Sets and saves a setting that a client changes. When the file
		/// could not be written the previous value comes back and
		/// Poco::WriteFileException is thrown; without a folder for the
		/// file the value is kept in memory.
	static bool isUsableFile(const Vornex::Foundation::String& path);
	Vornex::Foundation::String certificateFolder();

	enum IdentityValue
	{
		PRIVATE_SERVER_ID,
		PUBLIC_SERVER_ID,
		REMOTE_SERVER_ID,
		SERVER_PASSWORD_SALT,
		CERTIFICATE_HASH_2,
		IDENTITY_VALUES
	};

	struct Identity
		/// A thread's copies of the values every JSON answer carries, as of
		/// one generation of the settings; each is made on first use.
	{
		const InfoUtil* owner = nullptr;
		std::uint64_t generation = 0;
		Vornex::Foundation::String values[IDENTITY_VALUES];
		bool known[IDENTITY_VALUES] = {};
	};

	Vornex::Foundation::String identity(IdentityValue which);
		/// The calling thread's copy, made again when the settings changed.
	void changed();
		/// Under the mutex, after a change of the settings or the certificate.
	Vornex::Foundation::AutoPtr<Preferences::DictionaryItem> settings();
		/// The root, for reads and the changes this class announces itself.
	Vornex::Foundation::String makePrivateServerId();
	Vornex::Foundation::String makeServerPasswordSalt();
	Vornex::Foundation::String makeCertificateHash2();
		/// Under the mutex: the values as the settings hold them, stored
		/// first when missing.

	std::atomic<bool> _secureConnectionsSupported;
	Vornex::Foundation::String _certificateHash;
	Vornex::Foundation::String _certificateHash2;
	Vornex::Foundation::String _certificateHash2Source;
	Preferences* _preferences;
	std::atomic<std::uint64_t> _generation;
	Poco::Mutex _mutex;
	Vornex::Foundation::String _logFilePrefix;

	CertificateGenerator _certificateGenerator;
	XMPPServerAddressRetrieverProvider _xmppRetrieverProvider;
	TrackerConfigurationRetrieverProvider _trackerRetrieverProvider;
	ServerStateChangedHandler _serverStateChangedHandler;
};

Vornex::Foundation::String getVersionString(const Vornex::Foundation::String& key, const Vornex::Foundation::String& defaultValue);
	/// One entry of the system's version information ("ProductName",
	/// "ProductVersion"), or the default.

} } } // namespace Vornex::Tindral::Core

#endif // Vornex_Tindral_Core_InfoUtil_INCLUDED
