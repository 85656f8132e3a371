/*
 * Sends the status line, the header fields and the body over a Poco session in few writes. send()
 * returns a stream for a body still to come, while sendBuffer() and sendFile() write to the socket
 * themselves through sendAll(). Each first settles the reason phrase, and a response can go out
 * only once, so status and header fields must be complete before the call. sendBuffer() and
 * sendFile() set the content length on their own; for send() the caller sets it.
 */
#include "Vornex/Tindral/Network/ServerResponse.h"

#include "Vornex/Tindral/Network/HTTPDate.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/HTTPFixedLengthStream.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/StreamSocket.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <vector>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

// Bodies up to this size go out in one write with their head; larger ones
// after it, without a copy.
const std::size_t JOINED_BODY = 64 * 1024;
const std::size_t FILE_CHUNK = 64 * 1024;

} // namespace

ServerResponse::ServerResponse(Poco::Net::HTTPServerSession& session):
	Poco::Net::HTTPServerResponseImpl(session),
	_session(session),
	_head(false),
	_sent(false),
	_ownStatus(0)
{
}

ServerResponse::~ServerResponse()
{
	// The body stream goes first, while the session it writes to is there.
	_stream.reset();
}

void ServerResponse::setHeadRequest(bool head)
{
	_head = head;
}

void ServerResponse::setOwnStatus(Poco::Net::HTTPServerResponse& response, int status)
{
	response.setStatus(std::to_string(status));
	if (ServerResponse* own = dynamic_cast<ServerResponse*>(&response))
		own->_ownStatus = status;
}

// The number given to setOwnStatus() wins over Poco's status, also after a later setStatus().
int ServerResponse::statusCode() const
{
	return _ownStatus != 0 ? _ownStatus : static_cast<int>(getStatus());
}

bool ServerResponse::sent() const
{
	return _sent || Poco::Net::HTTPServerResponseImpl::sent();
}

void ServerResponse::appendHead(std::string& out) const
{
	out += getVersion();
	out += ' ';
	char digits[16];
	const std::to_chars_result status = std::to_chars(digits, digits + sizeof(digits), statusCode());
	out.append(digits, status.ptr);
	out += ' ';
	out += getReason();
	out += "\r\n";
	for (Poco::Net::NameValueCollection::ConstIterator it = begin(); it != end(); ++it)
	{
		out += it->first;
		out += ": ";
		out += it->second;
		out += "\r\n";
	}
	out += "\r\n";
}

void ServerResponse::sendAll(const char* data, std::size_t length)
{
	Poco::Net::StreamSocket& socket = _session.socket();
	while (length > 0)
	{
		// sendBytes() takes an int, so a piece is capped at 1 GiB: 3 GiB need at least three
		// rounds. The socket may also take less than offered, and the loop goes on from there.
		const int piece = static_cast<int>(std::min<std::size_t>(length, 1 << 30));
		const int sent = socket.sendBytes(data, piece);
		if (sent <= 0)
			throw Poco::Net::NetException("Cannot send the response");
		data += sent;
		length -= static_cast<std::size_t>(sent);
	}
}

void ServerResponse::giveTheStatusItsReason()
{
	// setStatus() keeps the reason of the status before ("OK"): a 206 or
	// 304 sent as "OK" puts off strict clients.
	const int code = statusCode();
	// For a 206 with "OK" the reason becomes "Partial Content"; any other reason already set
	// stays. Codes outside 100 to 599 are not cast.
	if (code != HTTP_OK && code >= 100 && code < 600 && getReason() == HTTP_REASON_OK)
		setReason(getReasonForStatus(static_cast<HTTPStatus>(code)));
}

std::ostream& ServerResponse::send()
{
	giveTheStatusItsReason();
	// A body of a known length: the head goes into the stream first, as
	// Poco's response puts it there, but written in one piece.
	const int status = statusCode();
	// Responses without a body, or without a length known beforehand, keep to Poco's own send().
	if (_head || status < 200 || status == Poco::Net::HTTPResponse::HTTP_NO_CONTENT ||
		status == Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED || getChunkedTransferEncoding() || !hasContentLength())
		return Poco::Net::HTTPServerResponseImpl::send();
	poco_assert(!sent());
	std::string head;
	appendHead(head);
	// The head passes through the same length-limited stream, so it has to be counted: with 150
	// bytes of head and a Content-Length of 1000 the limit is 1150. At 1000 the last 150 bytes of
	// the body would be dropped.
	_stream.reset(new Poco::Net::HTTPFixedLengthOutputStream(_session,
		getContentLength64() + static_cast<Poco::Net::HTTPFixedLengthStreamBuf::ContentLength>(head.size())));
	_sent = true;
	_stream->write(head.data(), static_cast<std::streamsize>(head.size()));
	return *_stream;
}

void ServerResponse::sendBuffer(const void* buffer, std::size_t length)
{
	poco_assert(!sent());
	giveTheStatusItsReason();
	setContentLength(static_cast<int>(length));
	setChunkedTransferEncoding(false);
	_sent = true;
	std::string out;
	// A HEAD request gets the head, with the full Content-Length, and no body. A body of 65536
	// bytes still goes out with its head; one of 65537 follows separately.
	const bool joined = !_head && length <= JOINED_BODY;
	out.reserve(256 + (joined ? length : 0));
	appendHead(out);
	if (joined)
		out.append(static_cast<const char*>(buffer), length);
	sendAll(out.data(), out.size());
	if (!_head && !joined)
		sendAll(static_cast<const char*>(buffer), length);
}

void ServerResponse::sendFile(const std::string& path, const std::string& mediaType)
{
	poco_assert(!sent());
	giveTheStatusItsReason();
	// A missing file throws at the queries below and an unopened one after them, both before _sent
	// is set, so the caller can still send an error answer.
	Poco::File file(path);
	const Poco::Timestamp modified = file.getLastModified();
	const Poco::File::FileSize length = file.getSize();
	set("Last-Modified", HTTPDate::format(modified.epochTime()));
	setContentLength64(static_cast<Poco::Int64>(length));
	setContentType(mediaType);
	setChunkedTransferEncoding(false);
	std::ifstream in(path, std::ios::binary);
	if (!in.good())
		throw Poco::OpenFileException(path);
	_sent = true;
	std::string head;
	appendHead(head);
	sendAll(head.data(), head.size());
	if (_head)
		return;
	std::vector<char> chunk(FILE_CHUNK);
	while (in)
	{
		// The last read comes up short and fails the stream, yet gcount() has its bytes: 150000 go
		// out as 65536, 65536 and 18928.
		in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
		const std::streamsize got = in.gcount();
		if (got <= 0)
			break;
		sendAll(chunk.data(), static_cast<std::size_t>(got));
	}
}

} } } // namespace Vornex::Tindral::Network
