/*
 * Holds the steps that answering a file request is built from: asking the conversion service about
 * an item, turning a Range header into byte ranges, setting the response headers and copying the
 * bytes. Range::parse() yields inclusive ranges, setPartialContent() turns one into a status and a
 * byte count, setFileHeaders() announces that count, and copyChunks() counts it down while
 * sending. The conversion queries keep no state here: each asks the current service and has an
 * answer ready for when there is none.
 */
#include "Vornex/Tindral/Network/ItemRequestCommon.h"

#include "Vornex/Tindral/Logging/Logging.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Network/HTTPDate.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Path.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

using Vornex::Foundation::Pick;
using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ItemLoader;

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

const std::size_t CHUNK = 131072;
// Without a buffer a step of the kernel's copy may be larger: fewer calls,
// and the checks before each still stop a transfer within a millisecond or so.
const std::size_t SEND_CHUNK = 1048576;
// The listening socket's send buffer, which connections inherit, holds a
// few hundred KiB: a body sent from the file would wake its thread every
// 170 KiB or so. The kernel grants up to the system's limit and doubles it:
// 4 MiB where the limit allows, the ceiling of its own tuning.
const int SEND_BUFFER = 2097152;

bool parseRangeNumber(const std::string& text, Poco::Int64& value)
	/// A signed decimal number that fills the whole piece (blanks around it
	/// allowed) and fits 64 bits; anything else is not a number.
{
	std::string::size_type begin = text.find_first_not_of(" \t");
	if (begin == std::string::npos)
		return false;
	const std::string::size_type end = text.find_last_not_of(" \t") + 1;
	bool negative = false;
	if (text[begin] == '+' || text[begin] == '-')
	{
		negative = text[begin] == '-';
		++begin;
	}
	// A lone sign has no digits and is not a number.
	if (begin == end)
		return false;
	// The negative limit is one larger, because the 64-bit minimum has the magnitude 2^63, one
	// above the maximum.
	const Poco::UInt64 limit = negative ? Poco::UInt64(std::numeric_limits<Poco::Int64>::max()) + 1
		: Poco::UInt64(std::numeric_limits<Poco::Int64>::max());
	Poco::UInt64 magnitude = 0;
	for (std::string::size_type i = begin; i < end; ++i)
	{
		const char c = text[i];
		if (c < '0' || c > '9')
			return false;
		const unsigned digit = static_cast<unsigned>(c - '0');
		// Tested before multiplying, so magnitude cannot pass limit. For a positive number,
		// 922337203685477580 followed by 8 is refused, as (limit - 8) / 10 is 922337203685477579;
		// followed by 7 it is accepted and equals the maximum.
		if (magnitude > (limit - digit) / 10)
			return false;
		magnitude = magnitude * 10 + digit;
	}
	// 2^63 does not fit a signed value, so the minimum is reached as -(2^63 - 1) - 1. Zero is
	// handled apart because magnitude - 1 would wrap around.
	value = negative ? (magnitude == 0 ? 0 : -static_cast<Poco::Int64>(magnitude - 1) - 1)
		: static_cast<Poco::Int64>(magnitude);
	return true;
}

Poco::Int64 rangeNumber(const std::string& text, Poco::Int64 defaultValue)
{
	Poco::Int64 value = 0;
	return parseRangeNumber(text, value) ? value : defaultValue;
}

// The text is an argument of "%s", so percent signs in an exception's message are not read as
// format directives. The function name is the caller's, while file and line are those of this
// helper.
void logChunkException(Logging::Category& category, Logging::Message::Priority priority, const char* function,
	const std::string& text)
{
	Logging::LoggingAdapter(category, priority, __FILE__, __LINE__, function, __PRETTY_FUNCTION__, nullptr,
		Logging::Tag())("%s", text.c_str());
}

} // namespace

bool ItemRequestCommon::isBeingConverted(const ItemId& itemId)
{
	ConversionService* service = ConversionService::current();
	return service && service->isBeingConverted(itemId);
}

bool ItemRequestCommon::isInConversionQueue(const ItemId& itemId)
{
	ConversionService* service = ConversionService::current();
	return service && service->isInConversionQueue(itemId);
}

ConversionService::ConversionState ItemRequestCommon::conversionState()
{
	ConversionService* service = ConversionService::current();
	return service ? service->conversionState() : ConversionService::ConversionState();
}

// Prefers the path the service is writing to, so that an item can be read while its conversion
// runs. Without a service, or with an empty answer from it, the loader's path is used.
String ItemRequestCommon::currentPathForId(const ItemId& itemId)
{
	ConversionService* service = ConversionService::current();
	const String writing = service ? service->pathBeingWritten(itemId) : String();
	return writing.empty() ? ItemLoader::pathForId(itemId) : writing;
}

// An item counts as a conversion result when the service can name the original it came from;
// without a service none does.
bool ItemRequestCommon::isConversionResult(const ItemId& itemId)
{
	ConversionService* service = ConversionService::current();
	return service && !service->getOriginalItemInfo(itemId).itemId.isEmpty();
}

// Control bytes become '_', so that a line break in a file name cannot end the header line, and
// quotes and backslashes are escaped, so that they cannot end the quoted string. A file named
// a"b.mp4 gives inline; filename="a\"b.mp4"; here.
String ItemRequestCommon::contentDisposition(const String& fileName)
{
	String quoted;
	for (char c: fileName)
	{
		// Where char is signed, bytes from 0x80 up are negative and would pass for control bytes
		// in the test below.
		const unsigned char byte = static_cast<unsigned char>(c);
		if (byte < 0x20 || byte == 0x7F)
			quoted += '_';
		else if (c == '"' || c == '\\')
		{
			quoted += '\\';
			quoted += c;
		}
		else
			quoted += c;
	}
	return "inline; filename=\"" + quoted + "\";";
}

bool ItemRequestCommon::isReadable(const String& path)
{
	return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

Poco::Int64 ItemRequestCommon::setPartialContent(Poco::Net::HTTPServerResponse& response, Poco::Int64 first,
	Poco::Int64 last, Poco::UInt64 total)
{
	response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT);
	response.set("Content-Range", "bytes " + String::number(static_cast<long long>(first)) + "-"
		+ String::number(static_cast<long long>(last)) + "/" + String::number(static_cast<unsigned long long>(total)));
	// Both bounds are inclusive: 0 to 499 of 1000 is announced as "bytes 0-499/1000" and returns
	// 500. An inverted pair returns 0, not a negative length.
	return last < first ? 0 : last - first + 1;
}

void ItemRequestCommon::setFileHeaders(Poco::Net::HTTPServerResponse& response, Poco::Int64 length, const String& path,
	const Poco::Timestamp& modified)
{
	response.setContentLength64(length);
	response.setContentType("video/mp4");
	response.set("Accept-Ranges", "bytes");
	response.set("Last-Modified", HTTPDate::format(modified.epochTime()));
	// Only the last component of the path reaches the client, not the server's folders.
	response.set("Content-Disposition", contentDisposition(Poco::Path(path).getFileName()));
}

// Sends the response, so the caller must set further headers, such as ETag, before calling.
void ItemRequestCommon::sendUnsatisfiable(Poco::Net::HTTPServerResponse& response, Poco::UInt64 total)
{
	response.set("Content-Range", "bytes */" + String::number(static_cast<unsigned long long>(total)));
	response.setContentLength(0);
	response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE);
	response.send();
}

ItemRequestCommon::CopyResult::CopyResult():
	written(0),
	endOfFile(false),
	readError(false),
	clientGone(false)
{
}

// Lowers remaining by what was sent, so a value above zero afterwards tells the caller that the
// body came short. A socket of 0 or more selects sendfile(), and writer is not called; with a
// negative one, pieces are read into a buffer and handed to writer. With a position, reading
// starts there and leaves the descriptor's own offset alone; without one, it advances that offset.
ItemRequestCommon::CopyResult ItemRequestCommon::copyChunks(int file, const String& path, Poco::Int64& remaining,
	const ChunkWriter& writer, int socket, Logging::Category& category, const Poco::Int64* position)
{
	CopyResult result;
	std::vector<char> buffer(socket >= 0 ? 0 : CHUNK);
	off_t offset = position ? static_cast<off_t>(*position) : 0;
	off_t* const at = position ? &offset : nullptr;
	if (socket >= 0 && remaining > 0)
		::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &SEND_BUFFER, sizeof(SEND_BUFFER));
	while (remaining > 0)
	{
		// Gone or no longer readable: one access() tells both. A copy from a
		// position follows the caller's open, which has just told it.
		if ((!position || result.written > 0) && !isReadable(path))
			break;
		// The last piece is cut to what remains: with 300000 bytes left and full reads, the
		// buffered way asks for 131072, 131072 and 37856.
		const std::size_t wanted = static_cast<std::size_t>(std::min<Poco::Int64>(remaining, socket >= 0 ? SEND_CHUNK : CHUNK));
		ssize_t got;
		if (socket >= 0)
			got = ::sendfile(socket, file, at, wanted);
		else
		{
			got = at ? ::pread(file, buffer.data(), wanted, offset) : ::read(file, buffer.data(), wanted);
			// pread() moves no offset, so it is advanced by hand; sendfile() updates it through
			// the pointer.
			if (at && got > 0)
				offset += got;
		}
		// A signal came before any byte was moved, so the same piece is tried again.
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
		{
			// With sendfile the error may be the socket's: either way the
			// copy cannot go on.
			if (socket >= 0)
				result.clientGone = true;
			else
				result.readError = true;
			logChunkException(category, Logging::Message::PRIO_DEBUG, __func__,
				std::string("Exception caught: ") + std::strerror(errno));
			break;
		}
		if (got == 0)
		{
			result.endOfFile = true;
			break;
		}
		if (socket < 0)
		{
			try
			{
				if (!writer(buffer.data(), static_cast<std::size_t>(got)))
				{
					result.clientGone = true;
					break;
				}
			}
			catch (Poco::Exception& e)
			{
				logChunkException(category, Logging::Message::PRIO_DEBUG, __func__, "Exception caught: " + e.displayText());
			}
			catch (...)
			{
				logChunkException(category, Logging::Message::PRIO_WARNING, __func__,
					"Unknown exception occured, last written position = " + std::to_string(static_cast<int>(result.written)));
			}
		}
		// Counts what was moved, not what was wanted: a read or sendfile() may deliver less, and
		// the loop then asks for the rest.
		result.written += got;
		remaining -= got;
	}
	return result;
}

ItemRequestCommon::Range::Range(): first(0), last(0)
{
}

ItemRequestCommon::Range::Range(Poco::Int64 f, Poco::Int64 l): first(f), last(l)
{
}

bool ItemRequestCommon::Range::operator==(const Range& other) const
{
	return first == other.first && last == other.last;
}

Pick<Vector<ItemRequestCommon::Range> > ItemRequestCommon::Range::listWithOne(Poco::Int64 first, Poco::Int64 last)
{
	Vector<Range> list;
	list->push_back(Range(first, last));
	return Pick<Vector<Range> >(list);
}

// Returns ranges in the order of the header. No header, another unit or an entry without exactly
// two bounds gives one range over the whole file, while an empty list means that no entry begins
// inside the file. For 1000 bytes, "bytes=200-299" gives 200 to 299, and "bytes=2000-2100" gives
// an empty list.
Pick<Vector<ItemRequestCommon::Range> > ItemRequestCommon::Range::parse(const String& header, Poco::UInt64 fileLength)
{
	const Poco::Int64 length = static_cast<Poco::Int64>(fileLength);
	if (header.empty())
		return listWithOne(0, length - 1);

	Vector<String> unitAndRanges(header.split('='));
	if (unitAndRanges->size() != 2 || (*unitAndRanges)[0] != "bytes")
		return listWithOne(0, length - 1);

	Vector<String> entries((*unitAndRanges)[1].split(','));
	Vector<Range> result;
	for (const String& entry: *entries)
	{
		Vector<String> bounds(entry.split('-'));
		if (bounds->size() != 2)
			return listWithOne(0, length - 1);
		const String& from = (*bounds)[0];
		const String& to = (*bounds)[1];
		Poco::Int64 first;
		Poco::Int64 last;
		if (from.empty() && !to.empty())
		{
			// Only an upper bound counts from the end: for 1000 bytes, 200 gives 800 to 999, and
			// 5000 gives -4000, raised to 0 below. A count of 0 starts at 1000 and is skipped.
			first = length - rangeNumber(to, 0);
			last = length - 1;
		}
		else
		{
			// A bound that is no number falls back to the start or the end of the file.
			first = rangeNumber(from, 0);
			last = rangeNumber(to, length - 1);
		}
		if (first > length - 1)
			continue;
		first = std::max<Poco::Int64>(first, 0);
		// Raising last to first before cutting it at the end keeps at least one byte in the range
		// of a file that is not empty: "500-200" becomes 500 to 500, and "500-9999" of 1000 bytes
		// ends at 999.
		last = std::min<Poco::Int64>(std::max(last, first), length - 1);
		result->push_back(Range(first, last));
	}
	return Pick<Vector<Range> >(result);
}

} } } // namespace Vornex::Tindral::Network
