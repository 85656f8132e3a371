#ifndef Vornex_Tindral_Networking_ServerConnectionConfiguration_INCLUDED
#define Vornex_Tindral_Networking_ServerConnectionConfiguration_INCLUDED

#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"

#include <Poco/SharedPtr.h>

namespace Poco {
namespace Net {
class HTTPClientSession;
} }

namespace Vornex {
namespace Tindral {
namespace Networking {

class ServerConnectionConfiguration
	/// Where and as whom the menu-bar application talks to its local server,
	/// and the sending of one JSON request there:
	///
	///     ServerConnectionConfiguration configuration("127.0.0.1", 0.0, "UI", "",
	///         InfoUtil::instance()->getCertificateHash2());
	///     String reply;
	///     if (configuration.sendRequest(body, reply))
	///         ...
	///
	/// A copy has the same host, client fields and configured port
	/// (setPort), but no session.
{
	VXF_LOGGING_CATEGORY("client.serverProcedureCall")

public:
	enum
	{
		DEFAULT_PORT = 45601,
		LAST_PORT = 45610
	};

	ServerConnectionConfiguration();
		/// 127.0.0.1, version 0.0, client id "UI", empty password and
		/// verification value, port 45601.

	ServerConnectionConfiguration(const Vornex::Foundation::String& serverHostName, double clientVersion,
		const Vornex::Foundation::String& clientId, const Vornex::Foundation::String& password,
		const Vornex::Foundation::String& certificateHash2);
		/// Port 45601.

	ServerConnectionConfiguration(const ServerConnectionConfiguration& other);
	ServerConnectionConfiguration& operator=(const ServerConnectionConfiguration& other);
		/// Take the host, client fields and configured port; the session is
		/// dropped.

	~ServerConnectionConfiguration();

	void setPort(int port);
		/// The local server's port (its bound one); copies keep it.

	bool getNextPort();
		/// Steps the port by one; true when it was below 45610 before.

	bool sendRequest(const Vornex::Foundation::String& requestBody, Vornex::Foundation::String& replyBody);
		/// POSTs requestBody to "/json-1.0" on host and port (https when the
		/// server supports secure connections, else http) through Poco's
		/// process-wide session factory. True when a reply with the content
		/// type "application/json" (exactly) came back; its body is then in
		/// replyBody. Errors are logged; nothing is retried.

	const Vornex::Foundation::String& serverHostName() const;
	double clientVersion() const;
	const Vornex::Foundation::String& clientId() const;
	const Vornex::Foundation::String& password() const;
	const Vornex::Foundation::String& certificateHash2() const;
	int lastPort() const;

private:
	Vornex::Foundation::String _serverHostName;
	double _clientVersion;
	Vornex::Foundation::String _clientId;
	Vornex::Foundation::String _password;
	Vornex::Foundation::String _certificateHash2;
	Poco::SharedPtr<Poco::Net::HTTPClientSession> _clientSession;
	int _lastPort;
	int _port;
};

} } } // namespace Vornex::Tindral::Networking

#endif // Vornex_Tindral_Networking_ServerConnectionConfiguration_INCLUDED
