/*
 * Serves queued items to clients as resumable HTTP downloads. A request is authenticated, then
 * takes its item either from the If-Range tag or by polling the download queue, passes an access
 * check, and streams the file in chunks, following it while a conversion still writes it. The body
 * ends with a repeat of the file's first bytes, sent after a pause. ETags encode creation time and
 * item id, which lets a resume be matched to its item without stored state. The timing values and
 * the list of served items are shared between requests, each behind its own mutex.
 */
#include "Vornex/Tindral/Network/ItemDownloadRequestHandler.h"

#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Tindral/Core/SleepPreventer.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ItemCleanupManager.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Network/DownloadQueue.h"
#include "Vornex/Tindral/Network/ItemRequestCommon.h"
#include "Vornex/Tindral/Network/RequestFraming.h"
#include "Vornex/Tindral/Network/ServerRequest.h"
#include "Vornex/Tindral/Network/SocketCork.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Thread.h>
#include <Poco/Timespan.h>
#include <Poco/Timestamp.h>
#include <Poco/URI.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using Vornex::Foundation::List;
using Vornex::Foundation::String;
using Vornex::Tindral::Model::AuthenticationManager;
using Vornex::Tindral::Model::ItemCleanupManager;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ItemLoader;
using Poco::Net::HTTPResponse;

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

Poco::FastMutex timingMutex;
ItemDownloadRequestHandler::Timing currentTiming;

// Accepts one or more hex digits, shifting four bits per digit: "1F" gives 1, then 1 * 16 + 15 =
// 31. Callers pass at most 16 digits, which just fills the 64 bits. On failure value may hold a
// partial result, so callers reset it to 0.
bool parseHex(const std::string& text, Poco::UInt64& value)
{
	if (text.empty())
		return false;
	value = 0;
	for (char c: text)
	{
		const int digit = RequestFraming::hexDigit(c);
		if (digit < 0)
			return false;
		value = (value << 4) | static_cast<Poco::UInt64>(digit);
	}
	return true;
}

// The empty path is tested first because Poco::File asserts a non-empty path when asked whether it
// exists.
bool fileExists(const String& path)
{
	return !path.empty() && Poco::File(path).exists();
}

typedef std::vector<std::pair<std::string, std::string> > Fields;

Fields queryFields(const Poco::Net::HTTPServerRequest& request)
{
	try
	{
		return Poco::URI(request.getURI()).getQueryParameters();
	}
	catch (Poco::SyntaxException&)
	{
		// An unparsable URI yields no fields, so the request goes on with empty credentials to the
		// authentication step.
		return Fields();
	}
}

// Names match without regard to case and the first match wins. A missing field and an empty one
// both come back as an empty string.
String field(const Fields& fields, const char* name)
{
	for (const auto& entry: fields)
		if (Poco::icompare(entry.first, name) == 0)
			return entry.second;
	return String();
}

void sleepMs(unsigned int milliseconds)
{
	if (milliseconds)
		Poco::Thread::sleep(static_cast<long>(milliseconds));
}

} // namespace

List<ItemDownloadRequestHandler::ItemRecord> ItemDownloadRequestHandler::_itemRecords;
Poco::FastMutex ItemDownloadRequestHandler::_itemRecordsMutex;
// This is 2 to the power of 40, used as the announced total while the final size of a converting
// file is not yet known.
const Poco::UInt64 ItemDownloadRequestHandler::CONVERTING_LENGTH = 1099511627776ULL;

ItemDownloadRequestHandler::ItemRecord::ItemRecord(const String& user, const String& client, const ItemId& item):
	userId(user),
	clientId(client),
	itemId(item)
{
}

bool ItemDownloadRequestHandler::ItemRecord::operator==(const ItemRecord& other) const
{
	return userId == other.userId && clientId == other.clientId && itemId == other.itemId;
}

// Pauses and the disconnect probe are in milliseconds, but redirectAfter is compared with
// Poco::Timestamp::elapsed() and so is in microseconds: 30000000 is 30 seconds.
ItemDownloadRequestHandler::Timing::Timing():
	pollPause(1000),
	maxEmptyPolls(19),
	redirectAfter(30000000),
	disconnectProbe(1000),
	accessPause(1000),
	fileWaitRounds(30),
	fileWaitPause(1000),
	growPause(100),
	tailPause(1000)
{
}

// True from the moment serve() has passed the access check for this user, client and item; it does
// not tell whether the transfer was completed.
bool ItemDownloadRequestHandler::itemHasBeenDownloaded(const String& userId, const String& clientId, const ItemId& itemId)
{
	const ItemRecord record(userId, clientId, itemId);
	Poco::FastMutex::ScopedLock lock(_itemRecordsMutex);
	return _itemRecords.contains(record);
}

void ItemDownloadRequestHandler::addItemRecord(const String& userId, const String& clientId, const ItemId& itemId)
{
	const ItemRecord record(userId, clientId, itemId);
	Poco::FastMutex::ScopedLock lock(_itemRecordsMutex);
	if (!_itemRecords.contains(record))
		_itemRecords.push_back(record);
}

void ItemDownloadRequestHandler::setTiming(const Timing& timing)
{
	Poco::FastMutex::ScopedLock lock(timingMutex);
	currentTiming = timing;
}

// Returns a copy, so serve() keeps one consistent set for its own waits even if setTiming() runs
// meanwhile. isDisconnected() asks again on each call.
ItemDownloadRequestHandler::Timing ItemDownloadRequestHandler::timing()
{
	Poco::FastMutex::ScopedLock lock(timingMutex);
	return currentTiming;
}

ItemDownloadRequestHandler::ItemDownloadRequestHandler()
{
}

ItemDownloadRequestHandler::~ItemDownloadRequestHandler()
{
}

bool ItemDownloadRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return false;
}

// Gives the time in microseconds at whole-second precision, or 0 for an empty path or a failed
// statx. The tag functions below depend on both sides computing it in the same way.
Poco::Int64 ItemDownloadRequestHandler::creationTime(const Poco::File& file)
{
	if (file.path().empty())
		return 0;
	struct statx info;
	if (::statx(AT_FDCWD, file.path().c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0)
		return 0;
	// Where no birth time is kept, the modification time stands in; it
	// changes while a file grows, so resumes of such files start over.
	const Poco::Int64 seconds = (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
	return seconds * 1000000;
}

// Every failure, be it an empty id, no loader, no path or an exception, becomes a Poco::File with
// an empty path, which callers detect through fileExists().
Poco::File ItemDownloadRequestHandler::fileFromItemId(const ItemId& itemId)
{
	if (itemId.isEmpty() || !ItemLoader::loaderForId(itemId))
		return Poco::File();
	try
	{
		const String path = ItemLoader::pathForId(itemId);
		return path.empty() ? Poco::File() : Poco::File(path);
	}
	catch (...)
	{
		return Poco::File();
	}
}

// The tag is 16 hex digits of creation time followed by two digits per byte of the serialized id.
// A time of 1000000 and an id serialized as "A7" give "00000000000F4240" and "4137". Without a
// file the time is 0. itemIdFromETag() parses this layout, so the two must change together.
String ItemDownloadRequestHandler::eTagFromItemId(const ItemId& itemId)
{
	const Poco::File file = fileFromItemId(itemId);
	Poco::UInt64 time = 0;
	if (fileExists(file.path()))
		time = static_cast<Poco::UInt64>(creationTime(file));
	char head[17];
	std::snprintf(head, sizeof(head), "%016llX", static_cast<unsigned long long>(time));
	String eTag(head);
	static const char digits[] = "0123456789ABCDEF";
	// The bytes are read as unsigned so that values from 0x80 up do not give a negative index into
	// digits.
	for (unsigned char c: itemId.serialize())
	{
		eTag += digits[c >> 4];
		eTag += digits[c & 0x0F];
	}
	return eTag;
}

// The id and valid are separate results. When the file is gone or its creation time differs, valid
// is false but the decoded id is still returned, so serve() sends that same item from the
// beginning instead of asking the queue.
ItemId ItemDownloadRequestHandler::itemIdFromETag(String eTag, bool& valid)
{
	// A tag too short to hold its time is no tag of ours: ignored.
	if (eTag.size() < 16)
	{
		valid = false;
		return ItemId();
	}
	valid = true;
	const std::string rest = eTag.substr(16);
	Poco::UInt64 time = 0;
	if (!parseHex(eTag.substr(0, 16), time))
		time = 0;
	std::string text;
	// An odd last digit is parsed alone, and a pair that is not hex becomes a zero byte.
	for (std::size_t i = 0; i < rest.size(); i += 2)
	{
		Poco::UInt64 byte = 0;
		if (!parseHex(rest.substr(i, 2), byte))
			byte = 0;
		text += static_cast<char>(byte);
	}
	const ItemId itemId = ItemId::deserialize(text);
	const Poco::File file = fileFromItemId(itemId);
	if (!fileExists(file.path()) || static_cast<Poco::UInt64>(creationTime(file)) != time)
		valid = false;
	return itemId;
}

// A socket that is readable with no bytes available has been closed by the peer, while waiting
// bytes count as still connected. On a quiet connection the call blocks for the full
// disconnectProbe, which adds to the length of each loop that uses it. Without a socket the answer
// is false.
bool ItemDownloadRequestHandler::isDisconnected(Poco::Net::HTTPServerRequest& request)
{
	Poco::Net::StreamSocket* connection = ServerRequest::socketOf(request);
	if (!connection)
		return false;
	try
	{
		Poco::Net::StreamSocket& socket = *connection;
		const Poco::Timespan probe(static_cast<long>(timing().disconnectProbe) * 1000);
		return socket.poll(probe, Poco::Net::Socket::SELECT_READ) && socket.available() == 0;
	}
	catch (Poco::Exception&)
	{
		return true;
	}
}

void ItemDownloadRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
	bool)
{
	// The count is held for the whole request, including the wait for an item. Both handlers below
	// swallow the exception, so the matching decrease is reached on failure too.
	Core::SleepPreventer::instance()->increaseUsageCounter();
	try
	{
		serve(request, response);
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_WARN("Exception caught: %s", e.displayText().c_str());
	}
	catch (...)
	{
		VXF_LOG_WARN("Unknown exception occured");
	}
	Core::SleepPreventer::instance()->decreaseUsageCounter();
}

void ItemDownloadRequestHandler::serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
	const Timing timing = ItemDownloadRequestHandler::timing();
	const Fields fields = queryFields(request);
	const String clientId = field(fields, "clientId");
	const String userName = field(fields, "userName");
	const String password = field(fields, "password");

	String userId;
	if (!AuthenticationManager::instance().authenticate(userName, password, userId))
	{
		VXF_LOG_WARN("Authentication failed");
		response.setStatusAndReason(HTTPResponse::HTTP_UNAUTHORIZED);
		response.send();
		return;
	}

	const String ifRange = request.get("If-Range", "");
	ItemId itemId;
	// Stays false without an If-Range header, in which case a Range header is ignored further down
	// and the whole item is sent.
	bool valid = false;
	if (!ifRange.empty())
		itemId = itemIdFromETag(ifRange, valid);

	const Poco::Timestamp waitStart;
	int emptyPolls = 0;
	// Skipped when the tag already named an item. With the defaults, a quiet connection spends
	// about 1 s in the probe and 1 s in the pause per round, so the 30 s redirect comes at about
	// round 16, before 20 empty polls are reached. If the probe returns at once, the empty
	// response comes first, after about 20 s.
	while (itemId.isEmpty())
	{
		if (emptyPolls > timing.maxEmptyPolls)
		{
			VXF_LOG_INFO("Nothing queued, returning empty response");
			response.setStatus(HTTPResponse::HTTP_OK);
			response.send();
			return;
		}
		bool queueEmpty = true;
		itemId = DownloadQueue::instance().nextAvailableQueuedItemForClient(userId, clientId, queueEmpty);
		if (isDisconnected(request))
		{
			VXF_LOG_DEBUG("Client got tired of waiting for item to download and disconnected");
			return;
		}
		// The client is sent back to the same path and query with retryCount raised by one, so it
		// starts a fresh wait: a value of 2 becomes 3, and a missing field is added as 1.
		if (waitStart.elapsed() > timing.redirectAfter)
		{
			Fields next = fields;
			bool found = false;
			for (auto& entry: next)
			{
				if (Poco::icompare(entry.first, "retryCount") == 0)
				{
					entry.second = String::number(String(entry.second).toInt(0) + 1);
					found = true;
					break;
				}
			}
			if (!found)
				next.push_back(std::make_pair(std::string("retryCount"), std::string("1")));
			Poco::URI uri(request.getURI());
			uri.setQueryParameters(next);
			response.redirect(uri.getPathAndQuery(), HTTPResponse::HTTP_FOUND);
			return;
		}
		if (itemId.isEmpty())
		{
			// Rounds in which the queue holds something but yields no item do not count towards
			// the empty response; those waits end through the redirect or a disconnect.
			if (queueEmpty)
				++emptyPolls;
			VXF_LOG_TRACE("Did not get itemId to download, waiting...");
			sleepMs(timing.pollPause);
		}
	}

	response.set("X-KVZ-ItemId", itemId.serialize());

	ItemLoader* loader = ItemLoader::loaderForId(itemId);
	if (!loader || !loader->checkAccess(itemId, userId))
	{
		VXF_LOG_WARN("Attempting to download file without proper authentication");
		response.setStatusAndReason(HTTPResponse::HTTP_UNAUTHORIZED, "Authentication Failed");
		// The pause comes before the send, so a refused client waits for its answer.
		sleepMs(timing.accessPause);
		response.send();
		return;
	}

	addItemRecord(userId, clientId, itemId);

	// A file being converted is read where it is written; it keeps its
	// name for the headers.
	const String name = ItemLoader::pathForId(itemId);
	String path = ItemRequestCommon::currentPathForId(itemId);
	if (!fileExists(path))
	{
		// Only an item under conversion is waited for, by default up to 30 rounds of 1 s; for
		// others the loop body never runs and the 404 follows at once. The path is asked for again
		// each round because it can change as the conversion proceeds.
		for (int round = 0; round < timing.fileWaitRounds && ItemRequestCommon::isBeingConverted(itemId); ++round)
		{
			path = ItemRequestCommon::currentPathForId(itemId);
			if (fileExists(path))
				break;
			sleepMs(timing.fileWaitPause);
		}
		path = ItemRequestCommon::currentPathForId(itemId);
		if (!fileExists(path))
		{
			response.setStatusAndReason(HTTPResponse::HTTP_NOT_FOUND);
			response.send();
			VXF_LOG_ERROR("File %s not found", path.c_str());
			return;
		}
	}
	if (!ItemRequestCommon::isReadable(path))
	{
		response.setStatusAndReason(HTTPResponse::HTTP_UNAUTHORIZED);
		response.send();
		VXF_LOG_ERROR("File %s can not be read", path.c_str());
		return;
	}

	// Only regular files have bytes to send; the open never blocks on a FIFO.
	const int descriptor = Vornex::Foundation::FileUtil::openRegularFile(path);
	if (descriptor < 0)
	{
		response.setStatusAndReason(HTTPResponse::HTTP_NOT_FOUND);
		response.send();
		VXF_LOG_ERROR("File %s not found", path.c_str());
		return;
	}
	// A shared_ptr runs its deleter even for a null pointer, so the descriptor is closed on every
	// return and exception from here on.
	const std::shared_ptr<void> closer(nullptr, [descriptor](void*) { ::close(descriptor); });

	if (ItemRequestCommon::isConversionResult(itemId))
		ItemCleanupManager::instance()->clientAccessedItem(clientId, itemId);

	response.set("ETag", eTagFromItemId(itemId));
	bool beingConverted = ItemRequestCommon::isBeingConverted(itemId);
	const String rangeHeader = valid ? String(request.get("Range", "")) : String();

	struct stat status;
	// The size is taken from the open descriptor, not the path, so it belongs to the file being
	// read even if the name changes.
	if (::fstat(descriptor, &status) != 0)
		throw Poco::ReadFileException(path);
	const Poco::Int64 size = static_cast<Poco::Int64>(status.st_size);
	// A finished file of 1000 bytes is announced as 1128, the file plus its repeated head. Ranges
	// are parsed against this total, so a resume may start inside the tail.
	const Poco::UInt64 total = beingConverted ? CONVERTING_LENGTH : static_cast<Poco::UInt64>(size) + DUPLICATE_BYTES;
	Poco::Int64 start = 0;
	Poco::Int64 length = static_cast<Poco::Int64>(total);
	// The body is the file followed by its first 128 bytes: a position at
	// or past the file's size lies in that tail.
	Poco::Int64 tailOffset = 0;
	if (rangeHeader.empty())
		response.setStatus(HTTPResponse::HTTP_OK);
	else
	{
		ItemRequestCommon::RangeList ranges(ItemRequestCommon::Range::parse(rangeHeader, total));
		if (ranges->empty())
		{
			ItemRequestCommon::sendUnsatisfiable(response, total);
			return;
		}
		// Only the first range of the header is served.
		const ItemRequestCommon::Range& range = ranges->front();
		start = range.first;
		length = ItemRequestCommon::setPartialContent(response, range.first, range.last, total);
		// For a file of 1000 bytes, an open range from 1050 gives tailOffset 50 and length 78, so
		// the copy loop is skipped. A start of exactly 1000 leaves tailOffset at 0 and still goes
		// through the loop, from the end of the file.
		if (start > size)
		{
			if (beingConverted)
			{
				// The file still grows: what lies past its end is unknown yet.
				start = size;
				length = DUPLICATE_BYTES;
			}
			else
				tailOffset = start - size;
		}
	}

	ItemRequestCommon::setFileHeaders(response, length, name, Poco::Timestamp::fromEpochTime(status.st_mtime));
	response.set("Connection", "close");
	response.set("X-KVZ-Duplicate-Bytes", String::number(static_cast<int>(DUPLICATE_BYTES)));
	// Chunked coding lets the body end where the data ends, which is needed when length rests on
	// the placeholder total of a converting file.
	response.setChunkedTransferEncoding(true);

	// A start inside the tail is clamped to the end of the file; the tail itself is read with
	// pread, which ignores this position.
	if (::lseek(descriptor, static_cast<off_t>(std::min(start, size)), SEEK_SET) < 0)
		throw Poco::ReadFileException(path);
	// The head and the body's chunks of 4 KiB leave in full segments; what
	// is held goes out before each wait.
	Poco::Net::StreamSocket* connection = ServerRequest::socketOf(request);
	SocketCork cork(connection ? connection->impl()->sockfd() : -1);
	// Sends the status line and headers, so everything set on the response must come before this
	// point.
	std::ostream& out = response.send();
	VXF_LOG_INFO("Downloading file %s from offset %lli", path.c_str(), static_cast<long long>(start));

	const ItemRequestCommon::ChunkWriter writer = [&out](const char* data, std::size_t count) {
		out.write(data, static_cast<std::streamsize>(count));
		return out.good();
	};
	Poco::Int64 remaining = length;
	ItemRequestCommon::CopyResult copied;
	bool tail = true;
	if (tailOffset == 0)
	{
		// Each pass copies up to the present end of the file. While the conversion runs, the loop
		// pauses and tries again from where the descriptor stands, until the file is done,
		// unreadable or gone, or the client has left.
		for (;;)
		{
			// A complete output gets its own name; the descriptor reads on.
			path = ItemRequestCommon::currentPathForId(itemId);
			const ItemRequestCommon::CopyResult pass = ItemRequestCommon::copyChunks(descriptor, path, remaining, writer, -1,
				vxf_getLoggingCategoryStatic());
			// Bytes written and a lost client accumulate over the passes, while end of file and
			// read error describe the latest pass alone.
			copied.written += pass.written;
			copied.endOfFile = pass.endOfFile;
			copied.readError = pass.readError;
			copied.clientGone = copied.clientGone || pass.clientGone;
			out.flush();
			path = ItemRequestCommon::currentPathForId(itemId);
			if (!beingConverted || copied.readError || copied.clientGone || !fileExists(path)
				|| !ItemRequestCommon::isReadable(path))
				break;
			if (isDisconnected(request))
			{
				tail = false;
				break;
			}
			cork.release();
			sleepMs(timing.growPause);
			cork.hold();
			// Asked after the pause and before the next pass: when the conversion has just ended,
			// one more pass still runs and picks up the bytes written since the last one.
			beingConverted = ItemRequestCommon::isBeingConverted(itemId);
		}
	}
	else
		copied.endOfFile = true;

	// The tail goes out only if what remains fits in it. For 1000 bytes requested whole, 128
	// remain after the copy; for the range from 1050, 78 + 50 is also 128. A range ending inside
	// the file leaves 0 and gets no tail, and a larger remainder means the file ended before its
	// announced size.
	if (tail && !copied.readError && !copied.clientGone && copied.endOfFile && remaining > 0
		&& remaining + tailOffset <= DUPLICATE_BYTES)
	{
		try
		{
			out.flush();
			// The file's own bytes are flushed and uncorked before the pause, so the client has
			// them while the tail is held back.
			cork.release();
			sleepMs(timing.tailPause);
			std::vector<char> head(DUPLICATE_BYTES);
			const ssize_t got = ::pread(descriptor, head.data(), static_cast<std::size_t>(remaining),
				static_cast<off_t>(tailOffset));
			if (got > 0)
				out.write(head.data(), got);
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_DEBUG("Exception caught: %s", e.displayText().c_str());
		}
		catch (...)
		{
			VXF_LOG_WARN("Unknown exception occured, last written position = %d", static_cast<int>(copied.written));
		}
	}
	out.flush();
}

Poco::Net::HTTPRequestHandler* ItemDownloadRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	// Matches the 13 characters as a prefix, so a query string may follow. Other URIs get a null
	// pointer.
	if (request.getURI().compare(0, 13, "/itemDownload") == 0)
		return new ItemDownloadRequestHandler;
	return nullptr;
}

} } } // namespace Vornex::Tindral::Network
