/*
 * Keeps one accumulated JSON state in step with the local server through a long-lived GET of
 * "/managerState". connect() builds the port list and starts the thread; run() then alternates
 * between connectInternal(), which opens the stream, handleConnection(), which reads it until it
 * ends, and a wait that disconnect() can cut short. Each data chunk passes from its size line
 * through the inflater and the JSON parser into _state, and the handlers are told. _mutex is not
 * held while the thread waits for the network, so that disconnect() can take it and shut the
 * socket down.
 */
#include "Vornex/Tindral/Networking/ManagerStateClient.h"

#include "Vornex/Tindral/Core/InfoUtil.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSessionFactory.h>
#include <Poco/Net/HTTPSessionInstantiator.h>
#include <Poco/Net/HTTPSSessionInstantiator.h>
#include <Poco/Net/NetException.h>
#include <Poco/URI.h>

#include <json/reader.h>

#include <zlib.h>

#include <cctype>
#include <climits>
#include <memory>

namespace Vornex {
namespace Tindral {
namespace Networking {

using Vornex::Foundation::String;

namespace {

class Inflater
	/// One zlib stream per connection, fed chunk by chunk.
{
public:
	Inflater(): _ok(false)
	{
		// The zeroed allocator fields make zlib use its own allocation functions.
		_stream = z_stream();
		// 15 selects the zlib wrapper with a window of up to 32 KB; data with a gzip header would
		// fail in feed() as corrupt.
		_ok = inflateInit2(&_stream, 15) == Z_OK;
	}

	~Inflater()
	{
		if (_ok)
			inflateEnd(&_stream);
	}

	void feed(const char* data, int size, std::string& out)
		/// Inflates data with a sync flush, appending to out; throws
		/// Poco::DataFormatException on corrupt data.
	{
		if (!_ok)
			throw Poco::DataFormatException("zlib not initialised");
		_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
		_stream.avail_in = static_cast<uInt>(size);
		char output[8192];
		// Goes round again while the output buffer came back full or input is left: a piece that
		// inflates to 20000 bytes is appended as 8192, 8192 and 3616.
		do
		{
			_stream.next_out = reinterpret_cast<Bytef*>(output);
			_stream.avail_out = sizeof(output);
			const int rc = inflate(&_stream, Z_SYNC_FLUSH);
			if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
				throw Poco::DataFormatException(_stream.msg ? _stream.msg : "corrupt data");
			out.append(output, sizeof(output) - _stream.avail_out);
			// Z_BUF_ERROR only means that no progress was possible, as in the extra pass after
			// output of exactly 8192 bytes; it ends the loop and is not corruption.
			if (rc == Z_BUF_ERROR || rc == Z_STREAM_END)
				break;
		}
		while (_stream.avail_out == 0 || _stream.avail_in > 0);
	}

private:
	z_stream _stream;
	bool _ok;
};

bool isWhite(int c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

ManagerStateClient::ManagerStateClient():
	_body(nullptr),
	_portIndex(0),
	_samePortRetries(SAME_PORT_RETRIES),
	_stopEvent(Poco::Event::EVENT_AUTORESET),
	_stopRequested(false),
	_reconnectDelay(CONNECT_DELAY_MS)
{
	// createClientSession() in connectInternal() throws for a scheme that has no registered
	// instantiator.
	Poco::Net::HTTPSessionInstantiator::registerInstantiator();
	if (Core::InfoUtil::instance()->areSecureConnectionsSupported())
		Poco::Net::HTTPSSessionInstantiator::registerInstantiator();
}

ManagerStateClient::~ManagerStateClient()
{
	// Joins the thread while the members it uses still exist; the destructor must therefore not
	// run on the connection thread itself.
	disconnect();
}

// The old thread is joined first, so nothing reads the host and port list while they are rebuilt.
// A preferred port of 45605 gives 45605, 45601 to 45604, 45606 to 45620: 20 entries without a
// duplicate; 50000 gives 21. _state is not cleared and carries over to the new connection.
bool ManagerStateClient::connect(const String& host, int preferredPort)
{
	disconnect();
	Poco::Mutex::ScopedLock lock(_mutex);
	_host = host;
	_ports.clear();
	if (preferredPort > 0)
		_ports.push_back(preferredPort);
	for (int port = FIRST_PORT; port <= LAST_PORT; ++port)
	{
		if (port != preferredPort)
			_ports.push_back(port);
	}
	_portIndex = 0;
	_samePortRetries = SAME_PORT_RETRIES;
	_reconnectDelay = CONNECT_DELAY_MS;
	_stopRequested = false;
	// The disconnect() above has set the event; left signalled, it would end the new thread's
	// first wait at once.
	_stopEvent.reset();
	_thread.start(*this);
	return true;
}

bool ManagerStateClient::disconnect()
{
	bool hadSession = false;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		// Both are needed: the flag ends the loops, the event wakes a thread waiting between
		// attempts.
		_stopRequested = true;
		_stopEvent.set();
		if (_session)
		{
			hadSession = true;
			// Shut down, not closed: the connection thread owns the
			// descriptor and its pending read ends with an error.
			try
			{
				_session->socket().shutdown();
			}
			catch (Poco::Exception&)
			{
			}
		}
		else
			VXF_LOG_DEBUG("disconnect() finished, no client session is running");
	}
	// The lock has been released by now: the thread needs it to see the flag, and joining with it
	// held would deadlock.
	if (_thread.isRunning())
		_thread.join();
	Poco::Mutex::ScopedLock lock(_mutex);
	// The stream belongs to the session, so the pointer goes first.
	_body = nullptr;
	_session = nullptr;
	return hadSession;
}

void ManagerStateClient::registerStateChangedHandler(ManagerStateChangedHandler* handler)
{
	Poco::Mutex::ScopedLock lock(_mutex);
	_handlers.push_back(handler);
}

void ManagerStateClient::deregisterStateChangedHandler(ManagerStateChangedHandler* handler)
{
	// Handlers are called with this mutex held, so once this returns to another thread, no call to
	// the handler is running or will follow, and it may be destroyed.
	Poco::Mutex::ScopedLock lock(_mutex);
	_handlers.remove(handler);
}

Json::Value ManagerStateClient::state()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _state;
}

int ManagerStateClient::currentPort()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _ports.empty() ? FIRST_PORT : _ports[_portIndex];
}

bool ManagerStateClient::stopRequested()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	return _stopRequested;
}

void ManagerStateClient::run()
{
	while (!stopRequested())
	{
		if (!connectInternal())
		{
			VXF_LOG_INFO("Unable to make connection to the manager state server");
			generateNextPort();
			VXF_LOG_INFO("Repeating connection attempt in %d ms", _reconnectDelay);
		}
		else
		{
			VXF_LOG_INFO("Successfully connected to the server");
			// Stays in force for failed attempts that follow, until generateNextPort() wraps the
			// list. The port index is kept, so the port that worked is tried first.
			_reconnectDelay = RECONNECT_DELAY_MS;
			{
				Poco::Mutex::ScopedLock lock(_mutex);
				for (ManagerStateChangedHandler* handler: _handlers)
					handler->onConnectionEstablished(*this);
			}
			bool interrupted = false;
			if (!handleConnection())
			{
				VXF_LOG_ERROR("Connection has been interrupted");
				interrupted = true;
			}
			else
				VXF_LOG_DEBUG("Connection has been gracefuly closed");
			{
				Poco::Mutex::ScopedLock lock(_mutex);
				_body = nullptr;
				for (ManagerStateChangedHandler* handler: _handlers)
					handler->onConnectionClosed(*this, interrupted);
			}
		}
		// Serves as the delay between attempts; on a stop it returns early and the loop condition
		// ends the thread.
		if (_stopEvent.tryWait(_reconnectDelay))
		{
			VXF_LOG_DEBUG("Connection stopped by external event. Stopping thread");
		}
		else
			VXF_LOG_INFO("Reconnection timeout expired. Repeating connection attempt (%s)", "Timeout");
	}
}

// The first four failures only use up the retries, the fifth moves to the second port. With 20
// ports the 24th failure wraps to the first and raises the delay to 1000 ms; the retries are
// refilled only by connect(), so later rounds try each port once.
void ManagerStateClient::generateNextPort()
{
	Poco::Mutex::ScopedLock lock(_mutex);
	if (_samePortRetries > 0)
		--_samePortRetries;
	else
		++_portIndex;
	if (_portIndex >= _ports.size())
	{
		_portIndex = 0;
		_reconnectDelay = WRAPPED_DELAY_MS;
	}
	VXF_LOG_DEBUG("generateNextPort(): new port number is %d", _ports.empty() ? 0 : _ports[_portIndex]);
}

bool ManagerStateClient::connectInternal()
{
	VXF_LOG_DEBUG("======================================");
	int port = 0;
	{
		Poco::Mutex::ScopedLock lock(_mutex);
		port = _ports.empty() ? FIRST_PORT : _ports[_portIndex];
	}
	VXF_LOG_DEBUG("Attempting connection to:\n%s:%d", _host.c_str(), port);
	VXF_LOG_DEBUG("======================================");
	try
	{
		Poco::SharedPtr<Poco::Net::HTTPClientSession> session;
		{
			Poco::Mutex::ScopedLock lock(_mutex);
			// Checked under the same lock that publishes _session: disconnect() either finds the
			// session to shut down or is noticed here.
			if (_stopRequested)
				return false;
			Poco::URI uri;
			const char* scheme = Core::InfoUtil::instance()->areSecureConnectionsSupported() ? "https" : "http";
			uri.setScheme(scheme);
			uri.setHost(_host);
			uri.setPort(static_cast<unsigned short>(port));
			VXF_LOG_DEBUG("protocol: %s", scheme);
			_body = nullptr;
			_session = Poco::Net::HTTPSessionFactory::defaultFactory().createClientSession(uri);
			_session->setKeepAlive(true);
			// Bounded until the reply's head: a disconnect() meanwhile
			// waits no longer than this.
			_session->setTimeout(Poco::Timespan(SEND_TIMEOUT_S, 0));
			// The local reference keeps the session alive during the blocking calls made without
			// the lock.
			session = _session;
		}
		Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, "/managerState", Poco::Net::HTTPMessage::HTTP_1_1);
		request.setKeepAlive(true);
		session->sendRequest(request);
		Poco::Net::HTTPResponse response;
		std::istream& body = session->receiveResponse(response);
		const std::string status = std::to_string(static_cast<int>(response.getStatus())) + " " + response.getReason();
		VXF_LOG_LOG("HTTP status        : %s", status.c_str());
		VXF_LOG_LOG("HTTP content type  : %s", response.getContentType().c_str());
		VXF_LOG_LOG("HTTP content length: %d", static_cast<int>(response.getContentLength()));
		VXF_LOG_LOG("HTTP version       : %s", response.getVersion().c_str());
		VXF_LOG_LOG("Transfer encoding  : %s", response.getTransferEncoding().c_str());
		if (!response.has("Content-Encoding"))
		{
			VXF_LOG_ERROR("Error while retrieving Manager State: %s", "no Content-Encoding");
			return false;
		}
		const std::string encoding = response.get("Content-Encoding");
		if (encoding != "gzip")
		{
			VXF_LOG_ERROR("Wrong content encoding (%s)! Gzip compressed stream was expected.", encoding.c_str());
			return false;
		}
		// From here a silence of more than 30 seconds makes the pending read fail, which ends the
		// stream as interrupted.
		session->socket().setReceiveTimeout(Poco::Timespan(RECEIVE_TIMEOUT_S, 0));
		session->socket().setSendTimeout(Poco::Timespan(SEND_TIMEOUT_S, 0));
		Poco::Mutex::ScopedLock lock(_mutex);
		_body = &body;
		// A stop that came during the request gives false, so the handlers hear of no connection.
		return !_stopRequested;
	}
	catch (Poco::Net::ConnectionRefusedException& e)
	{
		VXF_LOG_INFO("Connection refused on port %i: %s", port, e.displayText().c_str());
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("Error while retrieving Manager State: %s", e.displayText().c_str());
	}
	catch (std::exception& e)
	{
		VXF_LOG_ERROR("Error while retrieving Manager State: %s", e.what());
	}
	return false;
}

// Returns true only when a stop was requested; an end of the stream, corrupt data or an exception,
// also one thrown by a handler's onManagerStateChanged(), gives false.
bool ManagerStateClient::handleConnection()
{
	// One inflater serves the whole connection, because later chunks refer back to earlier data.
	Inflater inflater;
	std::string text;
	try
	{
		for (;;)
		{
			if (stopRequested())
				break;
			const int size = readChunkSize();
			// A read broken off by disconnect() also yields -1; testing the flag before the size
			// makes it count as a normal close.
			if (stopRequested())
				break;
			if (size < 0)
			{
				VXF_LOG_ERROR("handleConnection(): failed to read chunk size");
				return false;
			}
			bool keepAlive = false;
			// A chunk of 10000 bytes is read as 4096, 4096 and 1808; a size of 0 feeds nothing.
			for (int done = 0; done < size;)
			{
				const int piece = std::min(static_cast<int>(CHUNK_BUFFER_SIZE), size - done);
				const int read = readBytes(_buffer, piece);
				if (read < piece)
				{
					VXF_LOG_ERROR("handleConnection(): failed to read chunk data");
					return false;
				}
				// The lone space is not part of the compressed data and must not reach the
				// inflater.
				if (size == 1 && _buffer[0] == ' ')
				{
					VXF_LOG_LOG("keepalive chunk received");
					keepAlive = true;
					break;
				}
				try
				{
					inflater.feed(_buffer, read, text);
				}
				catch (Poco::Exception& e)
				{
					VXF_LOG_ERROR("Exception while flushing the stream (%s)", e.displayText().c_str());
					return false;
				}
				done += read;
			}
			if (keepAlive)
				continue;
			// The state carries the PIN and ids: its size only.
			VXF_LOG_LOG("Received data: %u bytes", static_cast<unsigned>(text.size()));
			if (text.empty())
				continue;
			Json::Value value;
			Json::CharReaderBuilder builder;
			builder["collectComments"] = false;
			std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
			std::string errors;
			if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
			{
				VXF_LOG_ERROR("Error parsing json stream!");
				return false;
			}
			text.clear();
			if (value.isNull() || !value.isObject() || value.size() == 0)
			{
				VXF_LOG_DEBUG("Empty chunk received");
				continue;
			}
			const Json::Value& version = value["ManagerStateVersion"];
			const bool validVersion = version.isUInt64() && version.asUInt64() != 0;
			// A missing, negative, textual or zero version drops this update only; the stream goes
			// on.
			if (!validVersion)
			{
				VXF_LOG_ERROR("Can't find ManagerStateVersion in the received Json object");
				continue;
			}
			Poco::Mutex::ScopedLock lock(_mutex);
			if (!_state.isObject())
				_state = Json::Value(Json::objectValue);
			// Only top-level members are merged, each replaced whole: {"a":{"x":1},"b":2} updated
			// with {"a":{"y":3}} becomes {"a":{"y":3},"b":2}. Absent members stay.
			for (const std::string& name: value.getMemberNames())
				_state[name] = value[name];
			for (ManagerStateChangedHandler* handler: _handlers)
				handler->onManagerStateChanged(*this, _state);
		}
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_WARN("Caught exception: %s", e.displayText().c_str());
		return false;
	}
	catch (std::exception& e)
	{
		VXF_LOG_WARN("Caught exception: %s", e.what());
		return false;
	}
	VXF_LOG_DEBUG("handleConnection() finished");
	return true;
}

// Skips the line break left after the previous chunk's data, reads the hex digits and drops the
// rest of the line: "1a0;x" gives 416. Without digits the result is -1.
int ManagerStateClient::readChunkSize()
{
	int c = readOneByte();
	while (c >= 0 && isWhite(c))
		c = readOneByte();
	std::string digits;
	while (c >= 0 && std::isxdigit(c))
	{
		digits += static_cast<char>(c);
		// Eight digits fit an unsigned long of 32 bits, so stoul() cannot overflow; values above
		// 7fffffff are refused below.
		if (digits.size() > 8)
			return -1;
		c = readOneByte();
	}
	while (c >= 0 && c != '\n')
		c = readOneByte();
	if (digits.empty())
		return -1;
	const unsigned long value = std::stoul(digits, nullptr, 16);
	return value > static_cast<unsigned long>(INT_MAX) ? -1 : static_cast<int>(value);
}

// Returns count, fewer bytes when the stream ended early, or -1 on an error. With 100 of 300 bytes
// left, the first pass gets 100, the second none, and 100 is returned.
int ManagerStateClient::readBytes(char* buffer, const int& count)
{
	if (count == 0)
		return 0;
	if (!_body)
		return -1;
	try
	{
		int total = 0;
		while (total < count)
		{
			_body->read(buffer + total, count - total);
			const std::streamsize got = _body->gcount();
			if (got <= 0)
			{
				if (_body->bad())
				{
					VXF_LOG_INFO("readBytes(): error when reading from the socket");
					return -1;
				}
				VXF_LOG_DEBUG("readBytes(): connection has been gracefuly closed");
				return total;
			}
			total += static_cast<int>(got);
		}
		return total;
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_ERROR("readBytes(): exception while reading data from network (%s)", e.displayText().c_str());
	}
	catch (...)
	{
	}
	return -1;
}

int ManagerStateClient::readOneByte()
{
	if (!_body)
		return -1;
	try
	{
		// get() yields 0 to 255 for data, so a byte of 255 is not mistaken for the end, which
		// becomes -1.
		const int c = _body->get();
		return c == std::char_traits<char>::eof() ? -1 : c;
	}
	catch (...)
	{
		return -1;
	}
}

} } } // namespace Vornex::Tindral::Networking
