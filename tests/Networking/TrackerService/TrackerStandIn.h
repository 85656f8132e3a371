/*
 * Runs two Poco HTTP servers inside the test process and answers each request by calling a
 * function the test supplies. Each server has a factory that makes a new Handler per request, and
 * the handlers of both share one StandIn's scenario, request list and stop flag under a single
 * mutex. A request is recorded before its scenario runs, so a test polling through Recorder can
 * see a call whose answer is still delayed. The TLS context comes from Poco's SSLManager, which
 * must be able to supply a server context when a StandIn is constructed.
 */
#ifndef TrackerTest_TrackerStandIn_INCLUDED
#define TrackerTest_TrackerStandIn_INCLUDED

// The tracker and the service host in one: plain HTTP on 127.0.0.1:1112
// and TLS on 1113 with this server's own certificate. Each request is
// recorded whole and answered from the test's scenario.

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TrackerTest {

struct Request
{
	int port;
	std::string method;
	std::string uri;
	std::string body;
	std::string contentType;
};

struct Reply
{
	int status = 200;
	std::string contentType = "application/json";
	std::string body = "{}";
	std::map<std::string, std::string> headers;
	// Applied after the request is recorded and before any of the answer is sent; zero or less
	// means no wait.
	int delayMs = 0;
};

class Recorder
	/// What a stand-in recorded, and waiting for it.
{
public:
	virtual ~Recorder() {}
	virtual std::vector<Request> requests() = 0;

	std::vector<Request> methodCalls()
	{
		std::vector<Request> calls;
		// The match is on the whole URI, so "/method?x=1" is not counted.
		for (const Request& r: requests())
			if (r.uri == "/method")
				calls.push_back(r);
		return calls;
	}

	// True as soon as at least count calls are recorded, so extra calls also pass; a test that
	// needs an exact number must check it separately.
	bool waitForMethodCalls(std::size_t count, int milliseconds)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
		while (std::chrono::steady_clock::now() < end)
		{
			if (methodCalls().size() >= count)
				return true;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		// One more look, since a call may arrive during the last sleep; with 0 milliseconds this
		// is the only look.
		return methodCalls().size() >= count;
	}
};

class StandIn: public Recorder
{
public:
	typedef std::function<Reply(const Request&)> Scenario;

	explicit StandIn(const Scenario& scenario): _scenario(scenario)
	{
		Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
		params->setMaxThreads(8);
		// The server takes ownership of the factory. The port travels through it into each
		// Request, which is how a test tells the two listeners apart.
		_plain.reset(new Poco::Net::HTTPServer(new Factory(*this, 1112),
			Poco::Net::ServerSocket(Poco::Net::SocketAddress("127.0.0.1", 1112)), params));
		Poco::Net::SecureServerSocket secure(Poco::Net::SocketAddress("127.0.0.1", 1113), 64,
			Poco::Net::SSLManager::instance().defaultServerContext());
		_secure.reset(new Poco::Net::HTTPServer(new Factory(*this, 1113), secure, params));
		_plain->start();
		_secure->start();
	}

	~StandIn()
	{
		// Nothing of the stand-in may outlive it: a delayed answer still
		// asleep would wake during the process's exit, when Poco's statics
		// are going (it crashed there once), so delays are cut short and the
		// connections in hand are waited for.
		{
			// Set under the mutex, so a handler that has just tested the flag and is about to
			// sleep cannot miss the notification.
			std::lock_guard<std::mutex> lock(_mutex);
			_stopping = true;
		}
		_changed.notify_all();
		_plain->stopAll(true);
		_secure->stopAll(true);
		// Waits at most 1000 rounds of 10 ms, about 10 seconds.
		for (int i = 0; i < 1000 && (_plain->currentConnections() > 0 || _secure->currentConnections() > 0); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}

	std::vector<Request> requests() override
	{
		// The copy lets the caller walk the list while server threads go on recording.
		std::lock_guard<std::mutex> lock(_mutex);
		return _requests;
	}

	void clear()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_requests.clear();
	}

	// Takes effect for requests recorded afterwards; a handler that has already copied the old
	// scenario finishes with it.
	void setScenario(const Scenario& scenario)
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_scenario = scenario;
	}

private:
	class Handler: public Poco::Net::HTTPRequestHandler
	{
	public:
		Handler(StandIn& owner, int port): _owner(owner), _port(port) {}

		void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
		{
			Request recorded;
			recorded.port = _port;
			recorded.method = request.getMethod();
			recorded.uri = request.getURI();
			recorded.contentType = request.getContentType();
			Poco::StreamCopier::copyToString(request.stream(), recorded.body);
			Scenario scenario;
			{
				// The scenario is copied here and called after the lock is released, so it may
				// itself call requests() or setScenario() without deadlock. It runs on server
				// threads, possibly several at once.
				std::lock_guard<std::mutex> lock(_owner._mutex);
				_owner._requests.push_back(recorded);
				scenario = _owner._scenario;
			}
			const Reply reply = scenario(recorded);
			if (reply.delayMs > 0)
			{
				std::unique_lock<std::mutex> lock(_owner._mutex);
				// The mutex is released during the wait. With delayMs 5000 this gives false after
				// five seconds and the answer goes out, or true as soon as _stopping is set.
				if (_owner._changed.wait_for(lock, std::chrono::milliseconds(reply.delayMs), [this] { return _owner._stopping; }))
					return; // the stand-in is going: no answer
			}
			response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
			response.setContentType(reply.contentType);
			// These come after the content type, so a "Content-Type" entry replaces it, and before
			// the content length, which therefore always follows the body.
			for (const auto& header: reply.headers)
				response.set(header.first, header.second);
			response.setContentLength(static_cast<std::streamsize>(reply.body.size()));
			std::ostream& out = response.send();
			if (request.getMethod() != "HEAD")
				out << reply.body;
		}

	private:
		StandIn& _owner;
		int _port;
	};

	class Factory: public Poco::Net::HTTPRequestHandlerFactory
	{
	public:
		Factory(StandIn& owner, int port): _owner(owner), _port(port) {}
		Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
		{
			// Poco deletes the handler once the request is done.
			return new Handler(_owner, _port);
		}

	private:
		StandIn& _owner;
		int _port;
	};

	Scenario _scenario;
	std::mutex _mutex;
	std::condition_variable _changed;
	bool _stopping = false;
	std::vector<Request> _requests;
	// The servers are declared last and so destroyed first, while the mutex, the list and the
	// scenario their handlers use still exist.
	std::unique_ptr<Poco::Net::HTTPServer> _plain;
	std::unique_ptr<Poco::Net::HTTPServer> _secure;
};

} // namespace TrackerTest

#endif
