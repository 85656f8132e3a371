#ifndef ClientCoreTest_JsonTestServer_INCLUDED
#define ClientCoreTest_JsonTestServer_INCLUDED

// A small HTTP server on a loopback address of its own at the local
// server's port 45601 (the procedure call always goes there), answering
// every request with a canned reply and recording what it received.
//
//     JsonTestServer server;
//     if (!server.start()) GTEST_SKIP() << "port 45601 is not available";
//     server.setReply("application/json", "{\"result\":1}");
//     ServerConnectionConfiguration configuration(server.host(), 0.0, "UI", "", "v");

#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/StreamCopier.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

namespace ClientCoreTest {

struct Received
{
	std::string method;
	std::string uri;
	std::string contentLength;
	std::string contentType;
	std::string body;
};

class JsonTestServer
{
public:
	explicit JsonTestServer(int variant = 0): _state(std::make_shared<State>())
	{
		// One loopback address per test process (and variant), so that
		// parallel test processes and a local server on 0.0.0.0 do not meet.
		const unsigned int pid = static_cast<unsigned int>(::getpid());
		_host = "127." + std::to_string(((pid >> 16) & 0x3F) * 2 + static_cast<unsigned int>(variant & 1) + 1) + "."
			+ std::to_string((pid >> 8) & 0xFF) + "." + std::to_string(pid & 0xFF);
	}

	~JsonTestServer()
	{
		if (_server)
			_server->stopAll(true);
	}

	bool start(int port = 45601, Poco::Net::Context::Ptr tlsContext = Poco::Net::Context::Ptr())
		/// Plain HTTP, or TLS with the given server context.
	{
		try
		{
			Poco::Net::ServerSocket socket;
			if (tlsContext)
				socket = Poco::Net::SecureServerSocket(tlsContext);
			socket.bind(Poco::Net::SocketAddress(_host, static_cast<Poco::UInt16>(port)), true, true);
			socket.listen(16);
			Poco::Net::HTTPServerParams::Ptr params(new Poco::Net::HTTPServerParams);
			params->setMaxThreads(8);
			_server.reset(new Poco::Net::HTTPServer(new Factory(_state), socket, params));
			_server->start();
			return true;
		}
		catch (Poco::Exception&)
		{
			return false;
		}
	}

	const std::string& host() const
	{
		return _host;
	}

	void setReply(const std::string& contentType, const std::string& body)
	{
		std::lock_guard<std::mutex> lock(_state->mutex);
		_state->contentType = contentType;
		_state->body = body;
	}

	std::vector<Received> received() const
	{
		std::lock_guard<std::mutex> lock(_state->mutex);
		return _state->received;
	}

private:
	struct State
	{
		std::mutex mutex;
		std::string contentType = "application/json";
		std::string body = "{}";
		std::vector<Received> received;
	};

	class Handler: public Poco::Net::HTTPRequestHandler
	{
	public:
		explicit Handler(std::shared_ptr<State> state): _state(state)
		{
		}

		void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
		{
			Received r;
			r.method = request.getMethod();
			r.uri = request.getURI();
			r.contentLength = request.get("Content-Length", "");
			r.contentType = request.get("Content-Type", "");
			Poco::StreamCopier::copyToString(request.stream(), r.body);
			std::string contentType;
			std::string body;
			{
				std::lock_guard<std::mutex> lock(_state->mutex);
				_state->received.push_back(r);
				contentType = _state->contentType;
				body = _state->body;
			}
			response.setContentType(contentType);
			response.sendBuffer(body.data(), body.size());
		}

	private:
		std::shared_ptr<State> _state;
	};

	class Factory: public Poco::Net::HTTPRequestHandlerFactory
	{
	public:
		explicit Factory(std::shared_ptr<State> state): _state(state)
		{
		}

		Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
		{
			return new Handler(_state);
		}

	private:
		std::shared_ptr<State> _state;
	};

	std::shared_ptr<State> _state;
	std::string _host;
	std::unique_ptr<Poco::Net::HTTPServer> _server;
};

} // namespace ClientCoreTest

#endif // ClientCoreTest_JsonTestServer_INCLUDED
