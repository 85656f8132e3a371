#ifndef Vornex_Tindral_Network_NetworkSettingsInitializer_INCLUDED
#define Vornex_Tindral_Network_NetworkSettingsInitializer_INCLUDED

#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/Mutex.h>

namespace Vornex {
namespace Tindral {
namespace Network {

class NetworkSettingsInitializer
	/// Prepares, once per process, the TLS layer of the HTTP servers and
	/// clients: the server context with the server's own certificate and
	/// key, the client context of every outgoing HTTPS request, and the
	/// "http" and "https" schemes of Poco's HTTP session factory. Records
	/// in InfoUtil whether TLS server connections are available.
	///
	/// Both contexts use the cipher list "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH"
	/// and a verification depth of 9. The server context asks for a client
	/// certificate but does not require one. The client context verifies
	/// servers against the system's trust store and accepts, beyond that,
	/// only a certificate whose hash is this server's own.
{
	VXF_LOGGING_CATEGORY("network.settingsInitializer")

public:
	static NetworkSettingsInitializer* instance();
		/// The process-wide initializer; never destroyed.

	bool initialize(bool withServer);
		/// Sets the layer up unless an earlier call succeeded: registers
		/// "http", then with withServer the server context (false on
		/// failure) and the client context; without it only the client
		/// context, recording that secure connections are unsupported.
		/// True when the contexts are in place. Exceptions of the
		/// credential look-up pass to the caller.

	bool uninitialize();
		/// Shuts Poco's TLS layer down and clears the done mark; true.

	bool initializeSSLClientContext();
		/// Installs the default client context and registers "https"; the
		/// XMPP side calls it for its own connections. False, logged, when
		/// the context cannot be made.

private:
	NetworkSettingsInitializer();
	~NetworkSettingsInitializer();
	NetworkSettingsInitializer(const NetworkSettingsInitializer&) = delete;
	NetworkSettingsInitializer& operator=(const NetworkSettingsInitializer&) = delete;

	bool initializeSSLServerContext();

	Poco::FastMutex _mutex;
	bool _done;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_NetworkSettingsInitializer_INCLUDED
