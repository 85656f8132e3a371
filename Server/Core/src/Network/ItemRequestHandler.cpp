/*
 * Answers requests whose URI starts with /itemDirectStream by streaming one file, whole or in
 * part. handleRequest() finds the item and the user, from a mapping or from credentials, and
 * checks access; serveFile() then settles the path, the tag and the range and sends headers and
 * body. Status and headers must be complete before send(), and the header must be flushed before
 * bytes go straight to the socket. Around this, handleRequest() raises and lowers the sleep
 * preventer's counter and tells the cleanup manager when a recorded access has ended.
 */
#include "Vornex/Tindral/Network/ItemRequestHandler.h"

#include "Vornex/Foundation/FileUtil.h"
#include "Vornex/Tindral/Core/SleepPreventer.h"
#include "Vornex/Tindral/Model/AuthenticationManager.h"
#include "Vornex/Tindral/Model/ItemCleanupManager.h"
#include "Vornex/Tindral/Model/ItemLoader.h"
#include "Vornex/Tindral/Model/ResourceHash.h"
#include "Vornex/Tindral/Network/ItemMap.h"
#include "Vornex/Tindral/Network/ItemRequestCommon.h"
#include "Vornex/Tindral/Network/ServerRequest.h"
#include "Vornex/Tindral/Network/ServerResponse.h"
#include "Vornex/Tindral/Network/SocketCork.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/Net/SecureStreamSocketImpl.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/Thread.h>
#include <Poco/URI.h>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

using Vornex::Foundation::String;
using Vornex::Foundation::Vector;
using Vornex::Tindral::Model::ConversionService;
using Vornex::Tindral::Model::AuthenticationManager;
using Vornex::Tindral::Model::ItemCleanupManager;
using Vornex::Tindral::Model::ItemId;
using Vornex::Tindral::Model::ItemLoader;
using Poco::Net::HTTPResponse;

namespace Vornex {
namespace Tindral {
namespace Network {

namespace {

// One value for the whole process, atomic because it may be set while requests on other threads
// read it.
std::atomic<unsigned int> authenticationPauseMs(ItemRequestHandler::DEFAULT_AUTHENTICATION_PAUSE);

Poco::Net::NameValueCollection queryFields(const Poco::Net::HTTPServerRequest& request)
{
	Poco::Net::NameValueCollection fields;
	// A URI that does not parse leaves the collection empty, so the request is treated like one
	// without parameters.
	try
	{
		for (const auto& parameter: Poco::URI(request.getURI()).getQueryParameters())
			fields.add(parameter.first, parameter.second);
	}
	catch (Poco::SyntaxException&)
	{
	}
	return fields;
}

// sendBytes() may take only part of the data, so the loop goes on from where it stopped; a result
// of zero or less throws, or the loop would never end. The size must fit an int, which holds for
// the chunks of copyChunks().
void sendAll(Poco::Net::StreamSocket& socket, const char* data, std::size_t size)
{
	while (size > 0)
	{
		const int sent = socket.sendBytes(data, static_cast<int>(size));
		if (sent <= 0)
			throw Poco::IOException("connection closed");
		data += sent;
		size -= static_cast<std::size_t>(sent);
	}
}

struct FileDescriptor
	/// Closes the descriptor when the request ends.
{
	explicit FileDescriptor(int descriptor): fd(descriptor) {}
	~FileDescriptor() { if (fd >= 0) ::close(fd); }
	// Two copies would close the same number twice, the second time perhaps a descriptor opened
	// since by another thread.
	FileDescriptor(const FileDescriptor&) = delete;
	FileDescriptor& operator=(const FileDescriptor&) = delete;

	int fd;
};

void sendEmpty(HTTPResponse::HTTPStatus status, Poco::Net::HTTPServerResponse& response, const std::string& reason = std::string())
{
	// Without a reason the status keeps its standard phrase.
	if (reason.empty())
		response.setStatusAndReason(status);
	else
		response.setStatusAndReason(status, reason);
	response.setContentLength(0);
	response.send();
}

} // namespace

// serveFile() tests only these four characters of an If-Range value; the tag for a file being
// converted begins with them too and passes the same test.
const char* const ItemRequestHandler::ETAG_PREFIX = "eTag";
const char* const ItemRequestHandler::ETAG_FILE_BEING_CONVERTED = "eTagFileBeingConverted";
const char* const ItemRequestHandler::CLEANUP_CLIENT_ID = "ItemRequestHandler";

ItemRequestHandler::ItemRequestHandler()
{
}

ItemRequestHandler::~ItemRequestHandler()
{
}

// Mapped items may be fetched over plain connections, so these are let in here, and
// handleRequest() turns away unmapped requests on them.
bool ItemRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return false;
}

// Applies to refusals that come later; a pause already begun keeps its length.
void ItemRequestHandler::setAuthenticationPause(unsigned int milliseconds)
{
	authenticationPauseMs = milliseconds;
}

unsigned int ItemRequestHandler::authenticationPause()
{
	return authenticationPauseMs;
}

// With beingConverted set, the tag is fixed and the path is not looked at, which spares the hash.
String ItemRequestHandler::getETagForPath(const String& path, bool beingConverted)
{
	if (beingConverted)
		return ETAG_FILE_BEING_CONVERTED;
	return String(ETAG_PREFIX) + Model::ResourceHash::forFile(path);
}

void ItemRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
	bool secure)
{
	Core::SleepPreventer::instance()->increaseUsageCounter();
	bool completed = false;
	// Handed to serveFile() by reference, not returned, so that it stays set if serveFile() throws
	// after recording the access.
	bool cleanupRecorded = false;
	ItemId itemId;
	try
	{
		const Poco::Net::NameValueCollection fields = queryFields(request);
		const String itemIdText = fields.get("itemId", "");
		const String mappedId = fields.get("mappedId", "");
		const String userName = fields.get("userName", "");
		const String password = fields.get("password", "");

		// An unmapped request brings a user name and password and must come over a secure
		// connection; a mapped one may use either kind.
		if (mappedId.empty() && !secure)
		{
			VXF_LOG_WARN("Trying to access file that is not mapped through HTTP.");
			sendEmpty(HTTPResponse::HTTP_BAD_REQUEST, response);
			completed = true;
		}
		else
		{
			bool authenticated = false;
			String userId;
			if (mappedId.empty())
			{
				// A failure is only noted here and answered further down, after the item id has
				// been checked.
				authenticated = AuthenticationManager::instance().authenticate(userName, password, userId);
				VXF_LOG_LOG("ItemRequestHandler::handleRequest() for itemId %s", itemIdText.c_str());
				itemId = ItemId::deserialize(itemIdText);
			}
			else
			{
				VXF_LOG_LOG("ItemRequestHandler::handleRequest() for mappedId %s", mappedId.c_str());
				// The mapping takes the place of credentials and names the user, for whom
				// checkAccess() below still decides.
				itemId = ItemMap::instance().getItemId(mappedId, userId);
				authenticated = true;
			}

			if (itemId.isEmpty())
			{
				VXF_LOG_WARN("Bad request - invalid itemId");
				sendEmpty(HTTPResponse::HTTP_BAD_REQUEST, response);
				completed = true;
			}
			else
			{
				ItemLoader* loader = ItemLoader::loaderForId(itemId);
				// The loader must be tested before checkAccess() is called on it. All three causes
				// get the same answer, so the client cannot tell them apart.
				if (!authenticated || !loader || !loader->checkAccess(itemId, userId))
				{
					VXF_LOG_WARN("Attempting to stream file without proper authentication");
					response.setStatusAndReason(HTTPResponse::HTTP_UNAUTHORIZED, "Authentication Failed");
					// Holds this request's thread before anything is sent, so the client waits at
					// least this long for a refusal.
					Poco::Thread::sleep(static_cast<long>(authenticationPause()));
					response.setContentLength(0);
					response.send();
					completed = true;
				}
				else
					completed = serveFile(request, response, itemId, cleanupRecorded);
			}
		}
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_WARN("Exception caught: %s", e.displayText().c_str());
		// Also counts as completed, so that an access already recorded is still closed below.
		completed = true;
	}
	catch (...)
	{
		VXF_LOG_WARN("Unknown exception occured");
		completed = true;
	}

	if (completed && cleanupRecorded)
	{
		try
		{
			ItemCleanupManager::instance()->clientDoneWithItem(CLEANUP_CLIENT_ID, itemId, ItemCleanupManager::eDoneStreamEnded);
		}
		catch (Poco::Exception& e)
		{
			VXF_LOG_WARN("Exception caught: %s", e.displayText().c_str());
		}
	}
	Core::SleepPreventer::instance()->decreaseUsageCounter();
}

// Every return gives true, also after an error answer or a body cut short: it means that the
// request is finished, not that the file was sent.
bool ItemRequestHandler::serveFile(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response,
	const ItemId& itemId, bool& cleanupRecorded)
{
	const ConversionService::ConversionState state = ItemRequestCommon::conversionState();
	// Comes before the path is looked up, so that an item still waiting gets its own status and
	// not "not found".
	for (const ConversionService::ConversionItem& waiting: *state.queue)
	{
		if (waiting.targetItemId == itemId)
		{
			VXF_LOG_INFO("Trying to download file still in conversion queue");
			// 700 is this server's own status (outside HTTPStatus); clients know it.
			ServerResponse::setOwnStatus(response, 700);
			response.setReason("File is still in conversion queue");
			response.setContentLength(0);
			response.send();
			return true;
		}
	}

	// A file being converted is read where it is written; it keeps its
	// name for the headers.
	const String path = ItemRequestCommon::currentPathForId(itemId);
	// Only regular files have bytes to send; a folder or a FIFO is not
	// found. Each range opens the file again, so only a failed open asks
	// why it failed.
	struct stat status;
	// The descriptor stays open until the answer ends, so the bytes come from this file even if
	// another takes over its name. The size and the modification time below come from status,
	// which this call fills. An empty path skips the open and is answered as not found.
	FileDescriptor file(path.empty() ? -1 : Vornex::Foundation::FileUtil::openRegularFile(path, status));
	if (file.fd < 0)
	{
		if (path.empty() || !Poco::File(path).exists())
		{
			sendEmpty(HTTPResponse::HTTP_NOT_FOUND, response);
			VXF_LOG_ERROR("File %s not found", path.c_str());
		}
		else if (!ItemRequestCommon::isReadable(path))
		{
			sendEmpty(HTTPResponse::HTTP_UNAUTHORIZED, response);
			VXF_LOG_ERROR("File %s can not be read", path.c_str());
		}
		else
		{
			sendEmpty(HTTPResponse::HTTP_NOT_FOUND, response);
			VXF_LOG_WARN("File %s is no regular file", path.c_str());
		}
		return true;
	}

	String ifRange = request.get("If-Range", "");
	String rangeHeader = request.get("Range", "");
	String tag;
	if (ifRange.compare(0, 4, ETAG_PREFIX) != 0)
		ifRange.clear();
	if (ifRange.empty() || ifRange == ETAG_FILE_BEING_CONVERTED)
		tag = getETagForPath(path, true);
	else
		tag = getETagForPath(path, false);
	// A tag that no longer matches means that the part the client holds belongs to other content,
	// so the range is dropped and the whole file goes out with status 200.
	if (!ifRange.empty() && ifRange != tag)
		rangeHeader.clear();

	const Poco::UInt64 size = static_cast<Poco::UInt64>(status.st_size);
	ItemRequestCommon::RangeList ranges;
	if (!rangeHeader.empty())
	{
		ranges = ItemRequestCommon::Range::parse(rangeHeader, size);
		// An empty file has no byte to send for any range.
		if (ranges->empty() || size == 0)
		{
			response.set("ETag", tag);
			ItemRequestCommon::sendUnsatisfiable(response, size);
			return true;
		}
	}

	if (ItemRequestCommon::isConversionResult(itemId))
	{
		// Set before the call, so that the end of use is reported even if the call throws.
		// Requests refused above record no access.
		cleanupRecorded = true;
		ItemCleanupManager::instance()->clientAccessedItem(CLEANUP_CLIENT_ID, itemId);
	}

	Poco::Int64 start = 0;
	Poco::Int64 length = static_cast<Poco::Int64>(size);
	if (ranges->empty())
		response.setStatus(HTTPResponse::HTTP_OK);
	else
	{
		// Only the first range is answered: "bytes=0-99,200-299" gets bytes 0 to 99, a length of
		// 100, with status 206.
		const ItemRequestCommon::Range& range = ranges->front();
		start = range.first;
		length = ItemRequestCommon::setPartialContent(response, range.first, range.last, size);
	}

	ItemRequestCommon::setFileHeaders(response, length, ItemLoader::pathForId(itemId),
		Poco::Timestamp::fromEpochTime(status.st_mtime));
	response.set("ETag", tag);

	// From here on the status and length are fixed, so a later failure can show only as a short
	// body. A HEAD request ends here with the headers of the full answer.
	std::ostream& out = response.send();
	if (request.getMethod() == Poco::Net::HTTPRequest::HTTP_HEAD)
		return true;
	// The response stream writes in pieces of 4 KiB; whole chunks go to the
	// connection directly once the header is out. On a plain connection
	// the kernel copies them from the file and fills the segments itself
	// (SocketCork says why none is held there); over TLS the head and the
	// body's records leave in full segments.
	Poco::Net::StreamSocket* connection = ServerRequest::socketOf(request);
	// sendfile() writes to the socket itself and would bypass the encryption, so a TLS connection
	// must go through the writer.
	const bool plain = connection && !dynamic_cast<Poco::Net::SecureStreamSocketImpl*>(connection->impl());
	SocketCork cork(connection && !plain ? connection->impl()->sockfd() : -1);
	// Without this flush, bytes sent directly to the socket could overtake a header still held in
	// the stream's buffer.
	out.flush();
	// Reports a lost connection as false, on which copyChunks() stops. Without a connection object
	// the response stream takes the bytes.
	const ItemRequestCommon::ChunkWriter writer = [connection, &out](const char* data, std::size_t size) {
		if (!connection)
		{
			out.write(data, static_cast<std::streamsize>(size));
			return out.good();
		}
		try
		{
			sendAll(*connection, data, size);
			return true;
		}
		catch (Poco::Exception&)
		{
			return false;
		}
	};
	Poco::Int64 remaining = length;
	// plain is true only when there is a connection, so impl() is not called through null. Passing
	// start as the position makes a seek unnecessary.
	ItemRequestCommon::copyChunks(file.fd, path, remaining, writer, plain ? connection->impl()->sockfd() : -1,
		vxf_getLoggingCategoryStatic(), &start);
	out.flush();
	cork.release();
	// The connection serves the client's next range, unless this body came
	// short (the file went or shrank, the client left).
	if (remaining > 0)
		response.setKeepAlive(false);
	return true;
}

Poco::Net::HTTPRequestHandler* ItemRequestHandlerFactory::createRequestHandler(const Poco::Net::HTTPServerRequest& request)
{
	// 17 is the length of the path, so a query string may follow it. Null says that the URI is not
	// for this handler.
	if (request.getURI().compare(0, 17, "/itemDirectStream") == 0)
		return new ItemRequestHandler;
	return nullptr;
}

} } } // namespace Vornex::Tindral::Network
