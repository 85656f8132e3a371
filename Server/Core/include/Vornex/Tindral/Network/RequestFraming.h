#ifndef Vornex_Tindral_Network_RequestFraming_INCLUDED
#define Vornex_Tindral_Network_RequestFraming_INCLUDED

#include <Poco/Net/HTTPResponse.h>
#include <Poco/Types.h>

#include <cstddef>

namespace Vornex {
namespace Tindral {
namespace Network {

class RequestFraming
	/// Finds where one HTTP request ends among the bytes a client has sent:
	/// the end of its head, then of its body by Content-Length or by chunked
	/// transfer coding. Only what framing needs is read from the head; the
	/// rest is the HTTP parser's. Each byte is looked at once however the
	/// bytes arrive, and what cannot be framed safely (a version other than
	/// HTTP/1.x, two lengths, a length with chunks, folded or malformed
	/// header lines, an unknown transfer coding) is refused.
{
public:
	enum State
	{
		INCOMPLETE, ///< more bytes are needed
		COMPLETE,   ///< size() bytes make the request
		REFUSED     ///< refusal() is the status to answer
	};

	enum
	{
		MAX_CHUNK_LINE = 1024,        ///< bytes of a chunk-size or trailer line
		MAX_CHUNK_OVERHEAD = 1 << 20  ///< bytes of a chunked body that are not payload
	};

	static int hexDigit(char c);
		/// The value of one hexadecimal digit, or -1.

	RequestFraming(std::size_t maxHeadSize, std::size_t maxBodySize);
		/// A longer head (empty lines before it included) is refused. A body above maxBodySize is left unread: the request is complete
		/// with its head (and, when chunked, the first maxBodySize + 1 bytes
		/// of payload, so that the handler sees it is too long).

	State update(const char* data, std::size_t size);
		/// data holds the first size bytes a client sent for this request;
		/// each call passes at least the bytes of the previous one.

	void reset();
		/// For the next request.

	State state() const;

	std::size_t start() const;
		/// Empty lines before the request line (to be skipped).

	std::size_t headSize() const;
		/// Bytes up to the end of the head, empty lines before it included;
		/// 0 while the head is incomplete.

	std::size_t size() const;
		/// COMPLETE: the request's bytes, empty lines before it included.

	bool bodyRead() const;
		/// COMPLETE: false when the body was left unread (too long); the
		/// connection cannot serve another request after this one.

	bool hasBody() const;
		/// The head announces a body: chunks or a Content-Length above 0.

	bool expectsContinue() const;
		/// The head carries "Expect: 100-continue".

	Poco::Int64 contentLength() const;
		/// -1 without Content-Length.

	Poco::Net::HTTPResponse::HTTPStatus refusal() const;

private:
	enum Phase
	{
		SKIP,
		REQUEST_LINE,
		HEADER_LINE,
		FIXED_BODY,
		CHUNK_LINE,
		CHUNK_DATA,
		CHUNK_DATA_END,
		TRAILER_LINE,
		DONE
	};

	State refuse(Poco::Net::HTTPResponse::HTTPStatus status);
	State complete(std::size_t size, bool bodyRead);
	bool requestLine(const char* line, std::size_t length);
	bool headerLine(const char* line, std::size_t length);
		/// False when the line is to be refused (the status is set).
	State endOfHead(std::size_t end);
	bool chunkLine(const char* line, std::size_t length, Poco::UInt64& chunk);

	const std::size_t _maxHeadSize;
	const std::size_t _maxBodySize;
	Phase _phase;
	State _state;
	Poco::Net::HTTPResponse::HTTPStatus _refusal;
	std::size_t _position;
	std::size_t _lineStart;
	std::size_t _start;
	std::size_t _headSize;
	std::size_t _size;
	bool _bodyRead;
	bool _expectContinue;
	bool _chunked;
	int _transferEncodings;
	Poco::Int64 _contentLength;
	Poco::UInt64 _chunkLeft;
	Poco::UInt64 _payload;
};

} } } // namespace Vornex::Tindral::Network

#endif // Vornex_Tindral_Network_RequestFraming_INCLUDED
