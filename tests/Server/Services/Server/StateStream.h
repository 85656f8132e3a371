#ifndef QuillonTest_StateStream_INCLUDED
#define QuillonTest_StateStream_INCLUDED

// The "/managerState" stream of the running program, read update by update.

#include "QuillonProcess.h"

#include "../../Core/Network/FakeHTTPExchange.h"

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace QuillonProgramTest {

using QuillonTest::StreamDecoder;

class StateStream
	/// The "/managerState" stream of the local server, read update by update.
{
public:
	explicit StateStream(int port): _client(session("127.0.0.1", port, true))
	{
		Poco::Net::HTTPRequest httpRequest("GET", "/managerState", Poco::Net::HTTPMessage::HTTP_1_1);
		_client->sendRequest(httpRequest);
		_body = &_client->receiveResponse(_response);
	}

	int status() const
	{
		return _response.getStatus();
	}

	Json::Value nextUpdate()
		/// The next update; throws when none comes within a minute.
	{
		Json::Value update;
		if (!nextUpdateBefore(std::chrono::steady_clock::now() + std::chrono::seconds(60), update))
			throw std::runtime_error("no update within 60 s");
		return update;
	}

	bool nextUpdateBefore(std::chrono::steady_clock::time_point deadline, Json::Value& update)
		/// The next update, or false once deadline has passed without one.
		/// Keep-alives come between updates, so a read would wait on for
		/// good: at the deadline the connection is cut, and later calls
		/// return false at once.
	{
		if (_cut || std::chrono::steady_clock::now() > deadline)
			return false;
		std::mutex mutex;
		std::condition_variable changed;
		bool read = false;
		std::thread watch([&] {
			std::unique_lock<std::mutex> lock(mutex);
			if (!changed.wait_until(lock, deadline, [&] { return read; }))
			{
				_cut = true;
				::shutdown(_client->socket().impl()->sockfd(), SHUT_RDWR);
			}
		});
		std::exception_ptr failure;
		try
		{
			update = readUpdate();
		}
		catch (...)
		{
			failure = std::current_exception();
		}
		{
			std::lock_guard<std::mutex> lock(mutex);
			read = true;
		}
		changed.notify_all();
		watch.join();
		if (failure && !_cut)
			std::rethrow_exception(failure);
		return !failure;
	}

	bool waitForServerState(const std::function<bool(const Json::Value&)>& predicate, int updates = 50)
		/// Reads updates until the "ServerStateItem" entry satisfies predicate.
	{
		return waitForItem("ServerStateItem", predicate, updates);
	}

	bool waitForItem(const std::string& key, const std::function<bool(const Json::Value&)>& predicate, int updates = 50)
		/// Reads updates until the entry under key satisfies predicate.
	{
		for (int i = 0; i < updates; ++i)
		{
			Json::Value update = nextUpdate();
			if (update.isMember(key) && predicate(update[key]))
				return true;
		}
		return false;
	}

private:
	Json::Value readUpdate()
	{
		for (;;)
		{
			StreamDecoder::Piece piece = next();
			if (!piece.keepAlive)
				return parse(piece.text);
		}
	}

	StreamDecoder::Piece next()
	{
		std::string line;
		int c;
		while ((c = _body->get()) != EOF)
		{
			line += static_cast<char>(c);
			if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
				break;
		}
		if (c == EOF)
			throw std::runtime_error("the stream ended");
		std::size_t length = std::stoul(line, nullptr, 16);
		std::string rest(length + 2, '\0');
		_body->read(&rest[0], static_cast<std::streamsize>(rest.size()));
		std::vector<StreamDecoder::Piece> pieces = _decoder.feed(line + rest);
		if (pieces.size() != 1)
			throw std::runtime_error("bad framing");
		return pieces[0];
	}

	std::unique_ptr<Poco::Net::HTTPClientSession> _client;
	Poco::Net::HTTPResponse _response;
	std::istream* _body = nullptr;
	StreamDecoder _decoder;
	bool _cut = false;
};

} // namespace QuillonProgramTest

#endif // QuillonTest_StateStream_INCLUDED
