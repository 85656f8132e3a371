/*
 * Finds where an HTTP/1.x request ends in a growing buffer, without copying the buffer. update()
 * is called with all bytes since the last reset(), continues where it stopped and walks through
 * phases for the request line, headers, a fixed or chunked body and trailers. It ends as COMPLETE,
 * with the size to take, or as REFUSED, with the status to answer. A body over the limit is also
 * COMPLETE, but bodyRead() is then false.
 */
#include "Vornex/Tindral/Network/RequestFraming.h"

#include <Poco/String.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

const std::size_t MAX_LENGTH_DIGITS = 18; // fits 63 bits
const std::size_t MAX_CHUNK_DIGITS = 8;   // what Poco's chunked stream reads

bool sameName(const char* name, std::size_t length, const char* expected)
{
	return std::strlen(expected) == length && Poco::icompare(std::string(name, length), expected) == 0;
}

// Strips spaces and tabs at both ends by moving the pointer and shortening the length; a value of
// blanks only ends with length 0.
void trim(const char*& text, std::size_t& length)
{
	while (length > 0 && (*text == ' ' || *text == '\t'))
	{
		++text;
		--length;
	}
	while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
		--length;
}

} // namespace

int RequestFraming::hexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

RequestFraming::RequestFraming(std::size_t maxHeadSize, std::size_t maxBodySize):
	_maxHeadSize(maxHeadSize),
	_maxBodySize(maxBodySize)
{
	reset();
}

// Needed before each new request. The offsets restart at 0, so the next update() must be given
// data that begins after the finished request.
void RequestFraming::reset()
{
	_phase = SKIP;
	_state = INCOMPLETE;
	_refusal = Poco::Net::HTTPResponse::HTTP_BAD_REQUEST;
	_position = 0;
	_lineStart = 0;
	_start = 0;
	_headSize = 0;
	_size = 0;
	_bodyRead = true;
	_expectContinue = false;
	_chunked = false;
	_transferEncodings = 0;
	_contentLength = -1;
	_chunkLeft = 0;
	_payload = 0;
}

// The data may move in memory between calls, since only offsets are kept, but its first byte has
// to stay the same one.
RequestFraming::State RequestFraming::update(const char* data, std::size_t size)
{
	using Poco::Net::HTTPResponse;
	while (_state == INCOMPLETE && _position < size)
	{
		switch (_phase)
		{
		case SKIP:
			// Empty lines before a request are ignored.
			if (data[_position] == '\r' || data[_position] == '\n')
			{
				// Skipped bytes count towards the head limit, so endless empty lines are refused
				// in the end.
				_start = ++_position;
				if (_position > _maxHeadSize)
					return refuse(Poco::Net::HTTPResponse::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE);
			}
			else
			{
				_lineStart = _position;
				_phase = REQUEST_LINE;
			}
			break;

		case FIXED_BODY:
			// _headSize is the offset where the body begins. With a head of 100 bytes and a length
			// of 20, the request is complete at 120, and any bytes after that belong to the next
			// one.
			if (size - _headSize >= static_cast<Poco::UInt64>(_contentLength))
				return complete(_headSize + static_cast<std::size_t>(_contentLength), true);
			_position = size;
			break;

		case CHUNK_DATA:
		{
			const std::size_t take = static_cast<std::size_t>(std::min<Poco::UInt64>(_chunkLeft, size - _position));
			// The reported size takes in exactly one payload byte over the limit. With a limit of
			// 10, a payload of 8 and 5 bytes at hand, it is the position plus 3. _payload never
			// exceeds the limit here, so the subtraction cannot wrap.
			if (_payload + take > _maxBodySize)
				return complete(_position + static_cast<std::size_t>(_maxBodySize + 1 - _payload), false);
			_payload += take;
			_chunkLeft -= take;
			_position += take;
			if (_chunkLeft == 0)
			{
				_phase = CHUNK_DATA_END;
				_lineStart = _position;
			}
			break;
		}

		case DONE:
			return _state;

		default:
		{
			// A line: the request line, a header, a chunk size, the end of
			// a chunk's data or a trailer.
			const bool head = _phase == REQUEST_LINE || _phase == HEADER_LINE;
			const std::size_t maxLine = head ? _maxHeadSize : static_cast<std::size_t>(MAX_CHUNK_LINE);
			const void* found = std::memchr(data + _position, '\n', size - _position);
			const std::size_t end = found ? static_cast<const char*>(found) - data + 1 : size;
			// Without a line end, the next call searches only the new bytes, while _lineStart
			// still marks where the line began.
			_position = end;
			// These limits are tested before the line is known to be whole, so a line that never
			// ends is refused as well.
			if (head && end > _maxHeadSize)
				return refuse(HTTPResponse::HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE);
			// Besides the length of one line, the sum of all body bytes that are not payload is
			// limited, which stops long runs of tiny chunks or trailers.
			if (!head && (end - _lineStart > maxLine || end - _headSize - _payload > MAX_CHUNK_OVERHEAD))
				return refuse(HTTPResponse::HTTP_BAD_REQUEST);
			if (!found)
				break;
			const char* line = data + _lineStart;
			std::size_t length = end - 1 - _lineStart;
			// One carriage return before the line feed is dropped, so both line endings are
			// accepted. One anywhere else in the line is refused below, as is a zero byte.
			if (length > 0 && line[length - 1] == '\r')
				--length;
			_lineStart = end;
			if (std::memchr(line, '\r', length) || std::memchr(line, '\0', length))
				return refuse(HTTPResponse::HTTP_BAD_REQUEST);
			switch (_phase)
			{
			case REQUEST_LINE:
				if (!requestLine(line, length))
					return _state;
				_phase = HEADER_LINE;
				break;
			case HEADER_LINE:
				// The result is not needed: endOfHead() sets the state and phase, and the loop
				// condition looks at them.
				if (length == 0)
					endOfHead(end); // the body may be here already
				else if (!headerLine(line, length))
					return _state;
				break;
			case CHUNK_LINE:
			{
				Poco::UInt64 chunk = 0;
				if (!chunkLine(line, length, chunk))
					return refuse(HTTPResponse::HTTP_BAD_REQUEST);
				_chunkLeft = chunk;
				// A chunk of size 0 is the last one; after it come only trailers and an empty
				// line.
				_phase = chunk == 0 ? TRAILER_LINE : CHUNK_DATA;
				break;
			}
			case CHUNK_DATA_END:
				// The line break after a chunk's data reads as an empty line; anything else means
				// that the chunk size did not match the data.
				if (length != 0)
					return refuse(HTTPResponse::HTTP_BAD_REQUEST);
				_phase = CHUNK_LINE;
				break;
			case TRAILER_LINE:
				if (length == 0)
					return complete(end, true);
				if (!std::memchr(line, ':', length))
					return refuse(HTTPResponse::HTTP_BAD_REQUEST);
				break;
			default:
				break;
			}
			break;
		}
		}
	}
	return _state;
}

// Checks the version only and leaves method and target alone. "GET / HTTP/2.0" is refused as an
// unsupported version, and "GET /" as a bad request.
bool RequestFraming::requestLine(const char* line, std::size_t length)
{
	using Poco::Net::HTTPResponse;
	// The version ends the line. Only HTTP/1.x is spoken here, in its one
	// form: the answer's status line is built from it.
	std::size_t start = length;
	while (start > 0 && line[start - 1] != ' ')
		--start;
	const char* version = line + start;
	// A line without a space has no version, so the length becomes 0. The test for 8 comes first,
	// so the reads up to version[7] stay inside the line.
	const std::size_t versionLength = start > 0 ? length - start : 0;
	const auto digit = [](char c) { return c >= '0' && c <= '9'; };
	if (versionLength != 8 || std::memcmp(version, "HTTP/", 5) != 0 || !digit(version[5]) || version[6] != '.' ||
		!digit(version[7]))
	{
		refuse(HTTPResponse::HTTP_BAD_REQUEST);
		return false;
	}
	if (version[5] != '1')
	{
		refuse(HTTPResponse::HTTP_VERSION_NOT_SUPPORTED);
		return false;
	}
	return true;
}

// The caller passes no empty lines, so line[0] exists.
bool RequestFraming::headerLine(const char* line, std::size_t length)
{
	using Poco::Net::HTTPResponse;
	// Folded lines would let a length hide from one reader or the other.
	const void* colon = std::memchr(line, ':', length);
	if (line[0] == ' ' || line[0] == '\t' || !colon || colon == line)
	{
		refuse(HTTPResponse::HTTP_BAD_REQUEST);
		return false;
	}
	const std::size_t nameLength = static_cast<const char*>(colon) - line;
	for (std::size_t i = 0; i < nameLength; ++i)
	{
		// As a plain char, a byte above 127 could be negative and count as a control character.
		// Blanks are refused in names, so "Content-Length : 5" fails here.
		const unsigned char c = static_cast<unsigned char>(line[i]);
		if (c <= ' ' || c == 127)
		{
			refuse(HTTPResponse::HTTP_BAD_REQUEST);
			return false;
		}
	}
	const char* value = line + nameLength + 1;
	std::size_t valueLength = length - nameLength - 1;
	trim(value, valueLength);

	if (sameName(line, nameLength, "Content-Length"))
	{
		// The limit on digits keeps the sum below from overflowing, as 18 nines still fit in an
		// Int64. Leading zeros count as digits.
		if (valueLength == 0 || valueLength > MAX_LENGTH_DIGITS)
		{
			refuse(HTTPResponse::HTTP_BAD_REQUEST);
			return false;
		}
		Poco::Int64 number = 0;
		for (std::size_t i = 0; i < valueLength; ++i)
		{
			if (value[i] < '0' || value[i] > '9')
			{
				refuse(HTTPResponse::HTTP_BAD_REQUEST);
				return false;
			}
			number = number * 10 + (value[i] - '0');
		}
		// A repeated header is accepted if its number is the same: 7 and 007 agree, 7 and 8 do
		// not. A negative _contentLength means that none was seen yet.
		if (_contentLength >= 0 && number != _contentLength)
		{
			refuse(HTTPResponse::HTTP_BAD_REQUEST);
			return false;
		}
		_contentLength = number;
	}
	else if (sameName(line, nameLength, "Transfer-Encoding"))
	{
		// Unlike the length, this header may not be repeated, even with the same value.
		if (++_transferEncodings > 1)
		{
			refuse(HTTPResponse::HTTP_BAD_REQUEST);
			return false;
		}
		// Only the single word is accepted, in any letter case; "gzip, chunked" is answered as not
		// implemented.
		if (Poco::icompare(std::string(value, valueLength), "chunked") != 0)
		{
			refuse(HTTPResponse::HTTP_NOT_IMPLEMENTED);
			return false;
		}
		_chunked = true;
	}
	else if (sameName(line, nameLength, "Expect"))
	{
		// The last Expect header decides, and another value clears the flag without refusing the
		// request.
		_expectContinue = Poco::icompare(std::string(value, valueLength), "100-continue") == 0;
	}
	return true;
}

RequestFraming::State RequestFraming::endOfHead(std::size_t end)
{
	_headSize = end;
	// Two ways to tell the body's length could lead two readers to different ends, so having both
	// is refused, even with a length of 0.
	if (_chunked && _contentLength >= 0)
		return refuse(Poco::Net::HTTPResponse::HTTP_BAD_REQUEST);
	if (_chunked)
	{
		_phase = CHUNK_LINE;
		return _state;
	}
	if (_contentLength > 0)
	{
		// Ends at the head without waiting for the body; bodyRead() being false tells the caller
		// that the body was left.
		if (static_cast<Poco::UInt64>(_contentLength) > _maxBodySize)
			return complete(end, false);
		_phase = FIXED_BODY;
		return _state;
	}
	return complete(end, true);
}

// Reads the hex size and ignores an extension after a semicolon: "1A;name=x" gives 26. An empty
// line or other text after the digits fails.
bool RequestFraming::chunkLine(const char* line, std::size_t length, Poco::UInt64& chunk)
{
	std::size_t i = 0;
	chunk = 0;
	for (; i < length && hexDigit(line[i]) >= 0; ++i)
	{
		// Refuses the ninth digit, so the size is at most 0xFFFFFFFF; leading zeros count too.
		if (i == MAX_CHUNK_DIGITS)
			return false;
		chunk = chunk * 16 + static_cast<Poco::UInt64>(hexDigit(line[i]));
	}
	if (i == 0)
		return false;
	while (i < length && (line[i] == ' ' || line[i] == '\t'))
		++i;
	return i == length || line[i] == ';';
}

RequestFraming::State RequestFraming::refuse(Poco::Net::HTTPResponse::HTTPStatus status)
{
	_refusal = status;
	_state = REFUSED;
	_phase = DONE;
	return _state;
}

RequestFraming::State RequestFraming::complete(std::size_t size, bool bodyRead)
{
	_size = size;
	_bodyRead = bodyRead;
	_state = COMPLETE;
	_phase = DONE;
	if (_headSize == 0)
		_headSize = size;
	return _state;
}

RequestFraming::State RequestFraming::state() const
{
	return _state;
}

std::size_t RequestFraming::start() const
{
	return _start;
}

std::size_t RequestFraming::headSize() const
{
	return _headSize;
}

// Stays 0 until the state is COMPLETE. It counts from the start of the data, so skipped empty
// lines are included.
std::size_t RequestFraming::size() const
{
	return _size;
}

bool RequestFraming::bodyRead() const
{
	return _bodyRead;
}

// True for a chunked request even if its chunks turn out to be empty, but false for a
// Content-Length of 0.
bool RequestFraming::hasBody() const
{
	return _chunked || _contentLength > 0;
}

bool RequestFraming::expectsContinue() const
{
	return _expectContinue;
}

// Is -1 when the request gave no length, as with a chunked body.
Poco::Int64 RequestFraming::contentLength() const
{
	return _contentLength;
}

// Has meaning only in the state REFUSED; before that it holds the default, a bad request.
Poco::Net::HTTPResponse::HTTPStatus RequestFraming::refusal() const
{
	return _refusal;
}

} } } // namespace Vornex::Tindral::Network
