#include "Vornex/Tindral/Networking/Strophe/Connection.h"

#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"
#include "Vornex/Tindral/Networking/Strophe/StanzaText.h"

#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace Strophe {

namespace {

const char* const NS_REGISTER_FEATURE = "http://jabber.org/features/iq-register";
const unsigned long STEP_TIMEOUT = 15000;
const long CONNECTION_FLAGS = XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM;

void logMessage(int level, const char* message)
{
	AccountManagement::XMPPLogger::instance().log(level, "xmpp", message);
}

bool equals(const char* a, const char* b)
{
	return a && b && std::strcmp(a, b) == 0;
}

xmpp_stanza_t* element(xmpp_ctx_t* ctx, const char* name, const char* ns, const char* text = nullptr)
{
	xmpp_stanza_t* stanza = xmpp_stanza_new(ctx);
	xmpp_stanza_set_name(stanza, name);
	if (ns)
		xmpp_stanza_set_ns(stanza, ns);
	if (text)
	{
		xmpp_stanza_t* body = xmpp_stanza_new(ctx);
		xmpp_stanza_set_text(body, text);
		xmpp_stanza_add_child(stanza, body);
		xmpp_stanza_release(body);
	}
	return stanza;
}

void addChild(xmpp_stanza_t* parent, xmpp_stanza_t* child)
{
	xmpp_stanza_add_child(parent, child);
	xmpp_stanza_release(child);
}

} // namespace

// The library's form field "email" wants some value; the account needs none.
const char* const Connection::REGISTRATION_EMAIL = "xmpp@service.invalid";

Connection::Connection(EventLoop& loop, const std::string& jid, const std::string& password):
	_loop(loop),
	_conn(nullptr),
	_jid(jid),
	_password(password),
	_port(5222),
	_raw(false),
	_fallbackToSignIn(false),
	_reported(false),
	_authenticated(false),
	_registrationRunning(false),
	_tlsFailed(false)
{
}

Connection::~Connection()
{
	releaseLibraryConnection();
}

bool Connection::newLibraryConnection()
{
	releaseLibraryConnection();
	_loop.resetAuthenticationFailed();
	_conn = xmpp_conn_new(_loop.context());
	if (!_conn)
		return false;
	xmpp_conn_set_flags(_conn, CONNECTION_FLAGS);
	xmpp_conn_set_jid(_conn, _jid.c_str());
	xmpp_conn_set_pass(_conn, _password.c_str());
	return true;
}

void Connection::releaseLibraryConnection()
{
	if (!_conn)
		return;
	// Callbacks that the release raises find _conn changed and do nothing.
	xmpp_conn_t* conn = _conn;
	_conn = nullptr;
	xmpp_conn_release(conn);
}

bool Connection::connect(const std::string& host, unsigned short port, bool registerFirst, const Handler& handler)
{
	_host = host;
	_port = port ? port : 5222;
	_handler = handler;
	_reported = false;
	_authenticated = false;
	_registrationRunning = false;
	_tlsFailed = false;
	_fallbackToSignIn = false;
	_raw = registerFirst;
	if (!newLibraryConnection())
		return false;
	if (!_raw)
		return startClient();
	if (xmpp_connect_raw(_conn, _host.c_str(), _port, &Connection::rawHandler, this) != XMPP_EOK)
	{
		releaseLibraryConnection();
		return false;
	}
	return true;
}

bool Connection::startClient()
{
	_raw = false;
	if (xmpp_connect_client(_conn, _host.c_str(), _port, &Connection::clientHandler, this) != XMPP_EOK)
	{
		releaseLibraryConnection();
		return false;
	}
	return true;
}

void Connection::disconnect()
{
	if (_conn && !xmpp_conn_is_disconnected(_conn))
		xmpp_disconnect(_conn);
}

void Connection::forceDisconnect()
{
	_fallbackToSignIn = false;
	report(DISCONNECTED, 0, -1);
	releaseLibraryConnection();
}

bool Connection::didAuthenticationFail() const
{
	return _loop.authenticationFailed();
}

std::string Connection::boundJid() const
{
	const char* jid = _conn ? xmpp_conn_get_bound_jid(_conn) : nullptr;
	return jid ? jid : "";
}

void Connection::send(xmpp_stanza_t* stanza)
{
	if (_conn && xmpp_conn_is_connected(_conn))
		xmpp_send(_conn, stanza);
}

void Connection::sendRaw(const std::string& data)
{
	if (_conn && xmpp_conn_is_connected(_conn))
		xmpp_send_raw(_conn, data.data(), data.size());
}

void Connection::report(Event event, int error, int streamErrorType)
{
	if (event == DISCONNECTED)
	{
		if (_reported)
			return;
		_reported = true;
	}
	if (_handler)
		_handler(*this, event, error, streamErrorType);
}

void Connection::clientHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError, void* userdata)
{
	Connection* self = static_cast<Connection*>(userdata);
	if (!self || conn != self->_conn)
		return;
	if (event == XMPP_CONN_CONNECT)
	{
		self->_authenticated = true;
		self->_loop.resetAuthenticationFailed();
		self->report(CONNECTED, 0, -1);
	}
	else if (event == XMPP_CONN_DISCONNECT || event == XMPP_CONN_FAIL)
	{
		self->report(DISCONNECTED, error, streamError ? static_cast<int>(streamError->type) : -1);
	}
}

void Connection::rawHandler(xmpp_conn_t* conn, xmpp_conn_event_t event, int error, xmpp_stream_error_t* streamError, void* userdata)
{
	Connection* self = static_cast<Connection*>(userdata);
	if (!self || conn != self->_conn)
		return;
	switch (event)
	{
	case XMPP_CONN_RAW_CONNECT:
		xmpp_conn_open_stream_default(conn);
		break;
	case XMPP_CONN_CONNECT:
		// A stream (re)opened: wait for its features.
		xmpp_handler_add(conn, &Connection::onFeatures, XMPP_NS_STREAMS, "features", nullptr, self);
		xmpp_timed_handler_add(conn, &Connection::onMissingFeatures, STEP_TIMEOUT, self);
		break;
	default:
		if (self->_fallbackToSignIn)
		{
			// Registration is over; sign in on a fresh stream, after the
			// library has left this callback.
			self->_fallbackToSignIn = false;
			EventLoop& loop = self->_loop;
			loop.post([self, conn] {
				if (self->_conn != conn)
					return;
				if (!self->newLibraryConnection() || !self->startClient())
					self->report(DISCONNECTED, 0, -1);
			});
		}
		else
		{
			self->report(DISCONNECTED, error, streamError ? static_cast<int>(streamError->type) : -1);
		}
		break;
	}
}

void Connection::failRegistrationStep(const char* message)
{
	logMessage(3, message);
	if (_conn)
		xmpp_disconnect(_conn);
}

int Connection::onMissingFeatures(xmpp_conn_t* conn, void* userdata)
{
	Connection* self = static_cast<Connection*>(userdata);
	if (self && conn == self->_conn)
	{
		xmpp_handler_delete(conn, &Connection::onFeatures);
		self->failRegistrationStep("didn't get stream features");
	}
	return 0;
}

int Connection::onFeatures(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
	Connection* self = static_cast<Connection*>(userdata);
	if (!self || conn != self->_conn)
		return 0;
	xmpp_timed_handler_delete(conn, &Connection::onMissingFeatures);
	if (!xmpp_conn_is_secured(conn))
	{
		xmpp_stanza_t* starttls = xmpp_stanza_get_child_by_name_and_ns(stanza, "starttls", XMPP_NS_TLS);
		if (!starttls)
		{
			self->_tlsFailed = true;
			self->failRegistrationStep("Server does not offer STARTTLS; credentials are never sent without TLS");
			return 0;
		}
		xmpp_handler_add(conn, &Connection::onProceedTls, XMPP_NS_TLS, nullptr, nullptr, self);
		xmpp_stanza_t* request = element(xmpp_conn_get_context(conn), "starttls", XMPP_NS_TLS);
		xmpp_send(conn, request);
		xmpp_stanza_release(request);
		return 0;
	}
	if (xmpp_stanza_get_child_by_name_and_ns(stanza, "register", NS_REGISTER_FEATURE))
	{
		self->startRegistration();
	}
	else
	{
		logMessage(0, "Server does not offer in-band registration; signing in");
		self->_fallbackToSignIn = true;
		xmpp_disconnect(conn);
	}
	return 0;
}

int Connection::onProceedTls(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
	Connection* self = static_cast<Connection*>(userdata);
	if (!self || conn != self->_conn)
		return 0;
	if (!equals(xmpp_stanza_get_name(stanza), "proceed"))
	{
		self->_tlsFailed = true;
		self->failRegistrationStep("Server refused STARTTLS");
		return 0;
	}
	logMessage(0, "proceeding with TLS");
	if (xmpp_conn_tls_start(conn) != 0)
	{
		self->_tlsFailed = true;
		self->failRegistrationStep("Couldn't start TLS");
		return 0;
	}
	xmpp_conn_open_stream_default(conn);
	return 0;
}

void Connection::startRegistration()
{
	xmpp_ctx_t* ctx = _loop.context();
	_registrationRunning = true;
	char* domain = xmpp_jid_domain(ctx, _jid.c_str());
	xmpp_stanza_t* iq = xmpp_iq_new(ctx, "get", "_xmpp_register_query");
	if (domain)
		xmpp_stanza_set_to(iq, domain);
	addChild(iq, element(ctx, "query", XMPP_NS_REGISTER));
	xmpp_id_handler_add(_conn, &Connection::onRegisterQuery, "_xmpp_register_query", this);
	xmpp_timed_handler_add(_conn, &Connection::onMissingRegister, STEP_TIMEOUT, this);
	xmpp_send(_conn, iq);
	xmpp_stanza_release(iq);
	if (domain)
		xmpp_free(ctx, domain);
}

int Connection::onMissingRegister(xmpp_conn_t* conn, void* userdata)
{
	Connection* self = static_cast<Connection*>(userdata);
	if (self && conn == self->_conn)
		self->failRegistrationStep("Server did not reply to register request.");
	return 0;
}

int Connection::onRegisterQuery(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
	Connection* self = static_cast<Connection*>(userdata);
	if (!self || conn != self->_conn)
		return 0;
	xmpp_timed_handler_delete(conn, &Connection::onMissingRegister);
	const char* type = xmpp_stanza_get_type(stanza);
	if (!type)
		return 0;
	if (equals(type, "error"))
	{
		self->failRegistrationStep("Register query failed.");
		return 0;
	}
	if (!equals(type, "result"))
		return 0;
	xmpp_stanza_t* query = xmpp_stanza_get_child_by_name_and_ns(stanza, "query", XMPP_NS_REGISTER);
	if (!query)
	{
		self->failRegistrationStep("Register didn't return userName/password fields.");
		return 0;
	}
	logMessage(0, "Register query successful.");
	if (!xmpp_stanza_get_child_by_name(query, "username") || !xmpp_stanza_get_child_by_name(query, "password"))
		return 0; // Registration stays running until the caller gives up.

	xmpp_ctx_t* ctx = xmpp_conn_get_context(conn);
	char* domain = xmpp_jid_domain(ctx, self->_jid.c_str());
	char* node = xmpp_jid_node(ctx, self->_jid.c_str());
	xmpp_stanza_t* iq = xmpp_iq_new(ctx, "set", "_xmpp_register_send");
	if (domain)
		xmpp_stanza_set_to(iq, domain);
	xmpp_stanza_t* form = element(ctx, "query", XMPP_NS_REGISTER);
	addChild(form, element(ctx, "username", nullptr, node ? node : ""));
	addChild(form, element(ctx, "password", nullptr, self->_password.c_str()));
	addChild(form, element(ctx, "email", nullptr, REGISTRATION_EMAIL));
	addChild(iq, form);
	xmpp_id_handler_add(conn, &Connection::onRegisterSend, "_xmpp_register_send", self);
	xmpp_timed_handler_add(conn, &Connection::onMissingRegister, STEP_TIMEOUT, self);
	xmpp_send(conn, iq);
	xmpp_stanza_release(iq);
	if (domain)
		xmpp_free(ctx, domain);
	if (node)
		xmpp_free(ctx, node);
	return 0;
}

int Connection::onRegisterSend(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
	Connection* self = static_cast<Connection*>(userdata);
	if (!self || conn != self->_conn)
		return 0;
	xmpp_timed_handler_delete(conn, &Connection::onMissingRegister);
	self->_registrationRunning = false;
	const char* type = xmpp_stanza_get_type(stanza);
	if (equals(type, "error"))
	{
		std::string text;
		const bool known = childText(xmpp_stanza_get_child_by_name(stanza, "error"), "text", text);
		const std::string reason = known ? "Registration failed. Reason = " + text : "Registration failed. Reason unknown";
		logMessage(3, reason.c_str());
		// An account that exists with this password signs in.
		self->_fallbackToSignIn = true;
		xmpp_disconnect(conn);
	}
	else if (equals(type, "result"))
	{
		logMessage(0, "Registration successfull.");
		// Sign in on a fresh stream; the caller decides whether it stays.
		self->_fallbackToSignIn = true;
		self->report(REGISTERED, 0, -1);
		if (self->_conn == conn)
			xmpp_disconnect(conn);
	}
	return 0;
}

} } } } // namespace Vornex::Tindral::Networking::Strophe
