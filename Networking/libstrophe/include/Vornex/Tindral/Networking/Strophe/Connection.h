#ifndef Vornex_Tindral_Networking_Strophe_Connection_INCLUDED
#define Vornex_Tindral_Networking_Strophe_Connection_INCLUDED

#include "Vornex/Tindral/Networking/Strophe/EventLoop.h"

#include <strophe.h>

#include <atomic>
#include <functional>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Strophe {

class Connection
	/// One XMPP client connection on an event loop. Every operation runs on
	/// the loop thread.
	///
	/// The stream must be secured with STARTTLS, and the server's
	/// certificate is checked by the library against the trust store (the
	/// OpenSSL defaults, so SSL_CERT_FILE applies) and the JID's domain.
	/// Without registration the library signs in; with registration the
	/// account is first registered in-band on a raw stream that we secure
	/// ourselves, and when the server refuses or does not offer it, a
	/// normal sign-in follows on a fresh stream.
{
public:
	enum Event
	{
		REGISTERED = 0,   /// in-band registration succeeded
		CONNECTED = 1,    /// signed in and bound
		DISCONNECTED = 2  /// the connection ended (reported once)
	};

	typedef std::function<void(Connection&, Event, int error, int streamErrorType)> Handler;
		/// streamErrorType is -1 without a stream error, else the library's
		/// xmpp_error_type_t (XMPP_SE_CONFLICT for a resource conflict).

	static const char* const REGISTRATION_EMAIL;

	Connection(EventLoop& loop, const std::string& jid, const std::string& password);
	~Connection();
		/// Releases the library connection (ends it without an event).

	xmpp_conn_t* raw() const { return _conn; }
	EventLoop& loop() const { return _loop; }

	bool connect(const std::string& host, unsigned short port, bool registerFirst, const Handler& handler);
		/// Starts the connection to host (port 0: 5222); false when the
		/// library refused to start it.

	void disconnect();
		/// Closes the stream in order; the event follows.
	void forceDisconnect();
		/// Reports the disconnection at once (unless it was reported) and
		/// drops the library connection, which closes the socket.

	bool isAuthenticated() const { return _authenticated; }
	bool didAuthenticationFail() const;
	bool isRegistrationRunning() const { return _registrationRunning; }
	bool isTlsFailed() const { return _tlsFailed; }
	std::string boundJid() const;

	void send(xmpp_stanza_t* stanza);
	void sendRaw(const std::string& data);

private:
	Connection(const Connection&) = delete;
	Connection& operator=(const Connection&) = delete;

	bool newLibraryConnection();
	void releaseLibraryConnection();
	bool startClient();
	void report(Event event, int error, int streamErrorType);
	void failRegistrationStep(const char* message);
	void startRegistration();

	static void clientHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError, void* userdata);
	static void rawHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError, void* userdata);
	static int onFeatures(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
	static int onMissingFeatures(xmpp_conn_t* conn, void* userdata);
	static int onProceedTls(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
	static int onRegisterQuery(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
	static int onRegisterSend(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
	static int onMissingRegister(xmpp_conn_t* conn, void* userdata);

	EventLoop& _loop;
	xmpp_conn_t* _conn;
	std::string _jid;
	std::string _password;
	std::string _host;
	unsigned short _port;
	Handler _handler;
	bool _raw;
	bool _fallbackToSignIn;
	bool _reported;
	std::atomic<bool> _authenticated;
	std::atomic<bool> _registrationRunning;
	std::atomic<bool> _tlsFailed;
};

} } } } // namespace Vornex::Tindral::Networking::Strophe

#endif // Vornex_Tindral_Networking_Strophe_Connection_INCLUDED
