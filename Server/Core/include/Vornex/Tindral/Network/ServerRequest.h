#ifndef Vornex_Tindral_Network_ServerRequest_INCLUDED
#define Vornex_Tindral_Network_ServerRequest_INCLUDED

#include <Poco/AutoPtr.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/SocketAddress.h>

#include <cstddef>
#include <istream>
#include <memory>

namespace Poco {
namespace Net {
class HTTPRequest;
class HTTPServerSession;
class StreamSocket;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerResponse;

class ServerRequest: public Poco::Net::HTTPServerRequest
	/// A request of the HTTP server connection whose head was read ahead and
	/// is plain (parseHead()): its fields come straight from those bytes,
	/// without the character-by-character stream reader of Poco's own
	/// request, and equal what that reader makes of them. The body is read
	/// through the session, as by Poco's request, from the first call of
	/// stream() on.
{
public:
	static bool parseHead(const char* head, std::size_t size, Poco::Net::HTTPRequest& request);
		/// Fills request from the size bytes of a head (request line, header
		/// lines, empty line) when it is plain: a request line of a method
		/// other than HEAD, one space, a URI of visible characters, one space
		/// and "HTTP/" with at most 8 characters in all; at most 100 header
		/// lines, each a token, a colon, spaces or tabs, and a value of
		/// visible characters, spaces and tabs that neither ends in white
		/// space nor holds "=?" (Poco decodes such words); lines end in CR LF
		/// or LF, and all is within Poco's length limits. False otherwise,
		/// request then being left in an unspecified state: Poco's reader
		/// reads such heads, or refuses them.

	ServerRequest(ServerResponse& response, Poco::Net::HTTPServerSession& session, Poco::Net::HTTPServerParams* params);
		/// A request without a head yet: parseHead() gives it one.

	~ServerRequest() override;

	std::istream& stream() override;
		/// Chunked, of the Content-Length, empty for GET, HEAD and DELETE
		/// without one, else up to the end of what the connection shows.

	const Poco::Net::SocketAddress& clientAddress() const override;
	const Poco::Net::SocketAddress& serverAddress() const override;
	const Poco::Net::HTTPServerParams& serverParams() const override;
	Poco::Net::HTTPServerResponse& response() const override;
	bool secure() const override;

	Poco::Net::StreamSocket& socket();
		/// The connection's socket.

	void setBufferedBody(const char* data, std::size_t size);
		/// The body's bytes as read ahead, when all of them were; they stay
		/// where they are while the request is served.

	bool bufferedBody(const char*& data, std::size_t& size) const;
		/// The body as given to setBufferedBody(), if it was: its bytes need
		/// no stream. stream() still reads the same bytes.

	static Poco::Net::StreamSocket* socketOf(Poco::Net::HTTPServerRequest& request);
		/// The connection's socket for a request of this class or Poco's
		/// own; null for any other.

private:
	ServerRequest(const ServerRequest&) = delete;
	ServerRequest& operator=(const ServerRequest&) = delete;

	ServerResponse& _response;
	Poco::Net::HTTPServerSession& _session;
	Poco::AutoPtr<Poco::Net::HTTPServerParams> _params;
	std::unique_ptr<std::istream> _stream;
	Poco::Net::SocketAddress _clientAddress;
	Poco::Net::SocketAddress _serverAddress;
	const char* _body;
	std::size_t _bodySize;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerRequest_INCLUDED
