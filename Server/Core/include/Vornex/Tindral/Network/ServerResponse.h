#ifndef Vornex_Tindral_Network_ServerResponse_INCLUDED
#define Vornex_Tindral_Network_ServerResponse_INCLUDED

#include <Poco/Net/HTTPServerResponseImpl.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

namespace Poco {
namespace Net {
class HTTPServerSession;
} }

namespace Vornex {
namespace Tindral {
namespace Network {

class ServerResponse: public Poco::Net::HTTPServerResponseImpl
	/// The response of the HTTP server connection, for requests of either
	/// kind (ServerRequest or Poco's own). sendBuffer(), sendFile() and
	/// send() with a Content-Length send the same bytes as Poco's, but the
	/// head is written without a stream; a buffer goes out with its head in
	/// one write when small. The other forms of send() and the rest are
	/// Poco's. A HEAD request gets the head alone.
{
public:
	explicit ServerResponse(Poco::Net::HTTPServerSession& session);

	~ServerResponse() override;

	void setHeadRequest(bool head);
		/// Whether the request is a HEAD request (no body is sent).

	std::ostream& send() override;
	void sendBuffer(const void* buffer, std::size_t length) override;
	void sendFile(const std::string& path, const std::string& mediaType) override;
	bool sent() const override;

	void appendHead(std::string& out) const;
		/// The status line, the header fields and the empty line, as Poco's
		/// write() gives them.

	static void setOwnStatus(Poco::Net::HTTPServerResponse& response, int status);
		/// Sets a status of this server's own, outside Poco's HTTPStatus.
		/// Poco's response keeps it as it is; a ServerResponse also keeps
		/// it as a number, as a value outside the enumeration cannot be
		/// read back through getStatus().

private:
	ServerResponse(const ServerResponse&) = delete;
	ServerResponse& operator=(const ServerResponse&) = delete;

	void sendAll(const char* data, std::size_t length);
	int statusCode() const;
	void giveTheStatusItsReason();
		/// A status set with setStatus() alone gets its own reason in place of "OK".

	Poco::Net::HTTPServerSession& _session;
	std::unique_ptr<std::ostream> _stream;
		/// The body stream of send(), when this class made it.
	bool _head;
	bool _sent;
	int _ownStatus;
		/// Set by setOwnStatus(), else 0.
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_ServerResponse_INCLUDED
