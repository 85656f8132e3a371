#ifndef Vornex_Tindral_Networking_AccountManagement_XMPPBaseClient_INCLUDED
#define Vornex_Tindral_Networking_AccountManagement_XMPPBaseClient_INCLUDED

#include "Vornex/Foundation/List.h"
#include "Vornex/Foundation/RefCountedObject.h"
#include "Vornex/Foundation/String.h"
#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Networking/AccountManagement/ResultHolder.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPBaseRequestHandler.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPEventHandler.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPResponseHandler.h"
#include "Vornex/Tindral/Networking/AccountManagement/XMPPResult.h"
#include "Vornex/Tindral/Networking/Strophe/Connection.h"
#include "Vornex/Tindral/Networking/Strophe/EventLoop.h"

#include <Poco/SharedPtr.h>
#include <Poco/Timestamp.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace Vornex {
namespace Tindral {
namespace Networking {
namespace AccountManagement {

class XMPPBaseClient: public Vornex::Foundation::RefCountedObject
	/// One XMPP account connection: sign-in with in-band registration as
	/// fall-back, the event loop, automatic reconnection, presence with its
	/// priority rule, the keep-alive, ping answers and the dispatch of
	/// rendezvous requests and replies.
	///
	/// Every call into the XMPP library runs on the loop thread; the other
	/// threads hand their work over and never wait for the loop while they
	/// hold the client's mutex. Every wait is bounded.
{
public:
	struct VoidParam
	{
	};

	struct Timing
		/// Delays and periods; tests shorten them.
	{
		std::function<int(bool conflict)> reconnectDelay;
			/// Milliseconds before a reconnection; default 0 after a
			/// conflict, else 10000 to 59999.
		unsigned long pingPeriod = 300000;
	};

	typedef std::function<Vornex::Foundation::List<Vornex::Foundation::String>(const Vornex::Foundation::String&)> ServerListProvider;

	explicit XMPPBaseClient(XMPPEventHandler& eventHandler);
	~XMPPBaseClient() override;

	XMPPError signIn(const Vornex::Foundation::String& jid, const Vornex::Foundation::String& password, int port, XMPPRole role,
		bool autoRegister, int timeout);
		/// jid is a bare JID; the resource is added here. xmppSignedIn or
		/// xmppRegistered when the account is signed in.
	bool signOut();
		/// Ends the connection, reconnection and loop; true when a
		/// connection existed.
	bool breakAllOperations();
	void cancelAllRequests();
	bool wasInterrupted();
	XMPPError wasInterrupted(XMPPError error);

	Vornex::Foundation::String getBoundJid();
	Vornex::Foundation::String getNodeJid();
	Vornex::Foundation::String getOnlineServerJid();
	bool sendPresenceProbe();
	int currentPriority();
	bool isConnected();
	Vornex::Foundation::List<Vornex::Foundation::String> onlineServerJids();

	void setTiming(const Timing& timing);
	static void setServerListProvider(const ServerListProvider& provider);
		/// Candidate hosts of an account name for reconnection; default
		/// InfoUtil::xmppServerAddresses.

	VXF_LOGGING_CATEGORY("xmpp")

protected:
	typedef std::recursive_mutex Mutex;
	typedef std::unique_lock<Mutex> Lock;

	struct Unlock
		/// Gives up one level of the client's mutex for a scope.
	{
		explicit Unlock(Mutex& mutex): _mutex(mutex) { _mutex.unlock(); }
		~Unlock() { _mutex.lock(); }
		Mutex& _mutex;
	};

	template <class T>
	XMPPResult<XMPPError, T> xmppRequest(const std::function<XMPPOperationError()>& send, const Vornex::Foundation::String& type,
		const int& timeout);
	template <class T>
	Poco::SharedPtr<XMPPResponseHandler<T>> getResponseHandler(const Vornex::Foundation::String& type);
	void printOnlineServers();

	bool postToLoop(const std::function<void(Strophe::Connection&)>& work);
		/// Runs work on the loop thread on the current connection (with the
		/// mutex held); false without a connection.

	void dispatch(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza, const Vornex::Foundation::String& boundJid,
		const XMPPBaseRequestHandler::Sender& send);
		/// The stanza side: presence, ping, replies and requests. Called
		/// with the mutex held; tests call it directly.

	Mutex mutex;
	XMPPEventHandler& eventHandler;
	XMPPRole role;
	int port;
	bool reconnectEnabled;
	bool registerOnReconnect;
	Poco::Timestamp noServerSince;
	ResultHolder<XMPPError>::Ptr signInResult;
	std::shared_ptr<ResultHolder<bool>> disconnectedFuture;
	ResultHolder<Vornex::Foundation::String>::Ptr onlineServerFuture;
	std::condition_variable_any requestDone;
	int requestsInFlight;
	int priority;
	Vornex::Foundation::String boundJid;
	std::unique_ptr<Strophe::EventLoop> thread;
	std::unique_ptr<Strophe::Connection> conn;
	Vornex::Foundation::List<Poco::SharedPtr<XMPPBaseRequestHandler>> requestHandlers;
	Vornex::Foundation::List<Poco::SharedPtr<XMPPBaseResponseHandler>> responseHandlers;
	Vornex::Foundation::List<Vornex::Foundation::String> onlineServers;
	Vornex::Foundation::List<AbstractResultHolder*> pendingRequests;

private:
	XMPPError signInInternal(const Vornex::Foundation::String& jid, const Vornex::Foundation::String& password, int port,
		XMPPRole role, bool registration, int timeout);
	XMPPError resolveDomain(const Vornex::Foundation::String& domain, Vornex::Foundation::String& address);
	bool xmppInit();
	void xmppCleanup(Lock& lock);
	bool startConnection(const Vornex::Foundation::String& fullJid, const Vornex::Foundation::String& password,
		const Vornex::Foundation::String& host, bool registration, Lock& lock);
	void prepareReconnect(bool conflict);
	void reconnect(const Vornex::Foundation::String& jid, const Vornex::Foundation::String& password);
	void reconnectThreadMain();
	void cancelReconnect(bool wait);
	void xmppConnHandler(Strophe::Connection& connection, Strophe::Connection::Event event, int error, int streamErrorType);
	bool sendInitialPresence(int priority);
	bool sendPing();
	void pingRequestHandler(xmpp_ctx_t* ctx, xmpp_stanza_t* stanza, const Vornex::Foundation::String& from,
		const XMPPBaseRequestHandler::Sender& send);
	void pongRequestHandler(xmpp_stanza_t* stanza, const Vornex::Foundation::String& from);
	void logSignInResult(XMPPError result, int column);

	static int xmppMessageHandlerCallback(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata);
	static int xmppPingTimerCallback(xmpp_conn_t* conn, void* userdata);

	Timing _timing;
	Vornex::Foundation::String _password;
	Vornex::Foundation::String _currentJid;
	unsigned _interruptions;

	std::mutex _reconnectMutex;
	std::condition_variable _reconnectCondition;
	std::thread _reconnectThread;
	bool _reconnectPending;
	bool _reconnectRunning;
	bool _reconnectStop;
	std::chrono::steady_clock::time_point _reconnectDue;
	Vornex::Foundation::String _reconnectJid;
};

template <class T>
Poco::SharedPtr<XMPPResponseHandler<T>> XMPPBaseClient::getResponseHandler(const Vornex::Foundation::String& type)
{
	for (Poco::SharedPtr<XMPPBaseResponseHandler> handler: responseHandlers)
	{
		if (handler->supportsStanza(type))
			return handler.template cast<XMPPResponseHandler<T>>();
	}
	return Poco::SharedPtr<XMPPResponseHandler<T>>();
}

template <class T>
XMPPResult<XMPPError, T> XMPPBaseClient::xmppRequest(const std::function<XMPPOperationError()>& send,
	const Vornex::Foundation::String& type, const int& timeout)
{
	typedef XMPPResult<XMPPOperationError, T> Reply;
	Lock lock(mutex);
	if (requestsInFlight > 0)
	{
		if (!requestDone.wait_for(lock, std::chrono::milliseconds(timeout), [this] { return requestsInFlight == 0; }))
		{
			requestDone.notify_one();
			return XMPPResult<XMPPError, T>(xmppTimeout);
		}
	}
	++requestsInFlight;
	typename ResultHolder<Reply>::Ptr holder = std::make_shared<ResultHolder<Reply>>();
	pendingRequests.push_back(holder.get());
	struct Leave
	{
		XMPPBaseClient& client;
		AbstractResultHolder* holder;
		~Leave()
		{
			client.pendingRequests->remove(holder);
			--client.requestsInFlight;
			client.requestDone.notify_one();
		}
	} leave{*this, holder.get()};

	if (!conn || !thread || boundJid.empty())
	{
		VXF_LOG_ERROR("xmppRequest(): xmpp structures are not valid");
		return XMPPResult<XMPPError, T>(xmppGeneralError);
	}
	if (role == xmppRoleServer)
	{
		VXF_LOG_ERROR("xmppRequest(): cannot be called in transmitter mode!");
		return XMPPResult<XMPPError, T>(xmppGeneralError);
	}
	if (onlineServers.empty())
	{
		if (noServerSince.elapsed() / 1000 >= timeout)
			return XMPPResult<XMPPError, T>(xmppTimeout);
		onlineServerFuture = std::make_shared<ResultHolder<Vornex::Foundation::String>>();
		ResultHolder<Vornex::Foundation::String>::Ptr online = onlineServerFuture;
		bool came = false;
		{
			Unlock unlock(mutex);
			came = online->tryWait(timeout);
		}
		if (!came)
			return XMPPResult<XMPPError, T>(xmppTimeout);
	}
	printOnlineServers();
	Poco::SharedPtr<XMPPResponseHandler<T>> handler = getResponseHandler<T>(type);
	if (!handler)
	{
		VXF_LOG_ERROR("xmppRequest(): can't find response handler for this request!");
		return XMPPResult<XMPPError, T>(xmppGeneralError);
	}
	handler->install(holder);
	if (send() != noError)
	{
		VXF_LOG_ERROR("xmppRequest(): request failed");
		return XMPPResult<XMPPError, T>(xmppGeneralError);
	}
	bool answered = false;
	{
		Unlock unlock(mutex);
		answered = holder->tryWait(timeout);
	}
	if (!answered)
		return XMPPResult<XMPPError, T>(xmppTimeout);
	std::shared_ptr<Reply> reply = holder->data();
	if (!reply || reply->error != noError)
	{
		VXF_LOG_ERROR("xmppRequest(): response object has no data!");
		return XMPPResult<XMPPError, T>(xmppGeneralError);
	}
	return XMPPResult<XMPPError, T>(xmppOk, reply->data);
}

} } } } // namespace Vornex::Tindral::Networking::AccountManagement

#endif // Vornex_Tindral_Networking_AccountManagement_XMPPBaseClient_INCLUDED
