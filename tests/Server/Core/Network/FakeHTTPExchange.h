/*
 * Lets a test run HTTP handlers in memory and look at what they answered. A FakeRequest owns its
 * FakeResponse, and a handler's output takes one of two ways: sendBuffer() stores a complete body,
 * while send() returns a stream into a RecordingBuf, which another thread can watch or make fail.
 * For compressed output, gunzip() inflates a complete member, and StreamDecoder inflates pieces
 * that share one zlib stream and therefore have to be fed in order.
 */
#ifndef QuillonTest_FakeHTTPExchange_INCLUDED
#define QuillonTest_FakeHTTPExchange_INCLUDED

// An HTTP request and response in memory, so handlers can be driven
// without sockets and with any client address.

#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SocketAddress.h>

#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

namespace QuillonTest {

// A handler may write on one thread while the test reads or waits on another, so the mutex guards
// both the text and the failure flag.
class RecordingBuf: public std::streambuf
	/// Keeps every byte written; once told to fail, every write fails.
{
public:
	std::string text()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _text;
	}

	void fail()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		_failed = true;
	}

	// The predicate runs with the mutex held, so it must not call text() or fail() on this buffer.
	// The result is false when the time runs out first.
	template <class Predicate>
	bool waitFor(Predicate predicate, int milliseconds = 5000)
		/// Waits until predicate(text) holds.
	{
		std::unique_lock<std::mutex> lock(_mutex);
		return _changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return predicate(_text); });
	}

protected:
	// The buffer has no put area, so single characters arrive here at once. The lock is left to
	// xsputn(), as the mutex cannot be taken twice by one thread.
	int overflow(int c) override
	{
		if (c == traits_type::eof())
			return 0;
		char ch = static_cast<char>(c);
		return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
	}

	std::streamsize xsputn(const char* s, std::streamsize n) override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		// A count short of n makes the ostream set its badbit, which is how a handler sees a lost
		// client.
		if (_failed)
			return 0;
		_text.append(s, static_cast<std::size_t>(n));
		_changed.notify_all();
		return n;
	}

	// A failed sync() turns a flush into an error too, even when nothing was written before it.
	int sync() override
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _failed ? -1 : 0;
	}

private:
	std::mutex _mutex;
	std::condition_variable _changed;
	std::string _text;
	bool _failed = false;
};

class FakeResponse: public Poco::Net::HTTPServerResponse
{
public:
	// The stream keeps a pointer to _buf, so _buf has to stay declared before _stream.
	FakeResponse(): _stream(&_buf)
	{
	}

	void sendContinue() override
	{
	}

	std::ostream& send() override
	{
		_sent = true;
		std::ostringstream head;
		// The head is a snapshot: headers changed after send() do not appear in head().
		write(head);
		_head = head.str();
		return _stream;
	}

	void sendFile(const std::string&, const std::string&) override
	{
		_sent = true;
	}

	void sendBuffer(const void* buffer, std::size_t length) override
	{
		_sent = true;
		// Set before the head is written, so that head() includes the length.
		setContentLength(static_cast<std::streamsize>(length));
		std::ostringstream head;
		write(head);
		_head = head.str();
		_body.assign(static_cast<const char*>(buffer), length);
	}

	void redirect(const std::string&, HTTPStatus) override
	{
		_sent = true;
	}

	void requireAuthentication(const std::string&) override
	{
		_sent = true;
	}

	bool sent() const override
	{
		return _sent;
	}

	const std::string& head() const { return _head; }
	const std::string& body() const { return _body; }
	RecordingBuf& streamed() { return _buf; }

private:
	RecordingBuf _buf;
	std::ostream _stream;
	std::string _head;
	std::string _body;
	bool _sent = false;
};

// Starts as an HTTP/1.1 POST whose content length is that of the body, from a local client and
// marked as secure. A test that needs another method sets it afterwards.
class FakeRequest: public Poco::Net::HTTPServerRequest
{
public:
	FakeRequest(const std::string& uri, const std::string& body = std::string(),
		const std::string& clientAddress = "127.0.0.1:50000"):
		_body(body),
		_client(clientAddress),
		_server("127.0.0.1:45601"),
		_params(new Poco::Net::HTTPServerParams)
	{
		setMethod(HTTP_POST);
		setURI(uri);
		setVersion(HTTP_1_1);
		setContentLength(static_cast<std::streamsize>(body.size()));
	}

	std::istream& stream() override { return _body; }
	const Poco::Net::SocketAddress& clientAddress() const override { return _client; }
	const Poco::Net::SocketAddress& serverAddress() const override { return _server; }
	const Poco::Net::HTTPServerParams& serverParams() const override { return *_params; }
	Poco::Net::HTTPServerResponse& response() const override { return _response; }
	bool secure() const override { return true; }

	FakeResponse& fakeResponse() { return _response; }

private:
	std::istringstream _body;
	Poco::Net::SocketAddress _client;
	Poco::Net::SocketAddress _server;
	Poco::Net::HTTPServerParams::Ptr _params;
	// Mutable because response() is const but has to hand out a response that can be changed.
	mutable FakeResponse _response;
};

inline std::string gunzip(const std::string& data)
	/// Inflates one gzip member; throws on malformed input.
{
	z_stream stream;
	std::memset(&stream, 0, sizeof(stream));
	// 15 is the largest window and the added 16 makes zlib expect a gzip header, so plain zlib
	// data is rejected.
	if (inflateInit2(&stream, 15 + 16) != Z_OK)
		throw std::runtime_error("inflateInit2");
	stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
	stream.avail_in = static_cast<uInt>(data.size());
	std::string out;
	char buffer[4096];
	int rc;
	do
	{
		stream.next_out = reinterpret_cast<Bytef*>(buffer);
		stream.avail_out = sizeof(buffer);
		rc = inflate(&stream, Z_NO_FLUSH);
		// avail_out is the room left over: with 4000 of 4096 bytes still free, 96 are appended.
		out.append(buffer, sizeof(buffer) - stream.avail_out);
	}
	while (rc == Z_OK);
	// Released before the result is checked, so the throw below does not leak the state. Truncated
	// input ends the loop with Z_BUF_ERROR and is reported there.
	inflateEnd(&stream);
	if (rc != Z_STREAM_END)
		throw std::runtime_error("not a complete gzip member");
	return out;
}

class StreamDecoder
	/// Splits a "/managerState" body into its pieces and inflates the
	/// update pieces as one zlib stream.
{
public:
	struct Piece
	{
		bool keepAlive;
		std::string text; /// the inflated update (empty for a keep-alive)
	};

	StreamDecoder()
	{
		std::memset(&_stream, 0, sizeof(_stream));
		inflateInit(&_stream);
	}

	~StreamDecoder()
	{
		inflateEnd(&_stream);
	}

	// A piece is its length in hex, CRLF, the payload and CRLF. For "1\r\n \r\n" eol is 1 and
	// length is 1, so 1 + 2 + 1 + 2 = 6 bytes complete it. An unfinished piece stays in _pending
	// until a later call brings the rest.
	std::vector<Piece> feed(const std::string& bytes)
		/// Takes more raw body bytes; returns the pieces completed by them.
		/// Throws on bad framing.
	{
		_pending += bytes;
		std::vector<Piece> pieces;
		for (;;)
		{
			std::string::size_type eol = _pending.find("\r\n");
			if (eol == std::string::npos)
				break;
			std::size_t length = std::stoul(_pending.substr(0, eol), nullptr, 16);
			if (_pending.size() < eol + 2 + length + 2)
				break;
			if (_pending.compare(eol + 2 + length, 2, "\r\n") != 0)
				throw std::runtime_error("bad piece framing");
			std::string payload = _pending.substr(eol + 2, length);
			_pending.erase(0, eol + 2 + length + 2);
			// A keep-alive is a bare space outside the compressed stream; passing it to inflate
			// would break the updates that follow.
			if (payload == " ")
				pieces.push_back(Piece{true, std::string()});
			else
				pieces.push_back(Piece{false, inflatePiece(payload)});
		}
		return pieces;
	}

private:
	std::string inflatePiece(const std::string& payload)
	{
		_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
		_stream.avail_in = static_cast<uInt>(payload.size());
		std::string out;
		char buffer[4096];
		do
		{
			_stream.next_out = reinterpret_cast<Bytef*>(buffer);
			_stream.avail_out = sizeof(buffer);
			int rc = inflate(&_stream, Z_SYNC_FLUSH);
			// Z_BUF_ERROR just means no progress, as when the last pass filled the buffer exactly
			// and nothing was left. Z_STREAM_END counts as a failure, because the stream has to
			// stay open for further pieces.
			if (rc != Z_OK && rc != Z_BUF_ERROR)
				throw std::runtime_error("inflate failed");
			out.append(buffer, sizeof(buffer) - _stream.avail_out);
		}
		while (_stream.avail_out == 0);
		// An update has to use up its whole payload, since next_in points into a string that is
		// gone after this piece.
		if (_stream.avail_in != 0)
			throw std::runtime_error("piece not consumed");
		return out;
	}

	z_stream _stream;
	std::string _pending;
};

} // namespace QuillonTest

#endif // QuillonTest_FakeHTTPExchange_INCLUDED
