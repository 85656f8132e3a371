/*
 * Turns the bytes of a request head into a Poco request and serves as the request object over a
 * Poco server session. parseHead() takes just the plain heads it can copy as they stand; false
 * leaves the bytes for another reader to judge. An instance keeps references to its response and
 * session, so both must outlive it. The body comes by two separate ways: setBufferedBody() and
 * bufferedBody() pass on bytes already in memory, while stream() reads from the session.
 */
#include "Vornex/Tindral/Network/ServerRequest.h"

#include "Vornex/Tindral/Network/ServerResponse.h"

#include <Poco/Net/HTTPChunkedStream.h>
#include <Poco/Net/HTTPFixedLengthStream.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerSession.h>
#include <Poco/Net/HTTPStream.h>

#include <cstring>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

// Lookup tables indexed by byte. All entries start false, so a byte not set below, such as a
// control character or one from 0x80 up, ends a scan.
struct CharacterClasses
{
	bool token[256];
	bool visible[256];
	bool value[256];

	CharacterClasses(): token(), visible(), value()
	{
		for (int c = 0x21; c < 0x7F; ++c)
		{
			visible[c] = true;
			value[c] = true;
		}
		value[static_cast<unsigned char>(' ')] = true;
		value[static_cast<unsigned char>('\t')] = true;
		for (int c = '0'; c <= '9'; ++c)
			token[c] = true;
		for (int c = 'A'; c <= 'Z'; ++c)
			token[c] = token[c - 'A' + 'a'] = true;
		for (const char* c = "!#$%&'*+-.^_`|~"; *c; ++c)
			token[static_cast<unsigned char>(*c)] = true;
	}
};

const CharacterClasses CLASSES;

// Poco's limits (private there): longer parts are its reader's to refuse.
const std::size_t METHOD_LIMIT = 32;
const std::size_t URI_LIMIT = 16384;
const std::size_t VERSION_LIMIT = 8;
const std::size_t NAME_LIMIT = 256;
const std::size_t VALUE_LIMIT = 8192;
const std::size_t FIELD_LIMIT = 100;

// Stops at the first byte outside the class or at end, which it does not read. The cast matters
// where char is signed: byte 0xE9 would otherwise index at -23.
template <std::size_t N>
const char* scan(const char* p, const char* end, const bool (&accepted)[N])
{
	while (p < end && accepted[static_cast<unsigned char>(*p)])
		++p;
	return p;
}

const char* lineEnd(const char* p, const char* end)
	/// Past CR LF or LF at p, or null.
{
	if (p < end && *p == '\r')
		++p;
	if (p < end && *p == '\n')
		return p + 1;
	return nullptr;
}

} // namespace

// On false the request may already hold fields from the lines before the refused one, so the
// caller must not take it as empty; method, URI and version are set only on success.
bool ServerRequest::parseHead(const char* head, std::size_t size, Poco::Net::HTTPRequest& request)
{
	const char* p = head;
	const char* const end = head + size;

	const char* const method = p;
	p = scan(p, end, CLASSES.token);
	const std::size_t methodLength = static_cast<std::size_t>(p - method);
	if (methodLength == 0 || methodLength > METHOD_LIMIT || p == end || *p++ != ' ')
		return false;
	// Poco's request and response treat HEAD apart.
	if (methodLength == 4 && std::memcmp(method, "HEAD", 4) == 0)
		return false;
	const char* const uri = p;
	p = scan(p, end, CLASSES.visible);
	const std::size_t uriLength = static_cast<std::size_t>(p - uri);
	if (uriLength == 0 || uriLength > URI_LIMIT || p == end || *p++ != ' ')
		return false;
	const char* const version = p;
	p = scan(p, end, CLASSES.visible);
	const std::size_t versionLength = static_cast<std::size_t>(p - version);
	if (versionLength < 5 || versionLength > VERSION_LIMIT ||
		std::memcmp(version, "HTTP/", 5) != 0)
		return false;
	p = lineEnd(p, end);
	if (!p)
		return false;

	std::string name;
	std::string value;
	for (std::size_t fields = 0;; ++fields)
	{
		if (const char* last = lineEnd(p, end))
		{
			// The empty line ends the head, and with it the bytes given.
			if (last != end)
				return false;
			break;
		}
		// Tested after the empty line: a head with 100 fields can still end, while the 101st field
		// is refused.
		if (fields == FIELD_LIMIT)
			return false;
		const char* const nameStart = p;
		p = scan(p, end, CLASSES.token);
		const std::size_t nameLength = static_cast<std::size_t>(p - nameStart);
		if (nameLength == 0 || nameLength > NAME_LIMIT || p == end || *p++ != ':')
			return false;
		while (p < end && (*p == ' ' || *p == '\t'))
			++p;
		const char* const valueStart = p;
		p = scan(p, end, CLASSES.value);
		const std::size_t valueLength = static_cast<std::size_t>(p - valueStart);
		if (valueLength > VALUE_LIMIT)
			return false;
		if (valueLength > 0 && (p[-1] == ' ' || p[-1] == '\t'))
			return false;
		for (const char* q = valueStart; q + 1 < p; ++q)
		{
			// Searches all but the last byte, so q[1] is still in the value. "a=?b" is refused at
			// index 1; in "a=" only the 'a' is searched and the value passes.
			q = static_cast<const char*>(std::memchr(q, '=', static_cast<std::size_t>(p - q) - 1));
			if (!q)
				break;
			if (q[1] == '?')
				return false;
		}
		p = lineEnd(p, end);
		if (!p)
			return false;
		name.assign(nameStart, nameLength);
		value.assign(valueStart, valueLength);
		request.add(name, value);
	}
	request.setMethod(std::string(method, methodLength));
	request.setURI(std::string(uri, uriLength));
	request.setVersion(std::string(version, versionLength));
	return true;
}

ServerRequest::ServerRequest(ServerResponse& response, Poco::Net::HTTPServerSession& session,
	Poco::Net::HTTPServerParams* params):
	_response(response),
	_session(session),
	_params(params, true),
	_clientAddress(session.clientAddress()),
	_serverAddress(session.serverAddress()),
	_body(nullptr),
	_bodySize(0)
{
}

// Keeps the pointer, not a copy: the bytes must stay valid as long as the body may be asked for.
void ServerRequest::setBufferedBody(const char* data, std::size_t size)
{
	_body = data;
	_bodySize = size;
}

bool ServerRequest::bufferedBody(const char*& data, std::size_t& size) const
{
	// The pointer decides, not the size: an empty body set with a non-null pointer is reported as
	// present with size 0. On false the arguments stay untouched.
	if (!_body)
		return false;
	data = _body;
	size = _bodySize;
	return true;
}

ServerRequest::~ServerRequest()
{
}

std::istream& ServerRequest::stream()
{
	if (!_stream)
	{
		// Chunked coding wins over a Content-Length. GET, HEAD and DELETE with neither get an
		// empty stream, so that a reader meets its end at once instead of waiting on an open
		// connection; other methods are read until the connection ends.
		if (getChunkedTransferEncoding())
			_stream.reset(new Poco::Net::HTTPChunkedInputStream(_session));
		else if (hasContentLength())
			_stream.reset(new Poco::Net::HTTPFixedLengthInputStream(_session, getContentLength64()));
		else if (getMethod() == HTTP_GET || getMethod() == HTTP_HEAD || getMethod() == HTTP_DELETE)
			_stream.reset(new Poco::Net::HTTPFixedLengthInputStream(_session, 0));
		else
			_stream.reset(new Poco::Net::HTTPInputStream(_session));
	}
	return *_stream;
}

const Poco::Net::SocketAddress& ServerRequest::clientAddress() const
{
	return _clientAddress;
}

const Poco::Net::SocketAddress& ServerRequest::serverAddress() const
{
	return _serverAddress;
}

const Poco::Net::HTTPServerParams& ServerRequest::serverParams() const
{
	return *_params;
}

Poco::Net::HTTPServerResponse& ServerRequest::response() const
{
	return _response;
}

bool ServerRequest::secure() const
{
	return _session.socket().secure();
}

Poco::Net::StreamSocket& ServerRequest::socket()
{
	return _session.socket();
}

// Null for a request of any other class, so the result needs a test.
Poco::Net::StreamSocket* ServerRequest::socketOf(Poco::Net::HTTPServerRequest& request)
{
	if (ServerRequest* ours = dynamic_cast<ServerRequest*>(&request))
		return &ours->socket();
	if (Poco::Net::HTTPServerRequestImpl* poco = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request))
		return &poco->socket();
	return nullptr;
}

} } } // namespace Vornex::Tindral::Network
