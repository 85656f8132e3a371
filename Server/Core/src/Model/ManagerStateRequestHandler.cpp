/*
 * Serves a long-lived HTTP response that streams state updates to one client. handleRequest takes
 * a slot from the limiter, registers remote clients as sessions, then loops: it asks ManagerState
 * for an update, compresses it and writes it as a chunk, until the stream fails or something
 * throws. The registration steps are undone after the loop, guided by flags. Loopback clients take
 * a slot too but are neither listed nor counted against sleep.
 */
#include "Vornex/Tindral/Model/ManagerStateRequestHandler.h"

#include "Vornex/Tindral/Core/SleepPreventer.h"
#include "Vornex/Tindral/Model/JsonTextWriter.h"
#include "Vornex/Tindral/Model/ManagerState.h"
#include "Vornex/Tindral/Network/ManagerStateSessions.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTMLForm.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLException.h>

#include <zlib.h>

#include <atomic>
#include <cstring>

namespace Vornex {
namespace Tindral {
namespace Model {

using Vornex::Foundation::String;
using Vornex::Tindral::Network::ManagerStateSessions;

namespace {

// Requests may run on several threads, so ids come from an atomic; the first stream gets 1, and a
// refused request uses none.
std::atomic<int> sessionCounter(0);

class StreamCompressor
	/// One zlib stream (level 9) for the life of a response; every update
	/// ends in a sync flush so the client can inflate it at once. The
	/// stream is never finished.
{
public:
	StreamCompressor()
	{
		// Zeroed allocator fields make zlib use its own default allocation functions.
		std::memset(&_stream, 0, sizeof(_stream));
		if (deflateInit(&_stream, 9) != Z_OK)
			throw Poco::IOException("cannot initialise the compressor");
	}

	~StreamCompressor()
	{
		deflateEnd(&_stream);
	}

	std::string compress(const std::string& text)
		/// The compressed bytes produced for text up to the sync flush.
	{
		std::string output;
		_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
		_stream.avail_in = static_cast<uInt>(text.size());
		unsigned char buffer[16384];
		// A completely filled buffer means more output may be waiting. For 40000 compressed bytes
		// the passes yield 16384, 16384 and 7232. If the output ends exactly at the buffer's edge,
		// the extra pass has nothing to do and returns Z_BUF_ERROR, which is therefore accepted.
		do
		{
			_stream.next_out = buffer;
			_stream.avail_out = sizeof(buffer);
			int rc = deflate(&_stream, Z_SYNC_FLUSH);
			if (rc != Z_OK && rc != Z_BUF_ERROR)
				throw Poco::IOException("compression failed");
			output.append(reinterpret_cast<char*>(buffer), sizeof(buffer) - _stream.avail_out);
		}
		while (_stream.avail_out == 0);
		return output;
	}

private:
	// A copied z_stream would share its internal state, and both destructors would then end it.
	StreamCompressor(const StreamCompressor&) = delete;
	StreamCompressor& operator=(const StreamCompressor&) = delete;

	z_stream _stream;
};

// Returns what follows the first question mark, so "/state?version=2" gives "version=2"; a URI
// without one gives an empty string.
String queryOf(const std::string& uri)
{
	std::string::size_type question = uri.find('?');
	if (question == std::string::npos)
		return String();
	return uri.substr(question + 1);
}

} // namespace

ManagerStateRequestHandler::ManagerStateRequestHandler(long keepAliveMilliseconds,
	std::shared_ptr<Vornex::Tindral::Network::StreamLimiter> limiter):
	_keepAliveMilliseconds(keepAliveMilliseconds),
	_limiter(std::move(limiter))
{
}

ManagerStateRequestHandler::~ManagerStateRequestHandler()
{
}

bool ManagerStateRequestHandler::requiresSecureConnection(Poco::Net::HTTPServerRequest&) const
{
	return true;
}

// Frames the payload by hand in HTTP chunk layout: length in hexadecimal, line break, data, line
// break. The payload must not be empty, because a chunk of length 0 marks the end of the body.
void ManagerStateRequestHandler::sendChunk(std::ostream& stream, const std::string& payload)
{
	stream << String::numberHex(static_cast<unsigned long>(payload.size())) << "\r\n";
	stream.write(payload.data(), static_cast<std::streamsize>(payload.size()));
	stream << "\r\n";
	stream.flush();
}

void ManagerStateRequestHandler::handleRequest(Poco::Net::HTTPServerRequest& request,
	Poco::Net::HTTPServerResponse& response, bool)
{
	Poco::Net::HTMLForm form;
	form.read(queryOf(request.getURI()));
	String userName = form.get("userName", "");
	String deviceName = form.get("deviceName", "");
	double clientVersion = String(form.get("version", "")).toFloat(0);

	const Poco::Net::IPAddress host = request.clientAddress().host();
	const bool loopback = host.isLoopback();
	const String address = host.toString();
	// A local of the whole method, so the slot is held as long as the stream runs. The refusal
	// below comes before any counter or session is touched and has nothing to undo.
	const Vornex::Tindral::Network::StreamLimiter::Slot slot(_limiter, address);
	if (!slot)
	{
		VXF_LOG_INFO("Too many state streams; refused one of %s", address.c_str());
		response.setStatusAndReason(Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE);
		response.setContentLength(0);
		response.send();
		return;
	}
	int sessionId = ++sessionCounter;

	if (loopback)
		VXF_LOG_DEBUG("Local Request");
	else
		VXF_LOG_INFO("Session %i Begin - User: %s, Device: %s, Address: %s", sessionId,
			userName.empty() ? "master" : userName.c_str(), deviceName.c_str(), address.c_str());

	response.setContentType("text/plain");
	response.set("Content-Encoding", "gzip");

	ManagerState& store = ManagerState::instance();
	// Each flag is set just after its step succeeded, so an exception between the two steps undoes
	// the first one only.
	bool counted = false;
	bool listed = false;
	try
	{
		if (!loopback)
		{
			Vornex::Tindral::Core::SleepPreventer::instance()->increaseUsageCounter();
			counted = true;
			store.sessions().addSession(sessionId, ManagerStateSessions::Session(userName, deviceName, address));
			listed = true;
		}

		std::ostream& out = response.send();
		out.flush();
		StreamCompressor compressor;
		// Lives as long as the response and goes into each collectUpdate call, which keeps
		// progress separate for each connection.
		ManagerState::SentCounters sent;
		for (;;)
		{
			Json::Value update = store.collectUpdate(sent, loopback, clientVersion, _keepAliveMilliseconds);
			if (update.isNull())
			{
				// Writing even without an update lets the check below notice a client that has
				// gone.
				sendChunk(out, " ");
			}
			else
			{
				VXF_LOG_LOG("State has changed, sending update to client");
				sendChunk(out, compressor.compress(JsonTextWriter::writeCompact(update) + "\n"));
			}
			if (!out.good())
			{
				VXF_LOG_DEBUG("Client disconnected.");
				break;
			}
		}
	}
	catch (Poco::Net::SSLException& e)
	{
		VXF_LOG_DEBUG("Received Exception: %s", e.name());
	}
	catch (Poco::Net::NetException& e)
	{
		VXF_LOG_DEBUG("Received Exception: %s", e.name());
	}
	catch (Poco::Exception& e)
	{
		VXF_LOG_INFO("Received Exception: %s", e.name());
	}
	catch (...)
	{
		VXF_LOG_INFO("Unknown exception occured");
	}

	if (loopback)
	{
		VXF_LOG_DEBUG("Local Request Done");
		return;
	}
	if (counted)
		Vornex::Tindral::Core::SleepPreventer::instance()->decreaseUsageCounter();
	VXF_LOG_INFO("Session %i End", sessionId);
	if (listed)
		store.sessions().removeSession(sessionId);
}

} } } // namespace Vornex::Tindral::Model
