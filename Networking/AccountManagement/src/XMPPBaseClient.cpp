#include "Vornex/Tindral/Networking/AccountManagement/XMPPBaseClient.h"

#include "Vornex/Tindral/Core/InfoUtil.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPLogger.h"
#include "Vornex/Tindral/Networking/Strophe/StanzaText.h"

#include <Poco/Exception.h>
#include <Poco/Net/DNS.h>
#include <Poco/Net/HostEntry.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

using Vornex::Foundation::List;
using Vornex::Foundation::String;

namespace {

std::mutex providerMutex;
XMPPBaseClient::ServerListProvider serverListProvider;

const long LOOP_CALL_TIMEOUT = 10000;

void seedRandom()
{
	std::srand(static_cast<unsigned>(Poco::Timestamp().epochMicroseconds() & 0xFFFFFFFF));
}

String bareOf(const String& jid)
{
	const String::size_type slash = jid.find('/');
	return slash == String::npos ? jid : String(jid.substr(0, slash));
}

String domainOf(const String& jid)
{
	const String::size_type at = jid.find('@');
	const String::size_type start = at == String::npos ? 0 : at + 1;
	const String::size_type slash = jid.find('/', start);
	return jid.substr(start, slash == String::npos ? String::npos : slash - start);
}

String nodeOf(const String& jid)
{
	const String::size_type at = jid.find('@');
	return at == String::npos ? String() : String(jid.substr(0, at));
}

} // namespace

XMPPBaseClient::XMPPBaseClient(XMPPEventHandler& handler):
	eventHandler(handler),
	role(xmppRoleUndefined),
	port(5222),
	reconnectEnabled(false),
	registerOnReconnect(false),
	signInResult(std::make_shared<ResultHolder<XMPPError>>()),
	disconnectedFuture(std::make_shared<ResultHolder<bool>>()),
	onlineServerFuture(std::make_shared<ResultHolder<String>>()),
	requestsInFlight(0),
	priority(0),
	_interruptions(0),
	_reconnectPending(false),
	_reconnectRunning(false),
	_reconnectStop(false)
{
	_timing.reconnectDelay = [](bool conflict) {
		const int draw = std::rand();
		return conflict ? 0 : 10000 + draw % 50000;
	};
}

XMPPBaseClient::~XMPPBaseClient()
{
	signOut();
	{
		std::lock_guard<std::mutex> lock(_reconnectMutex);
		_reconnectStop = true;
		_reconnectPending = false;
	}
	_reconnectCondition.notify_all();
	if (_reconnectThread.joinable())
		_reconnectThread.join();
}

void XMPPBaseClient::setTiming(const Timing& timing)
{
	Lock lock(mutex);
	if (timing.reconnectDelay)
		_timing.reconnectDelay = timing.reconnectDelay;
	_timing.pingPeriod = timing.pingPeriod;
}

void XMPPBaseClient::setServerListProvider(const ServerListProvider& provider)
{
	std::lock_guard<std::mutex> lock(providerMutex);
	serverListProvider = provider;
}

void XMPPBaseClient::logSignInResult(XMPPError result, int column)
	/// column: 0 first attempt, 1 registration, 2 after registration.
{
	switch (result)
	{
	case xmppRegistered:
		if (column == 1)
			VXF_LOG_DEBUG("XMPP registration succeeded");
		else
			VXF_LOG_ERROR("XMPP sign-in failed, received registration confirmation instead of sign-in confirmation!");
		break;
	case xmppInterrupted:
		if (column == 2)
			VXF_LOG_ERROR("XMPP sign-in failed, operation interrupted");
		else
			VXF_LOG_DEBUG("Operation interrupted");
		break;
	case xmppInitFailed:
		if (column == 1)
			VXF_LOG_ERROR("XMPP registration failed, XMPP account will be not accessible");
		else
			VXF_LOG_ERROR("XMPP sign-in failed, XMPP account will be not accessible");
		break;
	case xmppNotAuthorized:
		if (column == 1)
			VXF_LOG_ERROR("XMPP registration failed, account is most probably existing and it is using different password");
		else
			VXF_LOG_DEBUG("XMPP sign-in failed, account not existing (?)");
		break;
	case xmppRegistrationFailed:
		if (column == 1)
			VXF_LOG_ERROR("XMPP registration failed");
		else if (column == 2)
			VXF_LOG_ERROR("XMPP sign-in failed, unexpected 'registration failed' response received");
		else
			VXF_LOG_ERROR("XMPP sign-in failed, unexpected error received - registration failed (?)");
		break;
	case xmppServerUnreachable:
		if (column == 1)
			VXF_LOG_ERROR("XMPP registration failed, XMPP server is not accessible");
		else
			VXF_LOG_ERROR("XMPP sign-in failed, XMPP server is not accessible");
		break;
	case xmppGeneralError:
		if (column == 1)
			VXF_LOG_ERROR("XMPP registration failed, general error");
		else
			VXF_LOG_ERROR("XMPP sign-in failed, general error");
		break;
	default:
		VXF_LOG_ERROR("XMPP sign-in failed, unexpected return value received");
		break;
	}
}

XMPPError XMPPBaseClient::signIn(const String& jid, const String& password, int port, XMPPRole role, bool autoRegister, int timeout)
{
	// The account's name (a PIN or a server id) appears in every stanza
	// that the library dumps.
	XMPPLogger::instance().addSecret(jid.substr(0, jid.find('@')));
	XMPPError result = signInInternal(jid, password, port, role, false, timeout);
	if (result == xmppNotAuthorized && autoRegister)
	{
		signOut();
		result = signInInternal(jid, password, port, role, true, timeout);
		if (result == xmppRegistered)
		{
			logSignInResult(result, 1);
			signOut();
			result = signInInternal(jid, password, port, role, false, timeout);
			if (result != xmppSignedIn)
			{
				logSignInResult(result, 2);
				return result;
			}
			VXF_LOG_DEBUG("XMPP sign-in succeeded");
			Lock lock(mutex);
			reconnectEnabled = true;
			registerOnReconnect = role == xmppRoleServer;
			return xmppRegistered;
		}
		if (result == xmppSignedIn)
		{
			VXF_LOG_ERROR("XMPP registration failed, received sign-in confirmation instead of registration confirmation!");
			return result;
		}
		logSignInResult(result, 1);
		return result;
	}
	if (result != xmppSignedIn)
	{
		logSignInResult(result, 0);
		return result;
	}
	VXF_LOG_DEBUG("XMPP sign-in succeeded");
	Lock lock(mutex);
	reconnectEnabled = true;
	registerOnReconnect = role == xmppRoleServer;
	return xmppSignedIn;
}

XMPPError XMPPBaseClient::resolveDomain(const String& domain, String& address)
{
	try
	{
		const Poco::Net::HostEntry entry = Poco::Net::DNS::hostByName(domain);
		for (const Poco::Net::IPAddress& candidate: entry.addresses())
		{
			if (candidate.family() == Poco::Net::IPAddress::IPv4)
			{
				address = candidate.toString();
				return xmppOk;
			}
		}
		VXF_LOG_ERROR("signIn(): can't extract IP address!");
	}
	catch (Poco::Exception&)
	{
		VXF_LOG_ERROR("signIn(): exception while resolving host name");
	}
	return wasInterrupted(xmppInitFailed);
}

bool XMPPBaseClient::xmppInit()
{
	if (!thread)
	{
		thread.reset(new Strophe::EventLoop);
		thread->start();
	}
	return thread->context() != nullptr;
}

void XMPPBaseClient::xmppCleanup(Lock& lock)
{
	if (thread)
	{
		// Work handed over before (a forced disconnection) runs first.
		Strophe::EventLoop* current = thread.get();
		lock.unlock();
		current->call([] {}, LOOP_CALL_TIMEOUT);
		lock.lock();
	}
	std::unique_ptr<Strophe::EventLoop> loop = std::move(thread);
	std::unique_ptr<Strophe::Connection> connection = std::move(conn);
	boundJid.clear();
	if (loop)
	{
		lock.unlock();
		Strophe::Connection* raw = connection.get();
		// The library connection goes on the loop thread; should the loop
		// not answer, it goes once the loop has stopped.
		if (!loop->call([&] { delete raw; }, LOOP_CALL_TIMEOUT))
		{
			loop->stop();
			delete raw;
		}
		connection.release();
		loop->stop();
		loop.reset();
		lock.lock();
	}
	connection.reset();
	disconnectedFuture->notify();
	onlineServers.clear();
}

bool XMPPBaseClient::startConnection(const String& fullJid, const String& password, const String& host, bool registration, Lock& lock)
	/// Creates the connection on the loop thread and starts it.
{
	Strophe::EventLoop* loop = thread.get();
	if (!loop)
		return false;
	_currentJid = fullJid;
	bool started = false;
	lock.unlock();
	const bool ran = loop->call([&] {
		Lock inner(mutex);
		if (thread.get() != loop)
			return;
		conn.reset(new Strophe::Connection(*loop, fullJid, password));
		started = conn->connect(host, static_cast<unsigned short>(port), registration,
			[this](Strophe::Connection& connection, Strophe::Connection::Event event, int error, int streamErrorType) {
				Lock handlerLock(mutex);
				if (&connection == conn.get())
					xmppConnHandler(connection, event, error, streamErrorType);
			});
	}, LOOP_CALL_TIMEOUT);
	lock.lock();
	return ran && started;
}

XMPPError XMPPBaseClient::signInInternal(const String& jid, const String& password, int port, XMPPRole role, bool registration,
	int timeout)
{
	Lock lock(mutex);
	breakAllOperations();
	// Breaks from now on end this attempt, also those that reach the result
	// holder before this attempt has made its own.
	const unsigned generation = _interruptions;
	cancelReconnect(false);
	xmppCleanup(lock);
	signInResult = std::make_shared<ResultHolder<XMPPError>>();
	if (_interruptions != generation)
		return xmppInterrupted;
	xmppInit();
	if (!thread || !thread->context())
	{
		VXF_LOG_ERROR("signIn(): xmpp context is invalid!");
		return wasInterrupted(xmppInitFailed);
	}
	const String domain = domainOf(jid);
	if (jid.find('@') == String::npos || domain.empty())
	{
		VXF_LOG_ERROR("signIn(): can't extract XMPP domain!");
		return wasInterrupted(xmppInitFailed);
	}
	String address;
	XMPPError resolved = xmppOk;
	{
		Unlock unlock(mutex);
		resolved = resolveDomain(domain, address);
	}
	if (resolved != xmppOk)
		return resolved;
	// An interruption while the domain was resolved ends the attempt here.
	if (wasInterrupted() || _interruptions != generation)
		return xmppInterrupted;
	if (!thread)
		return xmppInitFailed;

	VXF_LOG_DEBUG("signIn(): starting XMPP connection");
	signInResult = std::make_shared<ResultHolder<XMPPError>>(xmppGeneralError);
	ResultHolder<XMPPError>::Ptr holder = signInResult;
	String fullJid = bareOf(jid) + (role == xmppRoleServer ? "/server" : "/client") + "-" + std::to_string(std::rand() % 16384);
	if (role == xmppRoleServer)
		VXF_LOG_DEBUG("signIn(): xmpp JID with resource: %s", XMPPLogger::maskIdentifier(fullJid).c_str());
	this->role = role;
	this->port = port;
	_password = password;
	if (_interruptions != generation)
		return xmppInterrupted;
	if (!startConnection(fullJid, password, address, registration, lock))
	{
		VXF_LOG_ERROR("signIn(): xmpp_connect_client failed!");
		return wasInterrupted(xmppServerUnreachable);
	}
	VXF_LOG_DEBUG("xmpp_connect_client() finished");
	bool answered = false;
	{
		Unlock unlock(mutex);
		answered = holder->tryWait(timeout);
	}
	XMPPError result = xmppGeneralError;
	if (!answered)
	{
		if (holder != signInResult || wasInterrupted() || _interruptions != generation)
		{
			result = xmppInterrupted;
		}
		else if (conn && conn->isRegistrationRunning())
		{
			VXF_LOG_ERROR("signIn(): registration process timed out. Most probably an invalid or empty password has been given!");
			result = wasInterrupted(xmppRegistrationFailed);
		}
		else
		{
			VXF_LOG_ERROR("signIn(): connection attempt timed out.");
			result = wasInterrupted(xmppServerUnreachable);
		}
		return result;
	}
	std::shared_ptr<XMPPError> data = holder->data();
	result = data ? *data : xmppGeneralError;
	if (result == xmppSignedIn)
	{
		VXF_LOG_DEBUG("signIn(): connection established");
		Unlock unlock(mutex);
		eventHandler.onConnectionEstablished();
	}
	return result;
}

bool XMPPBaseClient::breakAllOperations()
{
	Lock lock(mutex);
	++_interruptions;
	signInResult->setData(xmppInterrupted);
	reconnectEnabled = false;
	cancelReconnect(false);
	if (conn && thread)
	{
		Strophe::Connection* target = conn.get();
		thread->post([this, target] {
			Lock inner(mutex);
			if (conn.get() == target)
				target->forceDisconnect();
		});
	}
	signInResult->notify();
	onlineServerFuture->notify();
	return true;
}

bool XMPPBaseClient::signOut()
{
	breakAllOperations();
	cancelReconnect(true);
	Lock lock(mutex);
	if (!thread || !conn)
	{
		xmppCleanup(lock);
		return false;
	}
	reconnectEnabled = false;
	xmppCleanup(lock);
	return true;
}

void XMPPBaseClient::cancelAllRequests()
{
	Lock lock(mutex);
	for (AbstractResultHolder* holder: pendingRequests)
		holder->notify();
	pendingRequests.clear();
}

bool XMPPBaseClient::wasInterrupted()
{
	Lock lock(mutex);
	std::shared_ptr<XMPPError> data = signInResult->data();
	return data && *data == xmppInterrupted;
}

XMPPError XMPPBaseClient::wasInterrupted(XMPPError error)
{
	return wasInterrupted() ? xmppInterrupted : error;
}

void XMPPBaseClient::xmppConnHandler(Strophe::Connection& connection, Strophe::Connection::Event event, int error, int streamErrorType)
{
	if (event == Strophe::Connection::REGISTERED)
	{
		signInResult->setData(xmppRegistered);
		signInResult->notify();
		Unlock unlock(mutex);
		eventHandler.onUserRegistered();
		return;
	}
	if (event == Strophe::Connection::CONNECTED)
	{
		boundJid = connection.boundJid();
		xmpp_handler_add(connection.raw(), &XMPPBaseClient::xmppMessageHandlerCallback, nullptr, nullptr, nullptr, this);
		xmpp_timed_handler_add(connection.raw(), &XMPPBaseClient::xmppPingTimerCallback, _timing.pingPeriod, this);
		sendInitialPresence(role == xmppRoleServer ? 10 : 1);
		signInResult->setData(xmppSignedIn);
		signInResult->notify();
		noServerSince.update();
		return;
	}

	const bool interrupted = wasInterrupted();
	const bool conflict = streamErrorType == XMPP_SE_CONFLICT;
	boundJid.clear();
	if (interrupted)
	{
		VXF_LOG_INFO("xmppConnHandler: disconnected (interrupted from outside)");
	}
	else
	{
		VXF_LOG_INFO("xmppConnHandler: disconnected");
		if (conflict)
		{
			VXF_LOG_ERROR("resource conflict, we must generate another unique resource!");
		}
		else if (!connection.isAuthenticated())
		{
			signInResult->setData(connection.didAuthenticationFail() ? xmppNotAuthorized : xmppServerUnreachable);
		}
		else if (!reconnectEnabled)
		{
			VXF_LOG_INFO("xmppConnHandler: general error");
			signInResult->setData(xmppGeneralError);
			signInResult->notify();
			Unlock unlock(mutex);
			eventHandler.onConnectionLost();
		}
	}
	signInResult->notify();
	disconnectedFuture->notify();
	if (!interrupted)
	{
		if (reconnectEnabled)
			prepareReconnect(conflict);
		else
			VXF_LOG_INFO("xmppConnHandler: reconnect is disabled");
	}
}

void XMPPBaseClient::prepareReconnect(bool conflict)
{
	onlineServers.clear();
	const String jid = _currentJid;
	seedRandom();
	const int delay = _timing.reconnectDelay(conflict);
	VXF_LOG_INFO("reconnect(): connection will be restarted in %d seconds", delay / 1000);
	std::lock_guard<std::mutex> lock(_reconnectMutex);
	if (_reconnectStop)
		return;
	_reconnectJid = jid;
	_reconnectPending = true;
	_reconnectDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
	if (!_reconnectThread.joinable())
		_reconnectThread = std::thread(&XMPPBaseClient::reconnectThreadMain, this);
	_reconnectCondition.notify_all();
}

void XMPPBaseClient::cancelReconnect(bool wait)
{
	std::unique_lock<std::mutex> lock(_reconnectMutex);
	_reconnectPending = false;
	_reconnectCondition.notify_all();
	if (wait)
		_reconnectCondition.wait_for(lock, std::chrono::seconds(30), [this] { return !_reconnectRunning; });
}

void XMPPBaseClient::reconnectThreadMain()
{
	std::unique_lock<std::mutex> lock(_reconnectMutex);
	while (!_reconnectStop)
	{
		if (!_reconnectPending)
		{
			_reconnectCondition.wait(lock);
			continue;
		}
		if (std::chrono::steady_clock::now() < _reconnectDue)
		{
			_reconnectCondition.wait_until(lock, _reconnectDue);
			continue;
		}
		_reconnectPending = false;
		_reconnectRunning = true;
		const String jid = _reconnectJid;
		lock.unlock();
		try
		{
			reconnect(jid, String());
		}
		catch (std::exception&)
		{
			VXF_LOG_ERROR("reconnect(): failed, we will try again later.");
		}
		lock.lock();
		_reconnectRunning = false;
		_reconnectCondition.notify_all();
	}
}

void XMPPBaseClient::reconnect(const String& jid, const String&)
{
	String password;
	{
		Lock lock(mutex);
		if (!thread || !conn || !reconnectEnabled)
			return;
		password = _password;
		VXF_LOG_INFO("reconnect(): restarting xmpp connection");
	}
	const int n = std::rand() % 65536;
	const String bare = bareOf(jid);
	const String node = nodeOf(bare);
	VXF_LOG_INFO("Acquiring server list");
	List<String> servers;
	{
		ServerListProvider provider;
		{
			std::lock_guard<std::mutex> lock(providerMutex);
			provider = serverListProvider;
		}
		try
		{
			servers = provider ? provider(node) : Core::InfoUtil::instance()->xmppServerAddresses(node);
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_ERROR("Server list failed: %s", e.displayText().c_str());
		}
	}
	String newJid = bare;
	if (!servers.empty())
	{
		VXF_LOG_INFO("Acquired server url: %s", servers.begin()->c_str());
		newJid = node + "@" + *servers.begin();
		VXF_LOG_INFO("Generated new jid: %s", XMPPLogger::maskIdentifier(newJid).c_str());
	}
	else
	{
		VXF_LOG_ERROR("XMPP server list is empty! We will use the old jid: %s", XMPPLogger::maskIdentifier(bare).c_str());
	}
	const String fullJid = newJid + "/server-" + std::to_string(n);
	String address;
	const bool resolved = resolveDomain(domainOf(newJid), address) == xmppOk;

	Lock lock(mutex);
	if (!thread || !reconnectEnabled)
		return;
	VXF_LOG_INFO("restarting XMPP connection, automatic account registration is %s", registerOnReconnect ? "enabled" : "disabled");
	if (!resolved || !startConnection(fullJid, password, address, registerOnReconnect, lock))
	{
		if (!reconnectEnabled)
			return;
		VXF_LOG_INFO("reconnect(): failed, we will try again later.");
		_currentJid = fullJid;
		prepareReconnect(false);
	}
}

bool XMPPBaseClient::postToLoop(const std::function<void(Strophe::Connection&)>& work)
{
	Lock lock(mutex);
	if (!thread || !conn)
		return false;
	Strophe::Connection* target = conn.get();
	thread->post([this, target, work] {
		Lock inner(mutex);
		if (conn.get() == target)
			work(*target);
	});
	return true;
}

namespace {

xmpp_stanza_t* newPresence(xmpp_ctx_t* ctx, int priority)
{
	xmpp_stanza_t* presence = xmpp_stanza_new(ctx);
	xmpp_stanza_set_name(presence, "presence");
	xmpp_stanza_t* child = xmpp_stanza_new(ctx);
	xmpp_stanza_set_name(child, "priority");
	xmpp_stanza_t* text = xmpp_stanza_new(ctx);
	xmpp_stanza_set_text(text, std::to_string(priority).c_str());
	xmpp_stanza_add_child(child, text);
	xmpp_stanza_release(text);
	xmpp_stanza_add_child(presence, child);
	xmpp_stanza_release(child);
	return presence;
}

} // namespace

bool XMPPBaseClient::sendInitialPresence(int newPriority)
{
	if (!thread || !conn)
		return false;
	VXF_LOG_DEBUG("Sending initial presence");
	priority = newPriority;
	xmpp_stanza_t* presence = newPresence(thread->context(), newPriority);
	conn->send(presence);
	xmpp_stanza_release(presence);
	return true;
}

bool XMPPBaseClient::sendPresenceProbe()
{
	return postToLoop([this](Strophe::Connection& connection) {
		const String jid = connection.boundJid();
		if (jid.empty())
			return;
		VXF_LOG_DEBUG("asking for server presence");
		xmpp_stanza_t* probe = xmpp_stanza_new(thread->context());
		xmpp_stanza_set_name(probe, "presence");
		xmpp_stanza_set_type(probe, "probe");
		xmpp_stanza_set_attribute(probe, "from", jid.c_str());
		xmpp_stanza_set_attribute(probe, "to", bareOf(jid).c_str());
		connection.send(probe);
		xmpp_stanza_release(probe);
	});
}

bool XMPPBaseClient::sendPing()
{
	if (!thread || !conn || boundJid.empty())
		return false;
	conn->sendRaw(" ");
	return true;
}

String XMPPBaseClient::getBoundJid()
{
	Lock lock(mutex);
	return boundJid;
}

String XMPPBaseClient::getNodeJid()
{
	return nodeOf(getBoundJid());
}

String XMPPBaseClient::getOnlineServerJid()
{
	return bareOf(getBoundJid());
}

int XMPPBaseClient::currentPriority()
{
	Lock lock(mutex);
	return priority;
}

bool XMPPBaseClient::isConnected()
{
	Lock lock(mutex);
	return conn && !boundJid.empty();
}

List<String> XMPPBaseClient::onlineServerJids()
{
	Lock lock(mutex);
	List<String> copy;
	for (const String& jid: onlineServers)
		copy.push_back(jid);
	return copy;
}

void XMPPBaseClient::printOnlineServers()
{
	VXF_LOG_INFO("Online XMPP server jids:");
	for (const String& jid: onlineServers)
		VXF_LOG_INFO("server jid: %s", XMPPLogger::maskIdentifier(jid).c_str());
}

int XMPPBaseClient::xmppMessageHandlerCallback(xmpp_conn_t* raw, xmpp_stanza_t* stanza, void* userdata)
{
	XMPPBaseClient* client = static_cast<XMPPBaseClient*>(userdata);
	if (!client)
		return -1;
	Lock lock(client->mutex);
	if (!client->conn || client->conn->raw() != raw || !client->thread)
		return -1;
	Strophe::Connection* connection = client->conn.get();
	client->dispatch(client->thread->context(), stanza, client->boundJid,
		[connection](xmpp_stanza_t* reply) { connection->send(reply); });
	return 1;
}

int XMPPBaseClient::xmppPingTimerCallback(xmpp_conn_t* raw, void* userdata)
{
	XMPPBaseClient* client = static_cast<XMPPBaseClient*>(userdata);
	if (!client)
		return -1;
	Lock lock(client->mutex);
	if (!client->conn || client->conn->raw() != raw)
		return -1;
	return client->sendPing() ? 1 : 0;
}

void XMPPBaseClient::dispatch(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza, const String& ownJid, const XMPPBaseRequestHandler::Sender& send)
{
	if (!stanza || !ctx)
		return;
	const char* name = xmpp_stanza_get_name(stanza);
	const char* typeText = xmpp_stanza_get_type(stanza);
	const char* fromText = xmpp_stanza_get_attribute(stanza, "from");

	if (name && fromText && strcasecmp(name, "presence") == 0)
	{
		const String from(fromText);
		const bool available = !(typeText && strcasecmp(typeText, "unavailable") == 0);
		const XMPPEntityType entity = from.find("/server") != String::npos ? xmppEntityServer
			: from.find("/client") != String::npos ? xmppEntityClient : xmppEntityUnknown;
		if (entity == xmppEntityServer)
		{
			onlineServers->remove(from);
			if (available)
			{
				onlineServers.push_back(from);
				onlineServerFuture->setData(from);
				onlineServerFuture->notify();
			}
			std::string priorityText;
			if (role == xmppRoleServer && from != ownJid && Strophe::childText(stanza, "priority", priorityText))
			{
				const int reported = std::atoi(priorityText.c_str());
				VXF_LOG_INFO("Remote server reports presence priority %d, our current priority is %d", reported, priority);
				if (reported >= priority)
				{
					const int raised = reported < 127 ? reported + 1 : 127;
					// An unchanged priority is not announced again: two
					// instances at 127 would answer each other without end.
					if (raised != priority)
					{
						VXF_LOG_INFO("Updating presence priority to %d", raised);
						VXF_LOG_DEBUG("Sending initial presence");
						priority = raised;
						xmpp_stanza_t* presence = newPresence(ctx, raised);
						send(presence);
						xmpp_stanza_release(presence);
					}
				}
			}
			if (onlineServers.empty())
				noServerSince.update();
			printOnlineServers();
		}
		Unlock unlock(mutex);
		eventHandler.onPresenceNotificationReceived(from, entity, available);
		return;
	}

	if (ownJid.empty())
	{
		VXF_LOG_ERROR("Couldn't get jid from XMPP server");
		return;
	}
	const String from(fromText ? fromText : "");
	if (from == ownJid)
	{
		VXF_LOG_DEBUG("Request comming from local resource. No reply will be generated.");
		return;
	}
	if (!typeText)
		return;
	const String type(typeText);
	if (type == "get")
	{
		pingRequestHandler(ctx, stanza, from, send);
		return;
	}
	if (type == "result")
	{
		pongRequestHandler(stanza, from);
		return;
	}
	if (type == "error")
	{
		// Bounces are never answered: the answer could bounce in turn.
		VXF_LOG_DEBUG("Error stanza from %s dropped", XMPPLogger::maskIdentifier(from).c_str());
		return;
	}
	// Rendezvous traffic is accepted only between resources of this account.
	if (bareOf(from) != bareOf(ownJid))
	{
		VXF_LOG_INFO("Message of type %s from another account (%s) ignored", type.c_str(), XMPPLogger::maskIdentifier(from).c_str());
		return;
	}
	const String suffix("Response");
	if (type.size() > suffix.size() && type.compare(type.size() - suffix.size(), suffix.size(), suffix) == 0)
	{
		const String requestType(type.substr(0, type.size() - suffix.size()));
		for (Poco::SharedPtr<XMPPBaseResponseHandler> handler: responseHandlers)
		{
			if (handler->supportsStanza(requestType))
			{
				handler->handleStanza(ctx, stanza);
				break;
			}
		}
		return;
	}
	if (role != xmppRoleServer)
	{
		XMPPBaseRequestHandler::handleError(ctx, send, stanza,
			XMPPBaseRequestHandler::Result(unsupported, new String("Requests are supported only on server!")));
		return;
	}
	for (Poco::SharedPtr<XMPPBaseRequestHandler> handler: requestHandlers)
	{
		if (handler->supportsStanza(type))
		{
			handler->handleStanza(ctx, send, stanza);
			return;
		}
	}
	XMPPBaseRequestHandler::handleError(ctx, send, stanza, XMPPBaseRequestHandler::Result(unsupported, new String("Unsupported method")));
}

void XMPPBaseClient::pingRequestHandler(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza, const String& from, const XMPPBaseRequestHandler::Sender& send)
{
	const char* id = xmpp_stanza_get_id(stanza);
	if (!id)
	{
		VXF_LOG_ERROR("Cannot find 'id' field");
		return;
	}
	if (!xmpp_stanza_get_child_by_name(stanza, "ping"))
		return;
	VXF_LOG_DEBUG("Ping request (%s) received from %s", id, XMPPLogger::maskIdentifier(from).c_str());
	xmpp_stanza_t* reply = xmpp_stanza_new(ctx);
	xmpp_stanza_set_name(reply, "iq");
	xmpp_stanza_set_attribute(reply, "to", from.c_str());
	xmpp_stanza_set_id(reply, id);
	xmpp_stanza_set_type(reply, "result");
	send(reply);
	xmpp_stanza_release(reply);
}

void XMPPBaseClient::pongRequestHandler(xmpp_stanza_t* stanza, const String& from)
{
	const char* id = xmpp_stanza_get_id(stanza);
	if (!id)
	{
		VXF_LOG_ERROR("Cannot find 'id' field");
		return;
	}
	const String text(id);
	if (text.compare(0, 3, "s2c") == 0 || text.compare(0, 3, "c2c") == 0 || text.compare(0, 3, "c2s") == 0)
		VXF_LOG_DEBUG("Pong response (%s) received from %s", id, XMPPLogger::maskIdentifier(from).c_str());
}

} } } } // namespace Vornex::Tindral::Networking::AccountManagement
