#ifndef NetworkTest_ProbeHandlers_INCLUDED
#define NetworkTest_ProbeHandlers_INCLUDED

// Request handlers that show what the HTTP layer did with a request.
//   /plain...   200, body "secure=<0|1> peer=<client port>"; plain allowed
//   /secure...  the same, TLS required
//   /echo       200 with the request body
//   /throw      throws a Poco exception before sending anything
//   /partial    promises 100 bytes, sends 10, then throws
//   /stream     chunked, a piece every 10 ms until the connection fails
//   /slow       200 with the body "done" after 300 ms (and after the
//               counters' beforeSlowAnswer, when set)

#include "Vornex/Tindral/Network/HTTPRequestHandlerFactory.h"
#include "Vornex/Tindral/Network/SecureHTTPRequestHandler.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/StreamCopier.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace NetworkTest {

struct ProbeCounters
{
	std::atomic<int> secureRuns{0};
	std::atomic<int> streamsStarted{0};
	std::atomic<int> streamsEnded{0};
	std::function<void()> beforeSlowAnswer;
};

class ProbeHandler: public Vornex::Tindral::Network::SecureHTTPRequestHandler
{
public:
	ProbeHandler(const std::string& kind, ProbeCounters& counters): _kind(kind), _counters(counters)
	{
	}

	bool requiresSecureConnection(Poco::Net::HTTPServerRequest&) const override
	{
		return _kind == "secure";
	}

	void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response, bool secure) override
	{
		if (_kind == "plain" || _kind == "secure")
		{
			if (_kind == "secure")
				++_counters.secureRuns;
			std::string body = std::string("secure=") + (secure ? "1" : "0") + " peer=" + std::to_string(request.clientAddress().port());
			response.setContentType("text/plain");
			response.sendBuffer(body.data(), body.size());
		}
		else if (_kind == "echo")
		{
			std::string body;
			Poco::StreamCopier::copyToString(request.stream(), body);
			response.sendBuffer(body.data(), body.size());
		}
		else if (_kind == "throw")
		{
			throw Poco::RuntimeException("probe failure");
		}
		else if (_kind == "partial")
		{
			response.setContentLength(100);
			std::ostream& out = response.send();
			out << "0123456789";
			out.flush();
			throw Poco::RuntimeException("probe failure after sending");
		}
		else if (_kind == "slow")
		{
			if (_counters.beforeSlowAnswer)
				_counters.beforeSlowAnswer();
			std::this_thread::sleep_for(std::chrono::milliseconds(300));
			response.sendBuffer("done", 4);
		}
		else if (_kind == "stream")
		{
			response.setChunkedTransferEncoding(true);
			std::ostream& out = response.send();
			++_counters.streamsStarted;
			auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
			while (out.good() && std::chrono::steady_clock::now() < end)
			{
				out << "piece\n";
				out.flush();
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
			++_counters.streamsEnded;
		}
	}

private:
	std::string _kind;
	ProbeCounters& _counters;
};

class ProbeFactory: public Vornex::Tindral::Network::HTTPRequestHandlerFactory
{
public:
	explicit ProbeFactory(ProbeCounters& counters): _counters(counters)
	{
	}

	Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest& request) override
	{
		static const char* const kinds[] = {"plain", "secure", "echo", "throw", "partial", "stream", "slow"};
		const std::string& uri = request.getURI();
		for (const char* kind : kinds)
		{
			const std::string prefix = std::string("/") + kind;
			if (uri.compare(0, prefix.size(), prefix) == 0)
				return new ProbeHandler(kind, _counters);
		}
		return nullptr;
	}

private:
	ProbeCounters& _counters;
};

} // namespace NetworkTest

#endif // NetworkTest_ProbeHandlers_INCLUDED
